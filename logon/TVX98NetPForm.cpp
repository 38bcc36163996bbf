// The new-user wizard TVX98NetPForm.
#include "logon/TVX98NetPForm.h"

#include "core/NewAccount.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "lang/TextNumbers.h"
#include "logon/FListView.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "pages/NewAccountPages.h"
#include "pages/PageIcons.h"
#include "pages/TAllowedPage.h"
#include "pages/TControlPanelPage.h"
#include "pages/TStartMenuPage.h"
#include "pages/TSystemPage.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "ui_TVX98NetPForm.h"

#include <QDropEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

namespace vx {
namespace {

// Leads the user from a name and password through the editing pages to a new account. Button1
// drives it: while it means Continue, it saves the current page and reveals the next tab, and once
// it means Finish it makes the account, whichever tab is shown. Leaving the user page checks and
// locks the fields and prepares the other pages, unless an account is to be copied, which leads
// straight to the last tab. The pages use the wizard as their host and share its machine, data
// module, account name and Start-menu folder. Button4 makes the account and starts again with an
// empty user page.
constexpr const char* kHelpViewer = "HH.exe";
constexpr const char* kHelpFile = "Varnex.chm";
constexpr const char* kChooserCaption = "Explorer";
constexpr const char* kChooserStart = "C:\\";

// The values index the array in fieldText, so both must keep the same order.
enum Field : int { kNameField, kPasswordField, kConfirmationField };

} // namespace

// The pages receive the wizard as host, so the members they reach through it are initialised
// before the body makes them. FormCreate and FormShow come last because they need the widgets and
// all four pages.
TVX98NetPForm::TVX98NetPForm(Machine& machine, TVXData& data, std::uint16_t language, QWidget* parent)
    : QDialog(parent), m_machine(machine), m_data(data), m_language(language),
      m_ui(std::make_unique<Ui::TVX98NetPForm>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The source is asked through a replaceable function, which acceptsDrag calls for each drag
    // event.
    dragSourceOf = [](const QDropEvent& event) -> const QObject* { return event.source(); };

    // The editing pages are the administration's own, hosted here as the new-user wizard's. They
    // read the Start-menu folder and the program folder as PreparePages leaves them.
    m_startMenuPage = new TStartMenuPage(*this, [this] { return m_startMenuFolder; });
    // The folder is fetched at each call, not kept, so a value that PreparePages sets later still
    // reaches the page.
    m_controlPanelPage = new TControlPanelPage(*this, [] { return LogonLibrary::instance().programFolder(); });
    m_systemPage = new TSystemPage(*this);
    m_allowedPage = new TAllowedPage(*this);
    hostPage(m_ui->TabSheet2, m_startMenuPage);
    hostPage(m_ui->TabSheet3, m_controlPanelPage);
    hostPage(m_ui->TabSheet4, m_systemPage);
    hostPage(m_ui->TabSheet5, m_allowedPage);
    // Files come from the wizard's folder chooser: only its list is a source of drops.
    m_allowedPage->SetInsertHandler([this] { Button9Click(); });
    m_allowedPage->SetHostDrops([this](const QDropEvent& event) { return acceptsDrag(event); },
                                [this] { ListView2DragDrop(); });
    connect(m_ui->CheckBox1, &QCheckBox::clicked, this, &TVX98NetPForm::CheckBox1Click);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TVX98NetPForm::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TVX98NetPForm::Button2Click);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TVX98NetPForm::Button3Click);
    connect(m_ui->Button4, &QPushButton::clicked, this, &TVX98NetPForm::Button4Click);
    FormCreate();
    FormShow();
}

TVX98NetPForm::~TVX98NetPForm()
{
    // The chooser belongs to the wizard and goes with it.
    delete m_chooser.data();
}

// The layout installs itself on the tab, and adding the page makes the tab its parent. Qt then
// frees the page together with the tab, so the wizard does not delete it.
void TVX98NetPForm::hostPage(QWidget* tab, QWidget* page)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

