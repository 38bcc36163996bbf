// The administration's main window.
#include "admin/TWardvaleForm.h"

#include "admin/ChUser.h"
#include "admin/TCryptPage.h"
#include "admin/TDriverPage.h"
#include "admin/THelpPage.h"
#include "admin/TInfoPage.h"
#include "admin/TUserPage.h"
#include "core/UserRecord.h"
#include "lang/TextNumbers.h"
#include "pages/TAllowedPage.h"
#include "pages/TControlPanelPage.h"
#include "pages/TStartMenuPage.h"
#include "pages/TSystemPage.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Session.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "ui_TWardvaleForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace vx {
namespace {

constexpr int kClientWidth = 688;
constexpr int kClientHeight = 515;
constexpr const char* kDriverTab = "Treiber";
constexpr const char* kStatusSecret = "ET IN ARCADIA EGO";
constexpr const char* kHelpViewer = "HH.exe";
constexpr const char* kHelpFile = "Varnex.chm";

} // namespace

TWardvaleForm::TWardvaleForm(AdminContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint),
      m_machine(context.machine), m_data(context.data), m_language(context.language),
      m_programFolder(std::move(context.programFolder)), m_userFileName(std::move(context.userFileName)),
      m_userFileWasMissing(context.userFileWasMissing), m_ui(std::make_unique<Ui::TWardvaleForm>())
{
    m_ui->setupUi(this);
    setFixedSize(kClientWidth, kClientHeight);
    QFont font("MS Sans Serif");
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    m_info = new TInfoPage(*this);
    m_controlPanel = new TControlPanelPage(*this, m_programFolder);
    m_system = new TSystemPage(*this);
    m_crypt = new TCryptPage(*this);
    // Passes a drive letter freed by a delete on to the System page, so that the two pages need
    // not know each other.
    m_crypt->onDriveFreed([this](char letter) { m_system->MakeDriveSelectable(letter); });
    // The page gets a function instead of a folder because m_startMenuFolder is not known until
    // ChooseAccount has run, and it changes with each account.
    m_startMenu = new TStartMenuPage(*this, [this] { return m_startMenuFolder; });
    m_allowed = new TAllowedPage(*this);
    m_user = new TUserPage(*this);
    m_help = new THelpPage(*this);
    m_driver = new TDriverPage(*this);
    m_ui->PageControl1->addTab(m_info, "Information");
    m_ui->PageControl1->addTab(m_startMenu, "Startmenü");
    m_ui->PageControl1->addTab(m_controlPanel, "Systemsteuerung");
    m_ui->PageControl1->addTab(m_system, "System");
    m_ui->PageControl1->addTab(m_allowed, "Dateien zulassen");
    m_ui->PageControl1->addTab(m_crypt, "Kryptographie");
    m_ui->PageControl1->addTab(m_user, "Benutzer");
    m_ui->PageControl1->addTab(m_help, "Hilfe");
    m_ui->PageControl1->addTab(m_driver, kDriverTab);
    m_ui->PageControl1->setTabVisible(m_ui->PageControl1->indexOf(m_driver), false);
    // Connected after the tabs are in place, so the index change caused by adding the first one
    // does not run PageControl1Change during construction.
    connect(m_ui->PageControl1, &QTabWidget::currentChanged, this, &TWardvaleForm::PageControl1Change);

    m_ui->StatusBar1->installEventFilter(this);
    m_ui->StatusBar2->installEventFilter(this);
    // Keyboard preview: the window sees every key before its controls do.
    qApp->installEventFilter(this);
}

TWardvaleForm::~TWardvaleForm()
{
    // Taken off before the members that the filter uses are destroyed.
    qApp->removeEventFilter(this);
}

WindowHandle TWardvaleForm::owner() const
{
    return handleOf(this);
}

// Gives false when no account was chosen. A folder that cannot be made current is only logged, and
// a damaged user file is reported; neither stops the account choice.
bool TWardvaleForm::FormCreate()
{
    if (!m_programFolder.empty() && m_machine.files().setCurrentFolder(m_programFolder) != WinError::Success)
        log::warning("cannot make the program folder " + m_programFolder + " the current folder");
    loadUserDatabase();
    return ChooseAccount();
}

