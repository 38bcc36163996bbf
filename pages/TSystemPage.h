// The System page: the administered account's locked drives, printer, desktop-icon and MS-DOS
// options, or, for the administrator, the machine's boot security switch and its frozen drives.
// Every change is written at once (a frozen drive's at its Apply).
#pragma once

#include "pages/PageHost.h"
#include "pages/SystemOptions.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QListWidgetItem;

namespace Ui {
class TSystemPage;
}

namespace vx {

class FreezeGroup;

class TSystemPage : public QWidget {
public:
    explicit TSystemPage(PageHost& host, QWidget* parent = nullptr);
    ~TSystemPage() override;

    void FillTexts();
    // Loads the page for the host's account; false when a value could not be read (the caller
    // shows text 203). Shows text 206 when the administrator is not in the user database. In the
    // new-user wizard the boxes start unchecked and take the flags or, for a missing flag, MS-DOS
    // and printer ticked and icons not; a box that changes here writes its flag at once.
    bool LoadSystemPage();
    // The per-account group for ordinary accounts, the boot security group for the administrator.
    // The new-user wizard never shows the boot security group.
    void ShowGroupsFor(bool administrator);
    // The drive list's entry of `letter` can be selected and checked (a letter the crypto disk gave back).
    void MakeDriveSelectable(char letter);
    // The new-user wizard's Continue: writes the drive list and the printer and icons flags as the
    // page shows them; false when the drive list could not be written (shown in the error box).
    bool SaveSystemPage();

    void OptionClick(QCheckBox* box);
    void Button5Click();
    void Button6Click();
    void CheckListBox1ClickCheck(QListWidgetItem* item);

private:
    PageHost& m_host;
    const std::unique_ptr<Ui::TSystemPage> m_ui;
    bool m_drivesWritable = false;
    FreezeGroup* m_freeze = nullptr; // the administration's alone

    void setDrives(const std::array<bool, kDriveCount>& locked);
    // Whether boot security is stored as on; off when the setting is missing or does not read.
    bool bootSecurityStored();
    void setAllDrives(bool locked);
    // Writes NoDrives from the list; false when it failed (shown in the error box).
    bool SaveLockedDrives();
    void warnAboutEntryLimit();
    char windowsDrive();
};

} // namespace vx