WindowHandle TVX98NetPForm::owner() const
{
    return handleOf(this);
}

void TVX98NetPForm::FormCreate()
{
    m_ui->Image1->setPixmap(pageIcon("system-users", QStyle::SP_DirHomeIcon));
    m_ui->Image6->setPixmap(pageIcon("dialog-ok", QStyle::SP_DialogApplyButton));
    // Starts at 1 because tab 0, the user page, stays visible. The others appear one at a time
    // through reveal.
    for (int tab = 1; tab < m_ui->PageControl1->count(); ++tab)
        m_ui->PageControl1->setTabVisible(tab, false);
    m_ui->PageControl1->setCurrentWidget(m_ui->TabSheet1);
    m_ui->Edit1->setFocus();
}

void TVX98NetPForm::FormShow()
{
    // Inside the lambda the plain name would mean the lambda itself, hence the qualified call.
    auto text = [this](lang::TextId number) { return fromCp1252(PageHost::text(number)); };
    const std::pair<QWidget*, lang::TextId> tabs[] = {
        {m_ui->TabSheet1, texts::kWizardUserTab},   {m_ui->TabSheet2, texts::kStartMenuTab},
        {m_ui->TabSheet3, texts::kControlPanelTab}, {m_ui->TabSheet4, texts::kSystemTab},
        {m_ui->TabSheet5, texts::kAllowedFilesTab}, {m_ui->TabSheet6, texts::kWizardFinishTab}};
    // The index is looked up from the page widget, so the table's order need not match the order
    // of the tabs.
    for (const auto& [tab, number] : tabs)
        m_ui->PageControl1->setTabText(m_ui->PageControl1->indexOf(tab), text(number));
    m_ui->Label1->setText(text(texts::kWizardTitle));
    m_ui->Label2->setText(text(texts::kWizardUserText1));
    m_ui->Label3->setText(text(texts::kWizardUserText2));
    m_ui->GroupBox1->setTitle(text(texts::kUserFrame));
    m_ui->Label4->setText(text(texts::kUserNameLabel));
    m_ui->Label5->setText(text(texts::kUserPasswordLabel));
    m_ui->Label6->setText(text(texts::kVerifyPasswordLabel));
    m_ui->CheckBox1->setText(text(texts::kCopyFromBox));
    m_startMenuPage->FillTexts();
    m_controlPanelPage->FillTexts();
    m_systemPage->FillTexts();
    m_allowedPage->FillTexts();
    m_ui->Label8->setText(text(texts::kWizardTitle));
    m_ui->Label9->setText(text(texts::kWizardFinishText1));
    m_ui->Label10->setText(text(texts::kWizardFinishText2));
    m_ui->Button4->setText(text(texts::kAdditionalUsersButton));
    m_ui->Button3->setText(text(texts::kHelpButton));
    m_ui->Button2->setText(text(texts::kCancelButton));
    // Sets the caption again from the state kept, so that filling in the texts does not turn
    // Finish back into Continue.
    setMainButton(m_mainButton);
}

// The number must be one of the Field values; it goes into the array as it is.
std::string TVX98NetPForm::fieldText(int field) const
{
    const QLineEdit* edits[] = {m_ui->Edit1, m_ui->Edit2, m_ui->Edit3};
    return toCp1252(edits[field]->text());
}

// State and caption change together here, because Button1Click decides by the state and the user
// by the caption.
void TVX98NetPForm::setMainButton(MainButton state)
{
    m_mainButton = state;
    m_ui->Button1->setText(
        fromCp1252(PageHost::text(state == MainButton::Continue ? texts::kContinueButton : texts::kFinishButton)));
}

// Tabs revealed earlier stay visible, so the user can go back. Continue then saves the page gone
// back to and moves on to the one after it.
void TVX98NetPForm::reveal(QWidget* tab)
{
    const int index = m_ui->PageControl1->indexOf(tab);
    m_ui->PageControl1->setTabVisible(index, true);
    m_ui->PageControl1->setCurrentIndex(index);
}