void TWardvaleForm::loadUserDatabase()
{
    // The data module made a missing file without loading it; the chooser needs its accounts.
    UserFileFault fault;
    try {
        m_data.LoadUsers(fault);
    } catch (const std::exception& e) {
        // The table then refuses every write, so the damaged file stays as it is.
        message(text(texts::kDatabaseDamaged) + m_userFileName + text(texts::kDatabaseDamagedLine) +
                    std::to_string(fault.line) + ": " + e.what(),
                MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    if (m_userFileWasMissing)
        message(text(texts::kDefaultPasswordActivated), MessageButtons::Ok, MessageIcon::Warning);
}

bool TWardvaleForm::ChooseAccount()
{
    std::string chosen;
    {
        TUserDlg dialog(*this, this);
        dialog.setObjectName("UserDlg");
        std::vector<std::string> names;
        m_data.ListUserNames(names);
        dialog.Fill(names, Session(m_machine).userName());
        dialog.FillTexts();
        m_chooser = &dialog;
        dialog.exec();
        m_chooser = nullptr;
        chosen = dialog.Selected();
    }
    if (m_closeRequested || chosen.empty())
        return false;
    m_account = chosen;
    setWindowTitle(fromCp1252("Varnex - " + text(texts::kAdminCaption) + m_account));
    if (!m_system->LoadSystemPage())
        message(text(texts::kDataReadError), MessageButtons::Ok, MessageIcon::Error);
    m_startMenu->Clear();
    m_allowed->LoadAllowedFiles();
    m_userProfiles = Session(m_machine).userProfilesEnabled();
    m_startMenuFolder = AdministeredStartMenuFolder(m_machine, m_account, m_userProfiles);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FillTexts();
    if (!m_programFolder.empty())
        m_machine.files().setCurrentFolder(m_programFolder);
    m_controlPanel->LoadControlPanelPage();
    m_ui->PageControl1->setCurrentWidget(m_info);
    QApplication::restoreOverrideCursor();
    m_allowed->MarkFullAccess();
    setPageVisibility();
    return true;
}

// The administrator gets Info, System, Cryptography and User; other accounts get Info, Start menu,
// Control Panel, System, Allowed files, User and Help. The Driver tab follows m_driverRevealed, so
// once revealed it survives a change of account.
void TWardvaleForm::setPageVisibility()
{
    const bool administrator = m_account == kAdministratorName;
    QTabWidget* pages = m_ui->PageControl1;
    pages->setTabVisible(pages->indexOf(m_startMenu), !administrator);
    pages->setTabVisible(pages->indexOf(m_controlPanel), !administrator);
    pages->setTabVisible(pages->indexOf(m_allowed), !administrator);
    pages->setTabVisible(pages->indexOf(m_help), !administrator);
    pages->setTabVisible(pages->indexOf(m_crypt), administrator);
    pages->setTabVisible(pages->indexOf(m_driver), m_driverRevealed);
    m_system->ShowGroupsFor(administrator);
}

void TWardvaleForm::FillTexts()
{
    m_ui->StatusBar2->setText(fromCp1252(text(texts::kHelpButton)));
    QTabWidget* pages = m_ui->PageControl1;
    pages->setTabText(pages->indexOf(m_info), fromCp1252(text(texts::kInfoTab)));
    pages->setTabText(pages->indexOf(m_startMenu), fromCp1252(text(texts::kStartMenuTab)));
    pages->setTabText(pages->indexOf(m_controlPanel), fromCp1252(text(texts::kControlPanelTab)));
    pages->setTabText(pages->indexOf(m_system), fromCp1252(text(texts::kSystemTab)));
    pages->setTabText(pages->indexOf(m_allowed), fromCp1252(text(texts::kAllowedFilesTab)));
    pages->setTabText(pages->indexOf(m_crypt), fromCp1252(text(texts::kCryptographyTab)));
    pages->setTabText(pages->indexOf(m_user), fromCp1252(text(texts::kUserTab)));
    pages->setTabText(pages->indexOf(m_help), fromCp1252(text(texts::kHelpTab)));
    m_info->FillTexts();
    m_controlPanel->FillTexts();
    m_system->FillTexts();
    m_crypt->FillTexts();
    m_startMenu->FillTexts();
    m_allowed->FillTexts();
    m_user->FillTexts();
    m_help->FillTexts();
}

void TWardvaleForm::PageControl1Change(int index)
{
    // Done for every change, since the hint belongs to a page that may just have been left.
    m_controlPanel->HideHint();
    // With no current tab the index is -1 and widget gives null, which matches none of the
    // branches. The User and Cryptography pages are reloaded on every visit, so they pick up
    // changes made meanwhile.
    QWidget* page = m_ui->PageControl1->widget(index);
    if (page == m_info)
        m_info->Activate();
    else if (page == m_startMenu)
        m_startMenu->Activate();
    else if (page == m_user)
        m_user->Refresh();
    else if (page == m_crypt)
        m_crypt->LoadCryptPage();
}

void TWardvaleForm::StatusBar1DblClick()
{
    m_ui->StatusBar1->setText(kStatusSecret);
}

void TWardvaleForm::ChangeUser()
{
    // The result is not needed: when the choice is cancelled, the current account simply stays.
    ChooseAccount();
}

void TWardvaleForm::ShowHelp()
{
    // The help file's name is appended directly, so m_programFolder must end in a separator.
    ProcessStart start{kHelpViewer, {m_programFolder + kHelpFile}, "", true};
    // Without a help viewer nothing shows.
    if (WinError e = startProgram(m_machine, start); e != WinError::Success)
        log::info(std::string("cannot start the help viewer ") + kHelpViewer + ": " + describe(e));
}

void TWardvaleForm::ShowDriverLines(const std::vector<std::string>& lines)
{
    m_driver->ShowLines(lines);
}

void TWardvaleForm::RevealDriverPage()
{
    // Remembered because setPageVisibility runs again at the next change of account and would
    // otherwise hide the tab.
    m_driverRevealed = true;
    m_ui->PageControl1->setTabVisible(m_ui->PageControl1->indexOf(m_driver), true);
    m_driver->Reveal();
    m_driver->ReadDriverTable();
}

// The application-wide filter also sees objects that are not widgets, for which the cast gives
// null, and widgets of other windows. A dialog is its own window even when this one is its parent,
// so keys pressed in it are left alone.
bool TWardvaleForm::isInThisWindow(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == this;
}

bool TWardvaleForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && isInThisWindow(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The combination is compared exactly, so the keypad flag is removed first; otherwise
        // Insert on the numeric keypad would not match. F1 is accepted with any modifiers.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F1) {
            ShowHelp();
            return true;
        }
        // The keys count only while the User page's change-password button has the focus;
        // elsewhere they pass through to the control.
        if (key->key() == Qt::Key_Insert && modifiers == (Qt::ShiftModifier | Qt::AltModifier) &&
            QApplication::focusWidget() == m_user->changePasswordButton()) {
            RevealDriverPage();
            return true;
        }
    }
    if (watched == m_ui->StatusBar2 && event->type() == QEvent::MouseButtonRelease) {
        ShowHelp();
        return true;
    }
    if (watched == m_ui->StatusBar1 && event->type() == QEvent::MouseButtonDblClick) {
        StatusBar1DblClick();
        return true;
    }
    // Every other event must go on to its receiver, because returning true here would swallow it
    // for the whole application.
    return QWidget::eventFilter(watched, event);
}

