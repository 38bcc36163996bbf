// The Cryptography page (the administrator's only): creates, deletes and re-keys the system's one
// encrypted drive through the CRYPTDSK driver, and keeps its settings, enciphered, in the product
// settings, where the guard reads them to open the drive.
#pragma once

#include "admin/AdministrationHost.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TCryptPage;
}

namespace vx {

namespace kryptdisk {
struct DiskKeys;
}

class TCryptPage : public QWidget {
public:
    explicit TCryptPage(AdministrationHost& host, QWidget* parent = nullptr);
    ~TCryptPage() override;

    void FillTexts();
    // Page load: the free drive letter, the stored settings, the buttons.
    void LoadCryptPage();

    void edFNameButtonClick();
    // The folder field now shows `folder`: the size's maximum follows its drive's free space.
    void FolderPicked(const std::string& folder);
    void btAddClick();
    void btDelClick();
    void Button12Click();

    // Called with the highest free letter after a delete, for the System page's drive list.
    void onDriveFreed(std::function<void(char)> handler) { m_driveFreed = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AdministrationHost& m_host;
    const std::unique_ptr<Ui::TCryptPage> m_ui;
    std::function<void(char)> m_driveFreed;
    bool m_enteringPassword = false;
    std::string m_lastFolder;

    std::string folder() const;
    std::string password() const;
    int algorithm() const;
    void setAlgorithm(int index);
    void setButtons();
    void setPasswordCaption();
    bool passwordAcceptable();
    MessageAnswer unownedMessage(lang::TextId number, MessageButtons buttons = MessageButtons::Ok,
                                 MessageIcon icon = MessageIcon::Warning) const;
    bool saveKeyDiskette(const std::string& backupKey);
    void createDisk(const std::string& container, const kryptdisk::DiskKeys& keys);
    void reactivate(const std::string& container, const std::string& backupKey, int algorithm);
};

} // namespace vx