void TVX98NetPForm::setFieldsLocked(bool locked)
{
    for (QLineEdit* edit : {m_ui->Edit1, m_ui->Edit2, m_ui->Edit3})
        edit->setReadOnly(locked);
}

// The user page is brought to the front first, as a field on a hidden tab cannot take the focus.
void TVX98NetPForm::focusField(bool password)
{
    m_ui->PageControl1->setCurrentWidget(m_ui->TabSheet1);
    (password ? m_ui->Edit2 : m_ui->Edit1)->setFocus();
}

void TVX98NetPForm::CheckBox1Click()
{
    if (!m_ui->CheckBox1->isChecked()) {
        m_ui->ComboBox1->setEnabled(false);
        return;
    }
    m_ui->ComboBox1->setEnabled(true);
    std::vector<std::string> names;
    // The names are read each time the box is checked, so accounts made since the last time are
    // included. Unchecking only disables the list.
    m_data.ListUserNamesExceptAdmin(names);
    // Plain byte order: capitals come before small letters, so "Zoe" stands before "adam".
    std::sort(names.begin(), names.end());
    m_ui->ComboBox1->clear();
    for (const std::string& name : names)
        m_ui->ComboBox1->addItem(fromCp1252(name));
    if (m_ui->ComboBox1->count() > 0)
        m_ui->ComboBox1->setCurrentIndex(0);
}

void TVX98NetPForm::Button1Click()
{
    // Tested before the page, so Finish works from any tab. When the account cannot be made, the
    // wizard stays open with its fields as they are.
    if (m_mainButton == MainButton::Finish) {
        // The account first: the logon dialog gets the name only once it can log on with it.
        if (MakeTheAccount()) {
            HandToLogonDialog();
            accept();
        }
        return;
    }
    QWidget* page = m_ui->PageControl1->currentWidget();
    if (page == m_ui->TabSheet1) {
        UserPageContinue();
    } else if (page == m_ui->TabSheet2) {
        // A list that could not be written has been shown; the Apply button stays for another try.
        m_startMenuPage->ApplyStartMenu();
        reveal(m_ui->TabSheet3);
    } else if (page == m_ui->TabSheet3) {
        m_controlPanelPage->SaveControlPanelChoice();
        reveal(m_ui->TabSheet4);
    } else if (page == m_ui->TabSheet4) {
        m_systemPage->SaveSystemPage();
        reveal(m_ui->TabSheet5);
    } else if (page == m_ui->TabSheet5) {
        m_allowedPage->SaveAllowedFiles();
        reveal(m_ui->TabSheet6);
        // From the last tab on, the Start-menu page shows its buttons for changes made after going
        // back; StartAgain hides them for the next account.
        m_startMenuPage->ShowButtons();
        setMainButton(MainButton::Finish);
    }
}

