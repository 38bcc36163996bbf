// The guard's window: its start, its tray commands and its end.
#include "guard/SMMain.h"

#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "guard/GuardImages.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/WindowService.h"

#include <QCloseEvent>

#include <algorithm>
#include <cstdlib>

#include <sys/wait.h>

namespace vx {
namespace {

constexpr const char* kAdministrationClass = "TWardvaleForm";
constexpr const char* kDesktopClass = "Progman";
constexpr const char* kIconViewClass = "SHELLDLL_DefView";
// The value name LoadSettings looks for under the RunOnce key; while it exists, the session counts
// as not protected.
constexpr const char* kInstallationRunOnce = "Varnex";
// Steps 0 to 20 are drawn. Even steps show Image1, so step 20 leaves the normal picture standing;
// an even count here would end the animation on Image2.
constexpr int kAnimationSteps = 21;

// The caption stays empty until setMenuTexts runs. The object name is what MenuItem searches by,
// so it must not change with the language.
QAction* makeItem(QMenu* menu, const char* name, bool checkable = false)
{
    QAction* action = menu->addAction(QString());
    action->setObjectName(name);
    action->setCheckable(checkable);
    return action;
}

void addSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(name);
}

} // namespace

TVX98Main::TVX98Main(const GuardParts& parts)
    : m_machine(parts.machine), m_treiber(parts.treiber), m_data(parts.data), m_tray(parts.tray),
      m_language(parts.language), m_timing(parts.timing), m_policy(parts.machine, parts.treiber, *this, parts.language),
      m_prompts(parts.machine, parts.language, *this), m_cryptDisk(parts.machine, parts.treiber, parts.data, m_prompts),
      m_logViewer(parts.machine, parts.treiber, parts.language)
{
    setObjectName("TVX98Main");
    setWindowTitle("Varnex2000");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(202, 76);
    m_policy.SetRegeditBound(m_timing.regeditBound);
    buildMenus();
    m_timer1.setInterval(m_timing.timer1Ms);
    m_timer2.setInterval(m_timing.timer2Ms);
    m_timer2.setSingleShot(true);
    m_timer3.setInterval(m_timing.timer3Ms);
    m_animation.setInterval(m_timing.animationStepMs);
    connect(&m_timer1, &QTimer::timeout, this, &TVX98Main::Timer1Timer);
    connect(&m_timer2, &QTimer::timeout, this, &TVX98Main::Timer2Timer);
    connect(&m_timer3, &QTimer::timeout, this, &TVX98Main::Timer3Timer);
    connect(&m_animation, &QTimer::timeout, this, &TVX98Main::animationStep);
    connect(&m_tray, &Tray::mouse, this, &TVX98Main::TrayCallback);
}

TVX98Main::~TVX98Main() = default;

// PopupMenu1 serves while security is off and PopupMenu2 while it is on. The items are created
// without captions and wired here once.
void TVX98Main::buildMenus()
{
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName("PopupMenu1");
    m_open = makeItem(m_popupMenu1, "Open");
    m_beenden = makeItem(m_popupMenu1, "Beenden");
    addSeparator(m_popupMenu1, "N1");
    m_sicherheitAktivieren = makeItem(m_popupMenu1, "Sicherheitaktivieren1");

    m_popupMenu2 = new QMenu(this);
    m_popupMenu2->setObjectName("PopupMenu2");
    m_sicherheitDeaktivieren = makeItem(m_popupMenu2, "Sicherheitdeaktivieren1");
    addSeparator(m_popupMenu2, "N3");
    m_scanMode = makeItem(m_popupMenu2, "ScanModi1", true);
    m_dateiOk = makeItem(m_popupMenu2, "DateiOK");
    addSeparator(m_popupMenu2, "N2");
    m_partition = makeItem(m_popupMenu2, "Partition", true);

    // A check item's mark is the guard's to set: the handlers decide whether it changes.
    for (QAction* item : {m_scanMode, m_partition})
        connect(item, &QAction::triggered, item, [item](bool checked) { item->setChecked(!checked); });
    // Qt flips a check item before it emits triggered, and slots run in the order they were
    // connected. The undo above is connected first, so ScanModi1Click and PartitionClick still see
    // the old mark. Connecting them before it would turn their tests round.
    connect(m_open, &QAction::triggered, this, &TVX98Main::OpenClick);
    connect(m_beenden, &QAction::triggered, this, &TVX98Main::BeendenClick);
    connect(m_sicherheitAktivieren, &QAction::triggered, this, &TVX98Main::Sicherheitaktivieren1Click);
    connect(m_sicherheitDeaktivieren, &QAction::triggered, this, &TVX98Main::Sicherheitdeaktivieren1Click);
    connect(m_scanMode, &QAction::triggered, this, &TVX98Main::ScanModi1Click);
    connect(m_dateiOk, &QAction::triggered, this, &TVX98Main::DateiOKClick);
    connect(m_partition, &QAction::triggered, this, &TVX98Main::PartitionClick);
}

