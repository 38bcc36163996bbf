// TKDisk over the key diskette and the CRYPTDSK driver.
#include "admin/TKDisk.h"

#include "admin/KryptDisk.h"
#include "lang/TextNumbers.h"
#include "platform/qt/QtText.h"
#include "ui_TKDisk.h"

namespace vx {

// Asks for the backup key of an existing container and tries to open the container with it. The
// key is typed or read from the diskette by Button1Click; Button3Click then hands each algorithm
// index to tryOpen. The outcome stays in m_result and m_algorithm for the caller to read after the
// dialog has closed; a cancelled dialog leaves the result at Cancel.
TKDisk::TKDisk(AdministrationHost& host, std::string containerPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_host(host), m_containerPath(std::move(containerPath)), m_ui(std::make_unique<Ui::TKDisk>())
{
    m_ui->setupUi(this);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    FillTexts();
    connect(m_ui->Button1, &QPushButton::clicked, this, &TKDisk::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TKDisk::Button3Click);
}

TKDisk::~TKDisk()
{
    // The key field may hold the backup key; Qt keeps no other copy of it.
    m_ui->Edit1->clear();
}

void TKDisk::FillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    m_ui->Label1->setText(text(texts::kKDiskPrompt).remove('\r'));
    m_ui->CheckBox1->setText(text(texts::kKDiskRecreate));
    m_ui->Label2->setText(text(texts::kKDiskRecreateNote));
    m_ui->Button1->setText(text(texts::kKDiskDisketteButton));
    m_ui->Button2->setText(text(texts::kKDiskCancel));
    m_ui->Button3->setText(text(texts::kKDiskOk));
}

std::string TKDisk::KeyText() const
{
    return toCp1252(m_ui->Edit1->text());
}

void TKDisk::Button1Click()
{
    FileSystem& files = m_host.machine().files();
    while (!kryptdisk::DisketteInserted(files)) {
        if (uiHost().messageBox({0, m_host.text(texts::kInsertDiskette), "Varnex", MessageButtons::OkCancel,
                                 MessageIcon::Information}) != MessageAnswer::Ok)
            return;
    }
    std::string key;
    if (!kryptdisk::ReadKeyDiskette(files, key)) {
        uiHost().messageBox({0, m_host.text(texts::kKDiskNoKey), "Varnex", MessageButtons::Ok, MessageIcon::Warning});
        return;
    }
    m_ui->Edit1->setText(fromCp1252(key));
    wipeText(key);
}

bool TKDisk::tryOpen(int algorithm)
{
    cryptdisk::DiskRequest request;
    request.key = m_host.data().DecryptText(KeyText());
    request.letter = cryptdisk::HighestFreeDriveLetter(m_host.machine());
    request.algorithm = algorithm;
    request.path = m_containerPath;
    if (request.letter == 0 || !m_host.machine().files().exists(m_containerPath))
        return false;
    return cryptdisk::OpenExistingDisk(m_host.machine(), request);
}

void TKDisk::Button3Click()
{
    if (m_ui->CheckBox1->isChecked()) {
        m_result = KDiskResult::DeleteAndRecreate;
        accept();
        return;
    }
    m_algorithm = -1;
    for (int algorithm = 0; algorithm < static_cast<int>(cryptdisk::kAlgorithmNames.size()); ++algorithm)
        if (tryOpen(algorithm))
            m_algorithm = algorithm;
    if (m_algorithm >= 0) {
        m_result = KDiskResult::Reactivated;
        accept();
        return;
    }
    uiHost().messageBox({0, m_host.text(texts::kKDiskWrongKey), "Varnex", MessageButtons::Ok, MessageIcon::Warning});
}

} // namespace vx
