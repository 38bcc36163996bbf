// The logon dialog TVX98Logon: the check of name and password behind its keys and buttons, the
// question after an improper end of the guard, and a close that only a logon allows.
#include "logon/TVX98Logon.h"

#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "core/UserRecord.h"
#include "lang/TextNumbers.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98NoPWForm.h"
#include "logon/TVX98NoUserForm.h"
#include "platform/NamedMutex.h"
#include "platform/SessionControl.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "ui_TVX98Logon.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>

// The banner is a resource of a static library, which registers it before its first use (the
// macro works only outside every namespace).
static void initLogonResources()
{
    // Qt accepts repeated calls, so the constructor can run this for every dialog made.
    Q_INIT_RESOURCE(logon);
}

namespace vx {
namespace {

constexpr int kScanModePrompt = 5;

// The type is tested before the cast, because the event filter sees events of every kind.
// Key_Enter is the key of the numeric keypad.
bool isEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The window flags leave a title bar without a close button. FormCreate comes last because it
// writes into the widgets that setupUi makes, and it may already ask the scan mode question before
// the dialog is shown.
TVX98Logon::TVX98Logon(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::TVX98Logon>())
{
    initLogonResources();
    m_ui->setupUi(this);
    m_ui->Image1->setPixmap(QPixmap(":/logon/LogonBanner.svg"));
    m_ui->Edit1->installEventFilter(this);
    m_ui->Edit2->installEventFilter(this);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TVX98Logon::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TVX98Logon::Button2Click);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TVX98Logon::Button3Click);
    connect(m_ui->Button4, &QPushButton::clicked, this, &TVX98Logon::Button4Click);
    connect(m_ui->Button5, &QPushButton::clicked, this, &TVX98Logon::Button5Click);
    FormCreate();
}

TVX98Logon::~TVX98Logon()
{
    releaseData();
}

// The registration goes first: its destructor puts the previous module back into the library's
// slot, which would otherwise point at a freed one. Calling this with nothing held does nothing.
void TVX98Logon::releaseData()
{
    m_dataRegistration.reset();
    m_data.reset();
}

std::string TVX98Logon::userName() const
{
    return toCp1252(m_ui->Edit1->text());
}

std::string TVX98Logon::password() const
{
    return toCp1252(m_ui->Edit2->text());
}

void TVX98Logon::setUserName(const std::string& name)
{
    m_ui->Edit1->setText(fromCp1252(name));
}

// Only fills the field and leaves LoggedOn alone: the user still has to confirm, and the password
// is checked like a typed one.
void TVX98Logon::setPassword(const std::string& password)
{
    m_ui->Edit2->setText(fromCp1252(password));
}

void TVX98Logon::FormCreate()
{
    LogonLibrary& library = LogonLibrary::instance();
    // A second run must drop the old registration before m_data is replaced, or the slot would
    // still name the module just freed.
    releaseData();
    m_data = library.createDataModule();
    // Registered before the texts are fetched, because LogonLibrary::text takes the administrator
    // password it quotes from the current module's settings.
    m_dataRegistration.emplace(*m_data);
    setWindowTitle(fromCp1252(library.text(texts::kLogonCaption)));
    m_ui->Label1->setText(fromCp1252(library.text(texts::kLogonPrompt)));
    m_ui->Label2->setText(fromCp1252(library.text(texts::kUserNameLabel)));
    m_ui->Label3->setText(fromCp1252(library.text(texts::kUserPasswordLabel)));
    m_ui->Button2->setText(fromCp1252(library.text(texts::kLogonButton)));
    m_ui->Button5->setText(fromCp1252(library.text(texts::kNewUserButton)));
    m_ui->Button4->setText(fromCp1252(library.text(texts::kChangePasswordButton)));
    m_ui->Button1->setText(fromCp1252(library.text(texts::kShutdownButton)));
    m_ui->Button3->setText(fromCp1252(library.text(texts::kInfoButton)));
    raise();
    activateWindow();
    LoggedOn = false;

    // Holds an int32 from the start. The comparison below is true only for the same type and the
    // same value, so a status stored as text counts as not running.
    RegData status = std::int32_t{0};
    if (m_data->ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus, status) &&
        status == RegData{static_cast<std::int32_t>(product::GuardStatus::Running)}) {
        MessageRequest question{handleOf(this), library.text(texts::kScanModeQuestion), "Varnex", MessageButtons::YesNo,
                                MessageIcon::Question};
        if (uiHost().messageBox(question) == MessageAnswer::Yes)
            RequestScanMode();
    }
}