void TVX98Main::setMenuTexts()
{
    const std::pair<QAction*, lang::TextId> items[] = {{m_open, texts::kTrayOpen},
                                                       {m_beenden, texts::kTrayExit},
                                                       {m_sicherheitAktivieren, texts::kTrayActivate},
                                                       {m_sicherheitDeaktivieren, texts::kTrayDeactivate},
                                                       {m_scanMode, texts::kTrayScanMode},
                                                       {m_dateiOk, texts::kTrayLogFile},
                                                       {m_partition, texts::kTrayPartition}};
    for (const auto& [item, text] : items)
        item->setText(fromCp1252(lang::text(text, m_language)));
}

// The search covers just the menu that fits the present state; the name of an item in the other
// menu gives null.
QAction* TVX98Main::MenuItem(const QString& name) const
{
    for (QAction* item : CurrentMenu()->actions())
        if (item->objectName() == name && !item->isSeparator())
            return item;
    return nullptr;
}

WindowHandle TVX98Main::Owner() const
{
    return handleOf(this);
}

void TVX98Main::sendScanMode(bool on)
{
    const std::string value = packSwitch(on);
    // The driver's answer to the scan-mode switch is not looked at.
    DevIo(m_machine).FileLockCommand(filelock::kSetScanMode, value.data(), static_cast<std::uint32_t>(value.size()));
}

// ---- start -----------------------------------------------------------------------------------

void TVX98Main::FormCreate()
{
    const std::string user = Session(m_machine).userName();
    m_policy.EnsurePolicyDefaults(user);
    m_protectThisSession = true;
    if (!LoadSettings())
        m_prompts.ShowText(texts::kDataReadError);

    RegData status = std::int32_t{0};
    m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus, status);
    const auto* statusValue = std::get_if<std::int32_t>(&status);
    m_scanModeAtStart = statusValue && *statusValue == static_cast<std::int32_t>(product::GuardStatus::ScanModeNext);
    m_data.WriteRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus,
                         static_cast<std::int32_t>(product::GuardStatus::Running));

    if (!m_protectThisSession) {
        m_data.WriteRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus,
                             static_cast<std::int32_t>(product::GuardStatus::EndedProperly));
        log::info("this session is not protected; the guard ends");
        finish();
        return;
    }
    m_timer1.start();
    sendScanMode(false);
    m_policy.ActivateSecurity(m_profile);
    setMenuTexts();
    if (m_scanModeAtStart) {
        EmptyAccessLog();
        sendScanMode(true);
        m_scanMode->setChecked(true);
    }
}

bool TVX98Main::LoadSettings()
{
    Registry& registry = m_machine.registry();
    m_partition->setEnabled(m_cryptDisk.LoadSettings());

    const std::string user = Session(m_machine).userName();
    try {
        if (registry.createKey(RegRoot::LocalMachine, profileKey(user)) != RegStatus::Ok)
            return false;

        // The initial password holds until the administrator's record is read.
        m_prompts.SetAdminPassword(m_data.Settings().InitialAdminPassword);
        TUserRecord record;
        if (m_data.FindUser(kAdministratorName, record) >= 0)
            m_prompts.SetAdminPassword(record.Password);
        else
            m_prompts.ShowText(texts::kPasswordChanged);

        const int index = m_data.FindUser(user, record);
        if (index >= 0) {
            m_protectThisSession = record.SecureAtLogon != 0;
            if (!m_protectThisSession) {
                record.SecureAtLogon = 1;
                // When the flag stays 0 every later logon would be unprotected; this one is protected.
                if (!runShowingErrors([&] { m_data.StoreUser(record, index); }))
                    m_protectThisSession = true;
            }
        }

        const std::pair<const char*, bool*> flags[] = {
            {kFlagDos, &m_profile.dos}, {kFlagPrinters, &m_profile.printers}, {kFlagIcons, &m_profile.icons}};
        for (const auto& [name, field] : flags)
            if (ProfileFlag flag = ReadProfileFlag(registry, user, name); flag.present)
                *field = flag.value != 0;

        RegValue ignored;
        if (registry.readValue(RegRoot::LocalMachine, kRunOnceKey, kInstallationRunOnce, ignored) == RegStatus::Ok)
            m_protectThisSession = false;
    } catch (const Error& e) {
        log::error(std::string("loading the guard's settings: ") + e.what());
        return false;
    }
    return true;
}

