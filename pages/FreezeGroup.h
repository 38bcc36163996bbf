// The administrator's group of frozen drives on the System page: the state of each fixed drive
// (thawed, frozen until log-off, frozen until restart), where its sessions' changes wait, its
// retained folders, the commit of the current changes, and whether the boot loader is locked.
// VXAdmin runs on the privileged side, so it writes machine.ini itself; the session host acts on
// the new state at the drive's next end.
#pragma once

#include "pages/PageHost.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vx {

class FreezeGroup : public QGroupBox {
public:
    explicit FreezeGroup(PageHost& host, QWidget* parent = nullptr);

    void fillTexts();
    // Reads the machine's fixed drives and shows the first one's choice; the boot loader's state.
    void load();

private:
    PageHost& m_host;
    QLabel* m_note;
    QLabel* m_driveLabel;
    QComboBox* m_drive;
    QComboBox* m_state;
    QCheckBox* m_inMemory;
    QLabel* m_retainedLabel;
    QPlainTextEdit* m_retained;
    QPushButton* m_apply;
    QPushButton* m_commit;
    QLabel* m_boot;

    char letter() const;
    void showDrive();
    void apply();
    void commit();
};

} // namespace vx