void TVX98Logon::FormShow()
{
    m_ui->Label5->setText(fromCp1252(LogonLibrary::instance().text(texts::kLogonSlogan)));
}

// False for an unknown name as well as for a wrong password. The comparison is exact, so letter
// case counts.
bool TVX98Logon::passwordMatches(const std::string& name, const std::string& password)
{
    TUserRecord record;
    return m_data->FindUser(name, record) >= 0 && record.Password == password;
}

// Three steps, each for its own controls, share one result. Edit1 asks for the name only, Edit2
// for the password only, and Button2 for both. A control that no step knows gets Error. Each step
// catches its own exceptions and turns them into Error, so a failed read never counts as a logon.
LogonCheck TVX98Logon::CheckLogon(QObject* control)
{
    LogonCheck code = LogonCheck::Error;
    const std::string name = toCp1252(m_ui->Edit1->text());
    try {
        if (control == m_ui->Edit1 || control == m_ui->Button2) {
            TUserRecord record;
            code = m_data->FindUser(name, record) >= 0 ? LogonCheck::Success : LogonCheck::UnknownName;
        }
    } catch (const std::exception&) {
        code = LogonCheck::Error;
    }
    try {
        // For Button2 the password is looked at only after the name was found: an unknown name
        // stays UnknownName, and the button can offer the new-user dialog. From Edit2 the same
        // name gives WrongPassword.
        if (control == m_ui->Edit2 || (control == m_ui->Button2 && code == LogonCheck::Success))
            code =
                passwordMatches(name, toCp1252(m_ui->Edit2->text())) ? LogonCheck::Success : LogonCheck::WrongPassword;
    } catch (const std::exception&) {
        code = LogonCheck::Error;
    }
    try {
        // Null unless showNewUserDialog is running. That dialog's password is compared with the
        // administrator's, whatever name stands in Edit1, and a mismatch is reported as
        // UnknownName.
        TVX98NoUserForm* newUser = LogonLibrary::instance().openNewUserDialog();
        if (newUser && newUser->isPasswordControl(control))
            code = passwordMatches(std::string(kAdministratorName), newUser->typedPassword()) ? LogonCheck::Success
                                                                                              : LogonCheck::UnknownName;
    } catch (const std::exception&) {
        code = LogonCheck::Error;
    }
    return code;
}

// Modal, so the callers change the fields only after the user has closed the message.
void TVX98Logon::showInvalidPassword(lang::TextId captionText, lang::TextId messageText)
{
    TVX98NoPWForm message(this);
    LogonLibrary& library = LogonLibrary::instance();
    message.setTexts(library.text(captionText), library.text(messageText));
    message.exec();
}

void TVX98Logon::showNewUserDialog()
{
    TVX98NoUserForm dialog(this);
    // The registration lets CheckLogon find this dialog and read its typed password while exec
    // runs. Being declared second, it ends before the dialog does.
    LogonLibrary::Registration<TVX98NoUserForm> open(dialog);
    dialog.exec();
}

void TVX98Logon::Edit1KeyPress()
{
    switch (CheckLogon(m_ui->Edit1)) {
    case LogonCheck::Success:
        m_ui->Edit2->setFocus();
        break;
    case LogonCheck::UnknownName:
        showInvalidPassword(texts::kUnknownUserCaption, texts::kUnknownUserRejected);
        // The unknown name is replaced by the administrator's, and the focus stays in the name
        // field.
        setUserName(std::string(kAdministratorName));
        break;
    case LogonCheck::WrongPassword:
    case LogonCheck::Error:
        break;
    }
}

void TVX98Logon::Edit2KeyPress()
{
    switch (CheckLogon(m_ui->Edit2)) {
    case LogonCheck::Success:
        // Must be set before close(), since FormCloseQuery refuses to close without it.
        LoggedOn = true;
        close();
        break;
    case LogonCheck::WrongPassword:
        showInvalidPassword(texts::kInvalidPasswordCaption, texts::kInvalidPassword);
        m_ui->Edit2->clear();
        break;
    case LogonCheck::UnknownName:
    case LogonCheck::Error:
        break;
    }
}