// ---- timers and tray -------------------------------------------------------------------------

bool TVX98Main::ProgmanExists() const
{
    return WindowService::findWindow(kDesktopClass);
}

void TVX98Main::ShowDesktopIconView(bool show)
{
    WindowService::showChildWindow(kDesktopClass, kIconViewClass, show);
}

void TVX98Main::BroadcastSettingChange()
{
    WindowService::broadcastSettingChange(QString());
}

void TVX98Main::SetTimer3(bool enabled)
{
    if (enabled)
        m_timer3.start();
    else
        m_timer3.stop();
}

void TVX98Main::Timer1Timer()
{
    // The timer keeps ticking until the desktop window is visible, then stops itself, so the icon
    // is added once.
    if (!WindowService::windowVisible(kDesktopClass))
        return;
    m_timer1.stop();
    m_desktopIconView = WindowService::findChildWindow(kDesktopClass, kIconViewClass);
    if (m_profile.icons && m_desktopIconView)
        ShowDesktopIconView(false);
    AddTrayIcon();
}

void TVX98Main::AddTrayIcon()
{
    // Without a tray the guard runs on; the pictures then change only in its state.
    m_tray.Add(trayImage(TrayPicture::Image1), "Varnex");
    m_picture = TrayPicture::Image1;
    // The animation runs from a timer: the guard keeps answering while it plays.
    m_animationStep = 0;
    animationStep();
    m_animation.start();
}

void TVX98Main::animationStep()
{
    if (m_animationStep < 0)
        return;
    if (m_animationStep < kAnimationSteps) {
        SetTrayPicture(m_animationStep % 2 == 0 ? TrayPicture::Image1 : TrayPicture::Image2);
        ++m_animationStep;
        return;
    }
    m_animation.stop();
    m_animationStep = -1;
    // The frames hid every switch made while they played: the last one shows the state as it is now.
    if (!m_securityOn)
        SetTrayPicture(TrayPicture::Image3);
    else if (m_scanMode->isChecked())
        SetTrayPicture(TrayPicture::Image4);
    else
        SetTrayPicture(TrayPicture::Image1);
    m_timer2.start();
}

void TVX98Main::SetTrayPicture(TrayPicture picture)
{
    m_picture = picture;
    if (m_tray.Shown())
        m_tray.SetIcon(trayImage(picture));
}

void TVX98Main::RemoveTrayIcon()
{
    m_tray.Remove();
}

void TVX98Main::Timer2Timer()
{
    m_timer2.stop();
    BroadcastSettingChange();
}

void TVX98Main::Timer3Timer()
{
    // Programs the guard started and did not wait for are reaped here.
    while (::waitpid(-1, nullptr, WNOHANG) > 0)
        continue;
    // Unlike Timer1Timer this repeats for as long as the timer runs, so an icon view that has been
    // shown again, or was created anew, is hidden at the next tick.
    if (!WindowService::windowVisible(kDesktopClass))
        return;
    m_desktopIconView = WindowService::findChildWindow(kDesktopClass, kIconViewClass);
    if (m_profile.icons && m_desktopIconView)
        ShowDesktopIconView(false);
}

void TVX98Main::TrayCallback(TrayMouse message)
{
    // The left button opens the menu while security is on and starts the administration while it
    // is off. A double click is a short cut to switching security off and does nothing when it is
    // off already.
    switch (message) {
    case TrayMouse::LeftButtonDown:
        activateWindow();
        if (m_securityOn)
            m_tray.ShowMenu(m_popupMenu2);
        else
            StartAdministration();
        break;
    case TrayMouse::LeftDoubleClick:
        if (m_securityOn)
            Sicherheitdeaktivieren1Click();
        break;
    case TrayMouse::RightButtonDown:
        activateWindow();
        m_tray.ShowMenu(CurrentMenu());
        break;
    }
}

// ---- password-protected commands --------------------------------------------------------------

void TVX98Main::Sicherheitdeaktivieren1Click()
{
    bool startAdministration = false;
    if (!m_prompts.AskAdminPassword(GuardPrompt::SecurityOff, &startAdministration))
        return;
    m_policy.DeactivateSecurity();
    m_timer2.start();
    if (startAdministration) {
        StartAdministration();
        activateWindow();
    }
}

void TVX98Main::Sicherheitaktivieren1Click()
{
    // The administration is asked to close before the settings are read again, so that users and
    // flags changed there since the start take effect. A failed load leaves security as it was.
    WindowService::closeWindow(kAdministrationClass);
    if (LoadSettings())
        m_policy.ActivateSecurity(m_profile);
}

void TVX98Main::OpenClick()
{
    StartAdministration();
}