// Returns true when the wizard has moved on. A fault in the fields is shown and can be corrected,
// whereas a failure to prepare the pages closes the wizard.
bool TVX98NetPForm::UserPageContinue()
{
    // Tested on the Qt texts, before fieldText converts them to Windows-1252. The name comes
    // first: if both name and password have unfit characters, the name is reported. An empty name
    // is left to CheckUserPage.
    const bool nameFits = fitsCp1252(m_ui->Edit1->text());
    const bool passwordsFit = fitsCp1252(m_ui->Edit2->text()) && fitsCp1252(m_ui->Edit3->text());
    UserPageVerdict verdict;
    if (!nameFits && !m_ui->Edit1->text().isEmpty())
        verdict = {UserPageFault::UnfitName, UserPageField::Name, texts::kUnfitUserName};
    else if (!passwordsFit)
        verdict = {UserPageFault::UnfitPassword, UserPageField::Password, texts::kUnfitPassword};
    else
        verdict = CheckUserPage(m_machine, m_data,
                                {fieldText(kNameField), fieldText(kPasswordField), fieldText(kConfirmationField)});
    if (!verdict.ok()) {
        message(PageHost::text(verdict.text), MessageButtons::Ok, MessageIcon::Warning);
        focusField(verdict.field == UserPageField::Password);
        return false;
    }
    // The fields are locked from here: Finish makes the account of the name checked.
    setFieldsLocked(true);
    // With an account to copy from, the editing pages are neither prepared nor shown.
    if (m_ui->CheckBox1->isChecked()) {
        reveal(m_ui->TabSheet6);
        setMainButton(MainButton::Finish);
        return true;
    }
    try {
        // Must precede ReadStartMenuTree, since it sets the folder that the Start-menu page asks
        // the wizard for.
        PreparePages();
        reveal(m_ui->TabSheet2);
        // The page has named the folder it could not read.
        if (!m_startMenuPage->ReadStartMenuTree())
            throw Error("the Start menu in " + m_startMenuFolder + " does not read");
        return true;
    } catch (const std::exception& e) {
        // The log gets the exact cause, the user a general message. The wizard then ends, because
        // the pages may be only partly loaded.
        log::warning(std::string("new-user wizard: ") + e.what());
        message(PageHost::text(texts::kErrorInitialising), MessageButtons::Ok, MessageIcon::Error);
        reject();
        return false;
    }
}

void TVX98NetPForm::PreparePages()
{
    // Set first, as the Start-menu folder and the error texts below are made from it.
    m_account = fieldText(kNameField);
    // The System page opens the profile key (creating it) and sets its boxes and drive list.
    if (!m_systemPage->LoadSystemPage())
        throw Error("the System page of " + m_account + " does not read");
    m_startMenuFolder = NewAccountStartMenuFolder(m_machine, m_account);
    // Counts only if it holds a text that is not empty. The backslash is added because file names
    // are appended directly: "C:\Varnex" becomes "C:\Varnex\", and the help file
    // "C:\Varnex\Varnex.chm".
    RegData dir;
    // A failure here is of no harm: the program folder stays as it was.
    if (m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDir, dir) &&
        std::holds_alternative<std::string>(dir) && !std::get<std::string>(dir).empty())
        LogonLibrary::instance().setProgramFolder(std::get<std::string>(dir) + "\\");
    // Follows the program folder's update, because the page asks for that folder through the
    // function given in the constructor.
    m_controlPanelPage->LoadControlPanelPage();
    // The page has named the list it could not read.
    if (!m_allowedPage->LoadAllowedFiles())
        throw Error("the allowed files of " + m_account + " do not read");
    m_allowedPage->MarkFullAccess();
}

// Shared by Finish and the button for additional users. It returns true only for an account that
// was made; otherwise the user has been told why, and the fields keep their texts for another try.
bool TVX98NetPForm::MakeTheAccount()
{
    NewAccount account{fieldText(kNameField), fieldText(kPasswordField), {}};
    // The index is -1 when the list is empty; copyFrom then stays empty.
    if (m_ui->CheckBox1->isChecked() && m_ui->ComboBox1->currentIndex() >= 0)
        account.copyFrom = toCp1252(m_ui->ComboBox1->currentText());
    MakeAccountResult result = MakeAccountResult::UserFileUnwritable;
    // False means that an exception was already shown, so no second message follows. Results that
    // MakeAccount returns without throwing get their text below.
    if (!runShowingErrors([&] { result = MakeAccount(m_machine, m_data, account); }))
        return false;
    if (result == MakeAccountResult::Made)
        return true;
    message(PageHost::text(MakeAccountText(result)), MessageButtons::Ok, MessageIcon::Error);
    return false;
}

void TVX98NetPForm::HandToLogonDialog()
{
    // Null when the wizard was started without a logon dialog; then there is nobody to hand the
    // name to. Otherwise its fields are filled, and the user still confirms the logon there.
    if (TVX98Logon* logon = LogonLibrary::instance().openLogonDialog()) {
        logon->setUserName(fieldText(kNameField));
        logon->setPassword(fieldText(kPasswordField));
    }
}

