// TKDisk, the dialog that takes over a container that exists already: with the backup key (typed
// or read from the key diskette in A:) it finds the algorithm that opens the container, or, with
// its check box ticked, lets the caller delete the container and make a new disk.
#pragma once

#include "admin/AdministrationHost.h"

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TKDisk;
}

namespace vx {

enum class KDiskResult { Cancel, DeleteAndRecreate, Reactivated };

class TKDisk : public QDialog {
public:
    // Sets its texts; `containerPath` is the container it tries to open.
    TKDisk(AdministrationHost& host, std::string containerPath, QWidget* parent = nullptr);
    ~TKDisk() override;

    // Disk: reads the key diskette in A: into the key field, asking for a diskette while none is there.
    void Button1Click();
    // OK: delete-and-recreate when ticked; otherwise one open per algorithm, and reactivated when
    // any opened the container (the last that did counts), else text 294 and the dialog stays.
    void Button3Click();

    KDiskResult Result() const { return m_result; }
    // The algorithm index that opened the container (reactivated only).
    int Algorithm() const { return m_algorithm; }
    // The key field, Windows-1252.
    std::string KeyText() const;

private:
    AdministrationHost& m_host;
    const std::string m_containerPath;
    const std::unique_ptr<Ui::TKDisk> m_ui;
    KDiskResult m_result = KDiskResult::Cancel;
    int m_algorithm = -1;

    void FillTexts();
    bool tryOpen(int algorithm);
};

} // namespace vx