void TVX98Main::BeendenClick()
{
    WindowService::closeWindow(kAdministrationClass);
    close();
}

void TVX98Main::deletePresentationCache()
{
    // Errors are ignored: the cache is Explorer's, and a missing one is the goal.
    m_data.DeleteRegValue(RegRoot::LocalMachine, kControlsFolderKey, kPresentationCache);
    m_data.DeleteRegValue(RegRoot::CurrentUser, kControlsFolderKey, kPresentationCache);
}

void TVX98Main::ScanModi1Click()
{
    const bool switchingOn = !m_scanMode->isChecked();
    if (switchingOn) {
        if (!m_prompts.AskAdminPassword(GuardPrompt::ScanMode))
            return;
        EmptyAccessLog();
        sendScanMode(true);
        m_timer2.start();
    }
    m_scanMode->setChecked(switchingOn);
    if (switchingOn) {
        SetTrayPicture(TrayPicture::Image4);
    } else {
        SetTrayPicture(TrayPicture::Image1);
        EmptyAccessLog();
        sendScanMode(false);
        deletePresentationCache();
    }
    m_timer2.start();
}

bool TVX98Main::MayOpenAccessLog()
{
    return m_scanMode->isChecked() || m_prompts.AskAdminPassword(GuardPrompt::LogFile);
}

void TVX98Main::DateiOKClick()
{
    if (MayOpenAccessLog())
        m_logViewer.Show(this);
}

// ---- crypto disk -----------------------------------------------------------------------------

void TVX98Main::PartitionClick()
{
    if (m_partition->isChecked()) {
        m_partition->setChecked(false);
        CloseCryptDisk();
        return;
    }
    std::string typed;
    if (!m_prompts.AskPassword(GuardPrompt::CryptDisk, typed))
        return;
    if (typed != m_treiber.CryptDisk().password || m_treiber.CryptDisk().password.empty()) {
        m_prompts.ShowText(texts::kIncorrectPassword);
        return;
    }
    if (m_cryptDisk.OpenCryptDisk())
        m_partition->setChecked(true);
}

void TVX98Main::CloseCryptDisk()
{
    if (m_partition->isChecked())
        m_partition->setChecked(false);
    m_cryptDisk.CloseCryptDisk();
}

// ---- administration, log, end ----------------------------------------------------------------

void TVX98Main::StartAdministration()
{
    if (WinError e = startProgram(m_machine, {"VXADMIN.EXE", {}, "", true}); e != WinError::Success)
        log::warning("cannot start the administration VXADMIN.EXE: " + describe(e));
}

// A failure is logged and the caller goes on. FormCloseQuery calls emptyAccessLog itself because
// there a failure must stop the orderly end.
void TVX98Main::EmptyAccessLog()
{
    const std::string path = accessLogPath(Session(m_machine).windowsFolder());
    if (!emptyAccessLog(m_machine.files(), path))
        log::warning("cannot empty the access log " + path);
}

bool TVX98Main::FormCloseQuery()
{
    try {
        CloseCryptDisk();
        RemoveTrayIcon();
        const std::string path = accessLogPath(Session(m_machine).windowsFolder());
        if (!emptyAccessLog(m_machine.files(), path))
            throw Error("cannot empty the access log " + path);
        // EndedProperly is written last, so an error in an earlier step leaves Status at Running
        // and the next start can tell the difference.
        if (!m_data.WriteRegValue(RegRoot::LocalMachine, product::kKey, product::kStatus,
                                  static_cast<std::int32_t>(product::GuardStatus::EndedProperly)))
            throw Error("cannot write the guard's Status");
    } catch (const std::exception& e) {
        log::error(std::string("the guard's end: ") + e.what());
        return false;
    }
    return true;
}

void TVX98Main::closeEvent(QCloseEvent* event)
{
    // A posted close request cannot end the guard while security is on; the session's end can.
    if (m_securityOn && !m_sessionEnding) {
        event->ignore();
        return;
    }
    // When the closing steps fail, the process ends at once with code 1, without destructors and
    // without the ended signal; otherwise finish announces the end.
    event->accept();
    if (!FormCloseQuery())
        std::_Exit(1);
    finish();
}

void TVX98Main::EndSession()
{
    m_sessionEnding = true;
    m_logViewer.Close();
    close();
}

// FormCreate also ends here for an unprotected session, before a timer was started; stopping an
// idle timer has no effect. The signal comes last, so receivers find the timers stopped and
// m_ended set.
void TVX98Main::finish()
{
    m_timer1.stop();
    m_timer2.stop();
    m_timer3.stop();
    m_animation.stop();
    m_ended = true;
    emit ended();
}

} // namespace vx