void TVX98NetPForm::Button2Click()
{
    // Nothing is undone: what the pages wrote for the typed name stays; no account is made.
    close();
}

void TVX98NetPForm::Button3Click()
{
    // The program folder ends with a backslash or is empty; in the second case the viewer gets the
    // bare file name.
    ProcessStart start{kHelpViewer, {LogonLibrary::instance().programFolder() + kHelpFile}, "", true};
    // Without a help viewer nothing shows.
    if (WinError e = startProgram(m_machine, start); e != WinError::Success)
        log::info(std::string("cannot start the help viewer ") + kHelpViewer + ": " + describe(e));
}

void TVX98NetPForm::Button4Click()
{
    if (!MakeTheAccount())
        return;
    // Has to come before StartAgain, which clears the fields this reads.
    HandToLogonDialog();
    StartAgain();
}

// Puts the tabs, fields and main button back to their state at the start. The lock is lifted as
// well, since the next account needs a name of its own.
void TVX98NetPForm::StartAgain()
{
    for (int tab = 1; tab < m_ui->PageControl1->count(); ++tab)
        m_ui->PageControl1->setTabVisible(tab, false);
    m_ui->PageControl1->setCurrentWidget(m_ui->TabSheet1);
    m_startMenuPage->HideButtons();
    // The next account's tree is read when its user page is left.
    m_startMenuPage->Clear();
    setFieldsLocked(false);
    for (QLineEdit* edit : {m_ui->Edit1, m_ui->Edit2, m_ui->Edit3})
        edit->clear();
    setMainButton(MainButton::Continue);
    m_ui->Edit1->setFocus();
}

void TVX98NetPForm::Button9Click()
{
    // One chooser at a time: a further click brings the open one to the front, in the folder it
    // shows.
    if (m_chooser) {
        m_chooser->raise();
        m_chooser->activateWindow();
        return;
    }
    // With the wizard as its owner, the chooser can be used while the wizard runs modally; a
    // window without that tie would be blocked.
    auto* chooser = new TFileViewDlg(m_machine, this);
    chooser->setWindowTitle(kChooserCaption);
    chooser->show();
    // Comes after show(), because the frame's size is known only once the window is on the screen.
    placeBeside(chooser);
    chooser->ListFolder(kChooserStart);
    m_chooser = chooser;
}

void TVX98NetPForm::placeBeside(QWidget* chooser) const
{
    // Files are dragged from the chooser onto the list: it must not cover the list. Right of the
    // wizard, or as far right as the screen allows.
    const QRect wizard = frameGeometry();
    const QRect screenArea = screen()->availableGeometry();
    const int width = chooser->frameGeometry().width();
    // On a screen from 0 to 1919 with a chooser 400 wide, a wizard ending at 1000 gives 1008, and
    // one ending at 1800 gives 1519 instead of 1808. The outer max keeps a chooser wider than the
    // screen at the left edge.
    const int x = std::max(screenArea.left(), std::min(wizard.right() + 8, screenArea.right() - width));
    chooser->move(x, std::max(screenArea.top(), wizard.top()));
}

void TVX98NetPForm::ListView2DragDrop()
{
    if (!m_chooser)
        return;
    // Folder and names come from the chooser's selection, not from the dropped data. The folder is
    // empty when nothing is selected, and then nothing is added.
    const std::string folder = m_chooser->dropFolder();
    if (folder.empty())
        return;
    m_allowedPage->AddChosenFiles(folder, m_chooser->selectedNames());
}

bool TVX98NetPForm::acceptsDrag(const QDropEvent& event) const
{
    // A drag from another program has no source object in Qt and so does not match the chooser's
    // list. Without a chooser the source is not asked at all.
    return m_chooser && dragSourceOf(event) == m_chooser->dragSource();
}

} // namespace vx
