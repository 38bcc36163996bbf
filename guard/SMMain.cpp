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
#include "logviewer/LF.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/ShellNotify.h"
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

// ShowBox kinds.
constexpr int kPromptCryptDisk = 3;
constexpr int kPromptSecurityOff = 4;
constexpr int kPromptScanMode = 5;
constexpr int kPromptLogFile = 6;

constexpr const char* kSecurityOffMutex = "WardvaleKennwort";
constexpr const char* kScanModeMutex = "WardvaleScanDisk";
constexpr const char* kLogFileMutex = "WardvaleLogFile";
constexpr const char* kPartitionMutex = "WardvalePartition";

constexpr const char* kAdministrationClass = "TWardvaleForm";
constexpr const char* kDesktopClass = "Progman";
constexpr const char* kIconViewClass = "SHELLDLL_DefView";
constexpr const char* kInstallationRunOnce = "Varnex";
constexpr int kAnimationSteps = 21;

// CRYPTDSK's codes.
constexpr std::uint32_t kOpenContainer = 20;
constexpr std::uint32_t kCloseDisk = 30;
constexpr std::uint32_t kOpenDiskList = 40;
constexpr std::size_t kDiskRecordBaseLength = 92;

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
      m_language(parts.language), m_timing(parts.timing), m_policy(parts.machine, parts.treiber, *this, parts.language)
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

