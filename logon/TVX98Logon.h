// The logon dialog: it closes only when a name and password of the user database were typed.
#pragma once

#include "logon/LogonCheck.h"
#include "logon/LogonLibrary.h"

#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class TVX98Logon;
}

namespace vx {

class TVXData;

class TVX98Logon : public QDialog {
public:
    explicit TVX98Logon(QWidget* parent = nullptr);
    ~TVX98Logon() override;

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void Edit1KeyPress();
    void Edit2KeyPress();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

    // The check behind the keys and buttons, for the control that asks.
    LogonCheck CheckLogon(QObject* control);
    void RequestScanMode();

    // True once a name and its password were typed; only then does the dialog close.
    bool loggedOn() const { return LoggedOn; }
    // The name and password fields, Windows-1252.
    std::string userName() const;
    std::string password() const;
    void setUserName(const std::string& name);
    // Puts a password that was just set for the account into the password field.
    void setPassword(const std::string& password);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    const std::unique_ptr<Ui::TVX98Logon> m_ui;
    bool LoggedOn = false;
    std::unique_ptr<TVXData> m_data;
    std::optional<LogonLibrary::Registration<TVXData>> m_dataRegistration;

    void releaseData();
    void showInvalidPassword(lang::TextId captionText, lang::TextId messageText);
    void showNewUserDialog();
    bool passwordMatches(const std::string& name, const std::string& password);
};

} // namespace vx
