// The logon dialog: it closes only when a name and password of the user database were typed.
#pragma once

#include "logon/LogonCheck.h"
#include "ui_TVX98Logon.h"

#include <QDialog>

#include <memory>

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

    Ui::TVX98Logon ui;
    bool LoggedOn = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<TVXData> m_data;

    void showInvalidPassword(int captionText, int messageText);
    void showNewUserDialog();
    bool passwordMatches(const std::string& name, const std::string& password);
};

} // namespace vx
