// The logon dialog TVX98Logon: the check of name and password behind its keys and buttons, the
// question after an improper end of the guard, and a close that only a logon allows.
#include "logon/TVX98Logon.h"

#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98NoPWForm.h"
#include "logon/TVX98NoUserForm.h"
#include "platform/NamedMutex.h"
#include "platform/SessionControl.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>

// The banner is a resource of a static library, which registers it before its first use (the
// macro works only outside every namespace).
static void initLogonResources()
{
    Q_INIT_RESOURCE(logon);
}

namespace vx {
namespace {

constexpr const char* kAdministrator = "VXAdmin";
constexpr int kScanModePrompt = 5;

bool isEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

TVX98Logon::TVX98Logon(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    initLogonResources();
    ui.setupUi(this);
    ui.Image1->setPixmap(QPixmap(":/logon/LogonBanner.svg"));
    ui.Edit1->installEventFilter(this);
    ui.Edit2->installEventFilter(this);
    connect(ui.Button1, &QPushButton::clicked, this, &TVX98Logon::Button1Click);
    connect(ui.Button2, &QPushButton::clicked, this, &TVX98Logon::Button2Click);
    connect(ui.Button3, &QPushButton::clicked, this, &TVX98Logon::Button3Click);
    connect(ui.Button4, &QPushButton::clicked, this, &TVX98Logon::Button4Click);
    connect(ui.Button5, &QPushButton::clicked, this, &TVX98Logon::Button5Click);
    FormCreate();
}

TVX98Logon::~TVX98Logon()
{
    LogonLibrary& library = LogonLibrary::instance();
    if (library.currentData == m_data.get())
        library.currentData = nullptr;
}

void TVX98Logon::FormCreate()
{
    LogonLibrary& library = LogonLibrary::instance();
    m_data = library.createDataModule();
    library.currentData = m_data.get();
    setWindowTitle(fromCp1252(library.text(1)));
    ui.Label1->setText(fromCp1252(library.text(2)));
    ui.Label2->setText(fromCp1252(library.text(160)));
    ui.Label3->setText(fromCp1252(library.text(161)));
    ui.Button2->setText(fromCp1252(library.text(5)));
    ui.Button5->setText(fromCp1252(library.text(5000)));
    ui.Button4->setText(fromCp1252(library.text(6)));
    ui.Button1->setText(fromCp1252(library.text(7)));
    ui.Button3->setText(fromCp1252(library.text(8)));
    raise();
    activateWindow();
    LoggedOn = false;

    RegData status = std::int32_t{0};
    if (m_data->ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus, status) &&
        status == RegData{static_cast<std::int32_t>(product::GuardStatus::Running)}) {
        MessageRequest question{handleOf(this), library.text(219), "Varnex", MessageButtons::YesNo,
                                MessageIcon::Question};
        if (uiHost().messageBox(question) == MessageAnswer::Yes)
            RequestScanMode();
    }
}

void TVX98Logon::FormShow()
{
    ui.Label5->setText(fromCp1252(LogonLibrary::instance().text(338)));
}

bool TVX98Logon::passwordMatches(const std::string& name, const std::string& password)
{
    TUserRecord record;
    return m_data->FindUser(name, record) >= 0 && record.Password == password;
}

LogonCheck TVX98Logon::CheckLogon(QObject* control)
{
    LogonCheck code = LogonCheck::Error;
    const std::string name = toCp1252(ui.Edit1->text());
    try {
        if (control == ui.Edit1 || control == ui.Button2) {
            TUserRecord record;
            code = m_data->FindUser(name, record) >= 0 ? LogonCheck::Success : LogonCheck::UnknownName;
        }
    } catch (const std::exception&) {
        code = LogonCheck::Error;
    }
    try {
        if (control == ui.Edit2 || (control == ui.Button2 && code == LogonCheck::Success))
            code = passwordMatches(name, toCp1252(ui.Edit2->text())) ? LogonCheck::Success : LogonCheck::WrongPassword;
    } catch (const std::exception&) {
        code = LogonCheck::Error;
    }
    try {
        TVX98NoUserForm* newUser = LogonLibrary::instance().openNewUserDialog;
        if (newUser && (control == newUser->ui.Edit1 || control == newUser->ui.Button3))
            code = passwordMatches(kAdministrator, toCp1252(newUser->ui.Edit1->text())) ? LogonCheck::Success
                                                                                        : LogonCheck::UnknownName;
    } catch (const std::exception&) {
        code = LogonCheck::Error;
    }
    return code;
}

void TVX98Logon::showInvalidPassword(int captionText, int messageText)
{
    TVX98NoPWForm message(this);
    LogonLibrary& library = LogonLibrary::instance();
    message.setWindowTitle(fromCp1252(library.text(captionText)));
    message.ui.Label1->setText(fromCp1252(library.text(messageText)));
    message.exec();
}

void TVX98Logon::showNewUserDialog()
{
    LogonLibrary& library = LogonLibrary::instance();
    TVX98NoUserForm dialog(this);
    library.openNewUserDialog = &dialog;
    dialog.exec();
    library.openNewUserDialog = nullptr;
}

void TVX98Logon::Edit1KeyPress()
{
    switch (CheckLogon(ui.Edit1)) {
    case LogonCheck::Success:
        ui.Edit2->setFocus();
        break;
    case LogonCheck::UnknownName:
        showInvalidPassword(12, 13);
        ui.Edit1->setText(kAdministrator);
        break;
    case LogonCheck::WrongPassword:
    case LogonCheck::Error:
        break;
    }
}

void TVX98Logon::Edit2KeyPress()
{
    switch (CheckLogon(ui.Edit2)) {
    case LogonCheck::Success:
        LoggedOn = true;
        close();
        break;
    case LogonCheck::WrongPassword:
        showInvalidPassword(9, 10);
        ui.Edit2->clear();
        break;
    case LogonCheck::UnknownName:
    case LogonCheck::Error:
        break;
    }
}

void TVX98Logon::Button2Click()
{
    switch (CheckLogon(ui.Button2)) {
    case LogonCheck::Success:
        LoggedOn = true;
        close();
        break;
    case LogonCheck::UnknownName:
        showNewUserDialog();
        break;
    case LogonCheck::WrongPassword:
        showInvalidPassword(9, 10);
        ui.Edit2->setFocus();
        ui.Edit2->clear();
        break;
    case LogonCheck::Error:
        break;
    }
}

void TVX98Logon::Button5Click()
{
    showNewUserDialog();
}

void TVX98Logon::Button4Click()
{
    TUserRecord record;
    const std::string name = toCp1252(ui.Edit1->text());
    if (m_data->FindUser(name, record) < 0) {
        uiHost().messageBox({handleOf(this), LogonLibrary::instance().text(15), "Varnex", MessageButtons::Ok,
                             MessageIcon::Information});
        return;
    }
    if (!ChangePasswordThroughWindows(LogonLibrary::instance().machine(), name, handleOf(this),
                                      ProviderStatusCheck::Required))
        return;
    // Shown here: the caller's Qt application need not be one that catches errors of handlers.
    try {
        m_data->LoadUsers();
    } catch (const std::exception& e) {
        showErrorBox(e.what());
    }
}

void TVX98Logon::Button1Click()
{
    ExitWindowsEx(LogonLibrary::instance().machine(), kExitShutdown | kExitForce);
}

void TVX98Logon::Button3Click()
{
    uiHost().messageBox(
        {0, LogonLibrary::instance().text(321), "Varnex", MessageButtons::Ok, MessageIcon::Information});
}

bool TVX98Logon::FormCloseQuery()
{
    if (!LoggedOn)
        return false;
    LogonLibrary& library = LogonLibrary::instance();
    if (library.currentData == m_data.get())
        library.currentData = nullptr;
    m_data.reset();
    return true;
}

void TVX98Logon::RequestScanMode()
{
    LogonLibrary& library = LogonLibrary::instance();
    TUserRecord admin;
    // Without an administrator record no password starts the scan mode.
    const bool haveAdmin = m_data->FindUser(kAdministrator, admin) >= 0;
    // Another prompt is open when the mutex exists; one that cannot be made does not stop this one.
    NamedMutex prompt(library.machine().runFolder(), "SecurityScanMode");
    if (prompt.alreadyExisted())
        return;
    while (true) {
        ShowBoxCall call{kScanModePrompt};
        if (!CallShowBox(library.machine(), call))
            return;
        if (haveAdmin && call.typedPassword() == admin.Password) {
            m_data->WriteRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus,
                                  RegData{static_cast<std::int32_t>(product::GuardStatus::ScanModeNext)});
            return;
        }
        uiHost().messageBox({handleOf(this), library.text(297), "Varnex", MessageButtons::Ok, MessageIcon::Warning});
    }
}

bool TVX98Logon::eventFilter(QObject* watched, QEvent* event)
{
    if (isEnter(event) && watched == ui.Edit1) {
        Edit1KeyPress();
        return true;
    }
    if (isEnter(event) && watched == ui.Edit2) {
        Edit2KeyPress();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TVX98Logon::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    // Centred on the screen, also when it has a parent window, and in front of everything.
    if (QScreen* shownOn = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(shownOn->availableGeometry().center());
        move(frame.topLeft());
    }
    raise();
    activateWindow();
}

void TVX98Logon::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery()) {
        event->accept();
        done(QDialog::Accepted);
    } else {
        event->ignore();
    }
}

// Escape would close the dialog without a logon; it goes through the close query instead.
void TVX98Logon::reject()
{
    close();
}

} // namespace vx