// Rejecting a dialog makes its exec return as if the user had cancelled it. Nested dialogs are all
// ended in one pass.
void TWardvaleForm::cancelOpenDialogs()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

void TWardvaleForm::closeEvent(QCloseEvent* event)
{
    if (QApplication::activeModalWidget()) {
        // A close asked for while a dialog is open (WM_CLOSE from another process): the dialog
        // ends as cancelled, and the window closes once its loop has returned.
        m_closeRequested = true;
        cancelOpenDialogs();
        event->ignore();
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (m_startMenu->ChangeState() == StartMenuChangeState::Changed &&
        message(text(texts::kStartMenuQuestion), MessageButtons::YesNo, MessageIcon::Question) == MessageAnswer::Yes &&
        !m_startMenu->ApplyStartMenu()) {
        // The apply said why it failed; the window stays, and the change with it.
        event->ignore();
        return;
    }
    m_closeRequested = true;
    event->accept();
}

void TWardvaleForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QScreen* shownOn = screen()) {
        // The frame includes the title bar, and move places the frame's corner, so the whole
        // window is centred in the area left free by the taskbar. For example, a frame of 700 by
        // 550 in a free area of 1920 by 1040 starting at 0, 0 goes to 610, 245.
        QRect frame = frameGeometry();
        frame.moveCenter(shownOn->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace vx