void TVX98Main::showText(lang::TextId text)
{
    uiHost().messageBox({Owner(), lang::text(text, m_language), "Varnex", MessageButtons::Ok});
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
        showText(texts::kDataReadError);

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
    CryptDiskSettings& disk = m_treiber.CryptDisk();
    try {
        RegData path = std::string(), password = std::string(), key = std::string();
        RegData algorithm = std::int32_t{product::kDefaultDiskAlgorithm};
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskPath, path);
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskPassword, password);
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskLetter, key);
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskAlgorithm, algorithm);
        disk.containerFolder = m_data.DecryptText(std::get<std::string>(path));
        disk.password = m_data.DecryptText(std::get<std::string>(password));
        disk.storedKey = std::get<std::string>(key);
        disk.algorithm = std::get<std::int32_t>(algorithm);
    } catch (const std::exception& e) {
        // An error in the crypto-disk settings is passed over: the disk stays unavailable.
        log::warning(std::string("crypto-disk settings: ") + e.what());
    }
    m_partition->setEnabled(!disk.containerFolder.empty());

    const std::string user = Session(m_machine).userName();
    try {
        if (registry.createKey(RegRoot::LocalMachine, profileKey(user)) != RegStatus::Ok)
            return false;

        m_adminPassword = m_data.Settings().InitialAdminPassword;
        TUserRecord record;
        if (m_data.FindUser(kAdministratorName, record) >= 0)
            m_adminPassword = record.Password;
        else
            showText(texts::kPasswordChanged);

        const int index = m_data.FindUser(user, record);
        if (index >= 0) {
            m_protectThisSession = record.SecureAtLogon != 0;
            if (!m_protectThisSession) {
                record.SecureAtLogon = 1;
                try {
                    m_data.StoreUser(record, index);
                } catch (const std::exception& e) {
                    // The flag stays 0: every later logon would be unprotected. This one is protected.
                    m_protectThisSession = true;
                    showErrorBox(e.what());
                }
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
    m_trayAdded = m_tray.Add(trayImage(TrayPicture::Image1), "Varnex");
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
    if (!m_securityOn)
        SetTrayPicture(TrayPicture::Image3);
    if (m_scanModeAtStart)
        SetTrayPicture(TrayPicture::Image4);
    m_timer2.start();
}

void TVX98Main::SetTrayPicture(TrayPicture picture)
{
    m_picture = picture;
    if (m_trayAdded)
        m_tray.SetIcon(trayImage(picture));
}

void TVX98Main::RemoveTrayIcon()
{
    m_tray.Remove();
    m_trayAdded = false;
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
    if (!WindowService::windowVisible(kDesktopClass))
        return;
    m_desktopIconView = WindowService::findChildWindow(kDesktopClass, kIconViewClass);
    if (m_profile.icons && m_desktopIconView)
        ShowDesktopIconView(false);
}

void TVX98Main::TrayCallback(TrayMouse message)
{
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

bool TVX98Main::askPassword(const char* mutexName, int kind, std::string& typed, bool* choice)
{
    NamedMutex prompt(m_machine.runFolder(), mutexName);
    if (!prompt.owned())
        return false;
    ShowBoxCall call;
    call.kind = kind;
    if (!CallShowBox(m_machine, call))
        return false;
    typed = call.typedPassword();
    if (choice)
        *choice = call.choice != 0;
    return true;
}

bool TVX98Main::askAdminPassword(const char* mutexName, int kind, bool* choice)
{
    std::string typed;
    if (!askPassword(mutexName, kind, typed, choice))
        return false;
    if (typed == m_adminPassword)
        return true;
    showText(texts::kIncorrectPassword);
    return false;
}

void TVX98Main::Sicherheitdeaktivieren1Click()
{
    bool startAdministration = false;
    if (!askAdminPassword(kSecurityOffMutex, kPromptSecurityOff, &startAdministration))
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
        if (!askAdminPassword(kScanModeMutex, kPromptScanMode))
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

void TVX98Main::rebuildAndSend()
{
    m_treiber.BuildRuleTable();
    m_treiber.SendRuleTable();
}

void TVX98Main::DateiOKClick()
{
    if (!m_scanMode->isChecked() && !askAdminPassword(kLogFileMutex, kPromptLogFile))
        return;
    const std::string logPath = accessLogPath(Session(m_machine).windowsFolder());
    if (!m_machine.files().exists(logPath) || m_logViewer)
        return;
    auto* viewer = new TLogfile(ProgramKind::Guard, m_machine.files(), m_language, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->SetLogPath(logPath);
    const std::string user = Session(m_machine).userName();
    viewer->SetAllowHandler([this, user](const std::string& path) {
        return allowLoggedFile(m_machine.registry(), user, path, [this] {
            m_treiber.BuildRuleTable();
            return m_treiber.SendRuleTable();
        });
    });
    m_logViewer = viewer;
    viewer->exec();
}

AllowResult TVX98Main::AllowLogLine(std::size_t number, std::string& path)
{
    AccessLogReadOptions options;
    options.dropShortcutLines = true;
    const AccessLogView view =
        readAccessLog(m_machine.files(), accessLogPath(Session(m_machine).windowsFolder()), options);
    if (number < 1 || number > view.lines.size())
        return AllowResult::NotAllowable;
    const AccessLogEntry entry = splitAccessLogLine(view.lines[number - 1]);
    path = entry.path;
    if (entry.program.empty())
        return AllowResult::NotAllowable;
    return allowLoggedFile(m_machine.registry(), Session(m_machine).userName(), entry.path, [this] {
        m_treiber.BuildRuleTable();
        return m_treiber.SendRuleTable();
    });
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
    if (!askPassword(kPartitionMutex, kPromptCryptDisk, typed))
        return;
    if (typed != m_treiber.CryptDisk().password || m_treiber.CryptDisk().password.empty()) {
        showText(texts::kIncorrectPassword);
        return;
    }
    if (OpenCryptDisk())
        m_partition->setChecked(true);
}

char TVX98Main::HighestFreeDriveLetter()
{
    const std::uint32_t used = m_machine.files().logicalDrives();
    for (char letter = 'Z'; letter >= 'A'; --letter)
        if (!(used & (1u << (letter - 'A'))))
            return letter;
    return 0;
}

bool TVX98Main::OpenCryptDisk()
{
    const CryptDiskSettings& disk = m_treiber.CryptDisk();
    if (disk.containerFolder.empty())
        return false;
    std::string key;
    try {
        key = m_data.DecryptText(disk.storedKey, disk.password);
    } catch (const std::exception& e) {
        log::warning(std::string("the crypto disk's key does not read: ") + e.what());
    }
    const std::string container =
        disk.containerFolder + (disk.containerFolder.size() == 3 ? "" : "\\") + std::string("Varnex.cry");
    const char letter = HighestFreeDriveLetter();
    if (letter == 0 || !m_machine.files().exists(container))
        return false;
    TCryptDiskRecord record;
    record.driveIndex = static_cast<std::uint16_t>(letter - 'A');
    record.algorithm = static_cast<std::uint8_t>(disk.algorithm == 0 || disk.algorithm == 1 ? disk.algorithm : 2);
    record.keyLength = static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), 63));
    record.key = key;
    record.path = container;
    std::string packed;
    if (!packCryptDiskRecord(record, packed) ||
        !DevIo(m_machine).CryptDiskCommand(kOpenContainer, packed.data(), static_cast<std::uint32_t>(packed.size()))) {
        showText(texts::kDriveNotOpened);
        return false;
    }
    const std::string root = std::string(1, letter) + ":\\";
    SHChangeNotify(m_machine, ShellChange::DriveAdded, root);
    showText(texts::kDriveOpened);
    m_treiber.SetCryptDiskOpen(true);
    RemoveLockedDrive(m_machine.registry(), Session(m_machine).userName(), std::string(1, letter));
    rebuildAndSend();
    BroadcastSettingChange();
    return true;
}

void TVX98Main::FlushDrive(int index)
{
    const std::string root = std::string(1, static_cast<char>('A' + index)) + ":\\";
    // Nothing to flush when the drive is not there.
    m_machine.files().flushDrive(root);
}

void TVX98Main::CloseCryptDisk()
{
    if (m_partition->isChecked())
        m_partition->setChecked(false);
    std::string list(kOpenDiskListSize, '\0');
    if (DevIo(m_machine).CryptDiskQuery(kOpenDiskList, list.data(), static_cast<std::uint32_t>(list.size())) < 0)
        return;
    std::vector<OpenDisk> disks;
    ParseError fault;
    if (!unpackOpenDiskList(list, disks, fault) || disks.empty() || disks.front().name.empty())
        return;
    const char letter = cp1252::toUpper(disks.front().name.front());
    if (letter < 'A' || letter > 'Z')
        return;
    FlushDrive(letter - 'A');
    const std::uint16_t code = static_cast<std::uint8_t>(letter);
    const char input[2] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
    if (!DevIo(m_machine).CryptDiskCommand(kCloseDisk, input, sizeof input))
        return;
    m_treiber.SetCryptDiskOpen(false);
    rebuildAndSend();
    SHChangeNotify(m_machine, ShellChange::DriveRemoved, std::string(1, letter) + ":\\");
}

// ---- administration, log, end ----------------------------------------------------------------

void TVX98Main::StartAdministration()
{
    if (WinError e = startProgram(m_machine, {"VXADMIN.EXE", {}, "", true}); e != WinError::Success)
        log::warning("cannot start the administration VXADMIN.EXE: " + describe(e));
}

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
    event->accept();
    if (!FormCloseQuery())
        std::_Exit(1);
    finish();
}

void TVX98Main::EndSession()
{
    m_sessionEnding = true;
    if (m_logViewer)
        m_logViewer->close();
    close();
}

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