// Differs from Enter in the password field in that an unknown name leads to the new-user dialog
// instead of a message.
void TVX98Logon::Button2Click()
{
    switch (CheckLogon(m_ui->Button2)) {
    case LogonCheck::Success:
        LoggedOn = true;
        close();
        break;
    case LogonCheck::UnknownName:
        showNewUserDialog();
        break;
    case LogonCheck::WrongPassword:
        showInvalidPassword(texts::kInvalidPasswordCaption, texts::kInvalidPassword);
        // The click may have moved the focus to the button; it goes back for the next try.
        m_ui->Edit2->setFocus();
        m_ui->Edit2->clear();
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
    const std::string name = toCp1252(m_ui->Edit1->text());
    // Only the existence of the name matters here; the record that is filled in is not used.
    if (m_data->FindUser(name, record) < 0) {
        uiHost().messageBox({handleOf(this), LogonLibrary::instance().text(texts::kUnknownUser), "Varnex",
                             MessageButtons::Ok, MessageIcon::Information});
        return;
    }
    if (!ChangePasswordThroughWindows(LogonLibrary::instance().machine(), name, handleOf(this),
                                      ProviderStatusCheck::Required))
        return;
    // Shown here: the caller's Qt application need not be one that catches errors of handlers.
    runShowingErrors([this] { m_data->LoadUsers(); });
}

void TVX98Logon::Button1Click()
{
    // LoggedOn is left as it is, so asking for the shutdown does not open the way past the dialog.
    ExitWindowsEx(LogonLibrary::instance().machine(), kExitShutdown | kExitForce);
}

void TVX98Logon::Button3Click()
{
    uiHost().messageBox(
        {0, LogonLibrary::instance().text(texts::kLogonInfo), "Varnex", MessageButtons::Ok, MessageIcon::Information});
}

// Consent to close also frees the data module, so no check may run afterwards. The fields keep
// their texts, which dialogMode reads once exec has returned.
bool TVX98Logon::FormCloseQuery()
{
    if (!LoggedOn)
        return false;
    releaseData();
    return true;
}

void TVX98Logon::RequestScanMode()
{
    LogonLibrary& library = LogonLibrary::instance();
    TUserRecord admin;
    // Without an administrator record no password starts the scan mode.
    const bool haveAdmin = m_data->FindUser(kAdministratorName, admin) >= 0;
    // Another prompt is open when the mutex exists; one that cannot be made does not stop this one.
    NamedMutex prompt(library.machine().runFolder(), "SecurityScanMode");
    if (prompt.alreadyExisted())
        return;
    // Ends in two ways: the prompt returns false, or the administrator password is right. Any
    // other input shows the warning and asks again. The call object is made anew in each round,
    // while the administrator record is the one read before the loop.
    while (true) {
        ShowBoxCall call{kScanModePrompt};
        if (!CallShowBox(library.machine(), call))
            return;
        if (haveAdmin && call.typedPassword() == admin.Password) {
            // Only the status value is written here; this dialog does nothing further for the scan
            // mode and goes on with the logon.
            m_data->WriteRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus,
                                  RegData{static_cast<std::int32_t>(product::GuardStatus::ScanModeNext)});
            return;
        }
        uiHost().messageBox({handleOf(this), library.text(texts::kIncorrectPassword), "Varnex", MessageButtons::Ok,
                             MessageIcon::Warning});
    }
}

bool TVX98Logon::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the key. Passed on, Enter could reach QDialog and press the default
    // button as well, giving a second check for one key press.
    if (isEnter(event) && watched == m_ui->Edit1) {
        Edit1KeyPress();
        return true;
    }
    if (isEnter(event) && watched == m_ui->Edit2) {
        Edit2KeyPress();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TVX98Logon::showEvent(QShowEvent* event)
{
    FormShow();
    // QDialog places the window itself in its show handler, by its parent if it has one, so the
    // centring has to follow this call.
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
        // Ends the modal loop of exec with Accepted. It is reached only after FormCloseQuery
        // agreed, that is, after a logon.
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
