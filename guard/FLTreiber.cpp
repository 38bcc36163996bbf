// The rule-table builder and the FILELOCK switches of the guard.
#include "guard/FLTreiber.h"

#include "core/AccessLog.h"
#include "core/ByteCursor.h"
#include "core/CryptDiskControl.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "core/ProfileStore.h"
#include "core/RegistryHelpers.h"
#include "core/RulePaths.h"
#include "guard/ControlPanelSwitch.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/ShellNotify.h"

namespace vx {
namespace {

using rules::extensionOf;
using rules::folderPart;
using rules::namePart;
using rules::ruleText;
namespace masks = rules::masks;

// The processes the driver lets through whatever the table says, before the user's own.
constexpr const char* kSystemProcesses[] = {"MPREXE",   "WININIT", "###",      "MSGSRV32", "KERNEL32",
                                            "AGENTSVR", "MSIEXEC", "SCANREGW", "VARNEX"};

// The folder field of a rule line: between the first and the second "|".
std::string_view folderField(std::string_view line)
{
    std::size_t first = line.find('|');
    std::size_t second = first == std::string_view::npos ? first : line.find('|', first + 1);
    if (second == std::string_view::npos)
        return line;
    return line.substr(first + 1, second - first - 1);
}

// A rule line from a mask and a place "FOLDER|PATTERN".
std::string placeRule(std::uint32_t mask, std::string_view place)
{
    std::size_t bar = place.find('|');
    if (bar == std::string_view::npos)
        return ruleText(mask, place, "");
    return ruleText(mask, place.substr(0, bar), place.substr(bar + 1));
}

// A start-up command's program name: cut three characters behind its first ".", which drops
// arguments that follow a name with a three-character extension.
std::string programName(std::string name)
{
    if (std::size_t dot = name.find('.'); dot != std::string::npos && name.size() > dot + 4)
        name.resize(dot + 4);
    return name;
}

// A locked drive's letter: the item upper-cased when it is one letter A to Z, else 0.
char driveLetter(const std::string& item)
{
    std::string letter = cp1252::toUpper(item);
    return letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z' ? letter[0] : '\0';
}

} // namespace

struct TTreiber::BuildReads {
    enum List { MenuFolder, MenuFiles, NoDrives, NoCpl, NoDefaultFiles };
    PrereadList lists[5] = {{kListMenuFolder}, {kListMenuFiles}, {kListNoDrives}, {kListNoCpl}, {kListNoDefaultFiles}};
    RegStatus runRead = RegStatus::Failed;
    RegStatus runOnceRead = RegStatus::Failed;
    std::vector<NamedValue> run, runOnce;
    RegStatus hiddenRead = RegStatus::Failed;
    std::vector<std::string> hidden;                                    // the hidden Control Panel name-space entries
    RegStatus noDrivesRead[2] = {RegStatus::Failed, RegStatus::Failed}; // below LocalMachine, CurrentUser
    RegValue noDrives[2];

    std::vector<std::string> take(Registry& registry, const std::string& user, List list)
    {
        return TakeProfileList(registry, user, lists[list], list == NoCpl);
    }
};

TTreiber::TTreiber(Machine& machine) : m_machine(machine), m_sysInf(machine), m_devIo(machine)
{
    DataModuleCreate();
}

TTreiber::~TTreiber()
{
    DataModuleDestroy();
}

void TTreiber::DataModuleCreate()
{
    m_startMenu = cp1252::toUpper(m_sysInf.specialFolder(SpecialFolder::StartMenu));
    m_desktop = cp1252::toUpper(m_sysInf.specialFolder(SpecialFolder::Desktop));
    m_appData = cp1252::toUpper(m_sysInf.specialFolder(SpecialFolder::AppData));
    m_cryptDiskOpen = false;
}

void TTreiber::DataModuleDestroy()
{
    clearRules();
}

void TTreiber::clearRules()
{
    m_rules.clear();
    m_ruleSet.clear();
}

void TTreiber::addLine(std::string line)
{
    // The packed table ends at the first empty folder, and the driver refuses a table that goes
    // on behind it; a line without a folder (or with a NUL) would cost the user the whole table.
    if (folderField(line).empty() || line.find('\0') != std::string::npos) {
        log::warning("rule line without a folder left out: " + line);
        return;
    }
    m_ruleSet.insert(line);
    m_rules.push_back(std::move(line));
}

void TTreiber::addLineOnce(std::string line)
{
    if (!m_ruleSet.contains(line))
        addLine(std::move(line));
}

bool TTreiber::fileExists(const std::string& path)
{
    // One resolution of the path instead of the two of exists() and isFolder(); while a table is
    // built, without making host paths that nobody reads.
    HostEntry entry;
    const FileSystem& files = m_machine.files();
    const WinError found = m_listings ? files.probe(path, entry, *m_listings) : files.hostPath(path, entry);
    return found == WinError::Success && entry.exists && !entry.folder;
}

std::optional<WinPath> TTreiber::expectParsed(const std::string& path)
{
    WinPath parsed;
    if (!m_listings || m_machine.files().parse(path, parsed) != WinError::Success)
        return std::nullopt;
    m_listings->expectName(parsed);
    return parsed;
}

bool TTreiber::fileExists(const std::optional<WinPath>& parsed, const std::string& path)
{
    if (!parsed || !m_listings)
        return fileExists(path);
    HostEntry entry;
    const WinError found = m_machine.files().probe(*parsed, entry, *m_listings);
    return found == WinError::Success && entry.exists && !entry.folder;
}

void TTreiber::BuildRuleTable()
{
    const std::string user = m_sysInf.userName();
    if (user.empty())
        throw Error("No user is logged on, so there is no profile to build the rule table from");
    clearRules();
    // The files do not change while the table is built; each folder is listed once.
    FolderListings listings;
    m_listings = &listings;
    struct Forget {
        FolderListings*& listings;
        ~Forget() { listings = nullptr; }
    } forget{m_listings};
    BuildReads reads;
    readAhead(user, reads);
    addStartMenuLines(user, reads);
    addMenuFileLines(user, reads);
    addStartupLines(reads.runRead, reads.run, true);
    addStartupLines(reads.runOnceRead, reads.runOnce, false);
    std::uint32_t drives = addLockedDriveLines(user, reads);
    addControlPanelLines(user, reads);
    addAllowedFileLines(user, reads);
    writeNoDrivesPolicy(drives, reads);
    for (const std::string& folder : ProgramFolderChain())
        addLine(rules::folderChainLine(folder));
    for (std::string& line : rules::fixedRuleLines(
             {m_sysInf.windowsFolder(), m_sysInf.systemFolder(), m_appData, m_desktop, m_machine.programFolder()}))
        addLine(std::move(line));
    SHChangeNotify(m_machine, ShellChange::Attributes, m_desktop);
    if (!m_cryptDiskOpen)
        addLine(rules::cryptContainerLine());
}

void TTreiber::readAhead(const std::string& user, BuildReads& reads)
{
    Registry& registry = m_machine.registry();
    bool readRest = false;
    auto rest = [&] {
        reads.runRead = registry.values(RegRoot::LocalMachine, kRunKey, reads.run);
        reads.runOnceRead = registry.values(RegRoot::LocalMachine, kRunOnceKey, reads.runOnce);
        reads.hiddenRead = registry.subkeyNames(RegRoot::LocalMachine, kControlPanelHidden, reads.hidden);
        const RegRoot roots[] = {RegRoot::LocalMachine, RegRoot::CurrentUser};
        for (int i = 0; i < 2; ++i)
            reads.noDrivesRead[i] =
                registry.readValue(roots[i], kExplorerPolicyKey, policy::kNoDrives, reads.noDrives[i]);
        readRest = true;
        return RegStatus::Ok;
    };
    PrereadProfileLists(registry, user, reads.lists, rest);
    // Where no snapshot could be taken, each is read on its own; the lists are read again where
    // they are used.
    if (!readRest)
        rest();
}

void TTreiber::addStartMenuLines(const std::string& user, BuildReads& reads)
{
    enum class Mode { None, All, Some };
    Mode mode = Mode::None;
    const std::vector<std::string> items = reads.take(m_machine.registry(), user, BuildReads::MenuFolder);
    // Each path is parsed once, for telling the listings it is coming and for asking for it.
    std::vector<std::optional<WinPath>> parsed(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (const std::string& item = items[i];
            !item.empty() && !item.ends_with('.') && item != "ALLE" && item != "KEINE")
            parsed[i] = expectParsed(m_startMenu + "\\" + item);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (item == "ALLE") {
            mode = Mode::All;
            continue;
        }
        if (item == "KEINE") {
            mode = Mode::None;
            continue;
        }
        if (item.empty())
            continue;
        mode = Mode::Some;
        const std::string path = m_startMenu + "\\" + item;
        const std::string name = namePart(path);
        if (name.ends_with('.')) {
            const std::string folder = path.substr(0, path.size() - 1);
            addLineOnce(ruleText(masks::kKept, folderPart(folder), namePart(folder) + "."));
        } else if (fileExists(parsed[i], path)) {
            addLineOnce(ruleText(masks::kKept, folderPart(path), name));
        } else {
            addLineOnce(ruleText(masks::kKeptTree, folderPart(path) + "\\" + name, "*.*"));
        }
    }
    addLineOnce(ruleText(mode == Mode::All ? masks::kKeptTree : masks::kHiddenTree, m_startMenu, "*.*"));
}

void TTreiber::addMenuFileLines(const std::string& user, BuildReads& reads)
{
    const std::vector<std::string> files = reads.take(m_machine.registry(), user, BuildReads::MenuFiles);
    std::vector<std::optional<WinPath>> parsed(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].empty())
            parsed[i] = expectParsed(files[i]);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (file.empty() || !fileExists(parsed[i], file))
            continue;
        if (file.starts_with("\\\\"))
            addLineOnce(placeRule(masks::kKeptProgram, NetworkRulePath(file)));
        else
            addLineOnce(ruleText(masks::kKeptProgram, folderPart(file), namePart(file)));
    }
}

void TTreiber::addStartupLines(RegStatus read, const std::vector<NamedValue>& values, bool skipDefaultValue)
{
    if (read != RegStatus::Ok)
        return;
    const std::string windows = cp1252::toUpper(m_sysInf.windowsFolder());
    const std::string system = cp1252::toUpper(m_sysInf.systemFolder());
    for (const auto& [valueName, value] : values) {
        if (skipDefaultValue && valueName.empty())
            continue;
        const std::string command = cp1252::toUpper(value.asText().value_or(""));
        const std::string name = programName(namePart(command));
        const std::string folder = folderPart(command);
        if (!folder.empty()) {
            addLine(ruleText(masks::kKeptProgram, folder, name));
            continue;
        }
        if (fileExists(windows + "\\" + name))
            addLine(ruleText(masks::kKeptProgram, windows, name));
        if (fileExists(system + "\\" + name))
            addLine(ruleText(masks::kKeptProgram, system, name));
    }
}

std::uint32_t TTreiber::addLockedDriveLines(const std::string& user, BuildReads& reads)
{
    const std::string windowsDrive = cp1252::toUpper(m_sysInf.windowsFolder()).substr(0, 1);
    std::uint32_t drives = 0;
    for (const std::string& item : reads.take(m_machine.registry(), user, BuildReads::NoDrives)) {
        char letter = driveLetter(item);
        if (letter == '\0') {
            log::warning("locked drive \"" + item + "\" of " + user + " is no drive letter; left out");
            continue;
        }
        if (std::string(1, letter) != windowsDrive)
            addLine(ruleText(masks::kClosed, std::string(1, letter) + ":", "*.*"));
        drives |= 1u << (letter - 'A');
    }
    return drives;
}

void TTreiber::addControlPanelLines(const std::string& user, BuildReads& reads)
{
    Registry& registry = m_machine.registry();
    const std::string system = m_sysInf.systemFolder();
    // The hidden name-space entries are read once; only those are moved back. Asking for each
    // entry of the profile would take a registry transaction per entry, mostly for nothing.
    const RegStatus read = reads.hiddenRead;
    std::unordered_set<std::string> hiddenNames;
    for (const std::string& name : reads.hidden)
        hiddenNames.insert(cp1252::toUpper(name));
    // Where the list could not be read, every entry is tried as before.
    const bool hiddenKnown = read == RegStatus::Ok || read == RegStatus::NotFound;
    for (const std::string& item : reads.take(registry, user, BuildReads::NoCpl)) {
        if (item.find(".CPL") != std::string::npos)
            addLine(ruleText(masks::kKeptProgram, system, item));
        else if (!hiddenKnown || hiddenNames.contains(cp1252::toUpper(item)))
            SwitchControlPanel(registry, ControlPanelMode::RestoreOne, item);
    }
}

void TTreiber::addAllowedFileLines(const std::string& user, BuildReads& reads)
{
    for (const std::string& file : reads.take(m_machine.registry(), user, BuildReads::NoDefaultFiles)) {
        std::string place;
        std::string extension;
        if (file.starts_with("\\\\")) {
            place = NetworkRulePath(file);
            extension = extensionOf(namePart(place));
        } else {
            place = folderPart(file) + "|" + namePart(file);
            extension = extensionOf(namePart(file));
        }
        bool program = extension == ".EXE" || extension == ".COM" || extension == ".BAT";
        addLineOnce(placeRule(program ? masks::kKept : masks::kAllowed, place));
    }
}

void TTreiber::writeNoDrivesPolicy(std::uint32_t drives, const BuildReads& reads)
{
    Registry& registry = m_machine.registry();
    const RegValue mask = RegValue::dword(drives);
    for (int i = 0; RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        // A value that holds the mask already is left alone: every rebuild would write it again.
        // Read first (ahead): where it is, so is the key, and a rebuild asks nothing more.
        const RegStatus read = reads.noDrivesRead[i];
        const RegValue& stored = reads.noDrives[i++];
        if (read == RegStatus::Ok && stored == mask)
            continue;
        // The key is not created: where Explorer keeps no policies, there is nothing to tell it.
        if (read != RegStatus::Ok && !registry.keyExists(root, kExplorerPolicyKey)) {
            log::info("no Explorer policy key below " + rootName(root) + "; NoDrives not written there");
            continue;
        }
        if (registry.writeValue(root, kExplorerPolicyKey, policy::kNoDrives, mask) != RegStatus::Ok)
            throw Error("Failed to set data for 'NoDrives'");
    }
}

std::vector<std::string> TTreiber::ProgramFolderChain()
{
    RegData dir;
    ReadRegValue(m_machine.registry(), MissingKey::Create, RegRoot::LocalMachine, kProductKey, product::kDir, dir);
    std::vector<std::string> chain;
    const std::string* text = std::get_if<std::string>(&dir);
    std::string folder = text ? *text : std::string();
    while (folder.size() > 3) {
        chain.push_back(folder);
        std::string parent = folderPart(folder);
        // A folder part that does not shrink ("C:\\\\") would go round for ever.
        if (parent.size() >= folder.size())
            break;
        folder = std::move(parent);
    }
    return chain;
}

std::string TTreiber::NetworkRulePath(std::string_view unc)
{
    std::string_view rest = unc.substr(std::min<std::size_t>(2, unc.size()));
    for (int part = 0; part < 2; ++part)
        if (std::size_t slash = rest.find('\\'); slash != std::string_view::npos)
            rest.remove_prefix(slash + 1);
    if (rest.find('\\') != std::string_view::npos)
        return "/" + folderPart(rest) + "|" + namePart(rest);
    return "/|/" + std::string(rest);
}

bool TTreiber::SendRuleTable()
{
    if (m_rules.empty())
        return false;
    std::vector<RuleLine> lines;
    lines.reserve(m_rules.size());
    for (const std::string& text : m_rules) {
        RuleLine line;
        if (!parseRuleLine(text, line)) {
            log::warning("rule table not sent: no rule line: " + text);
            return false;
        }
        lines.push_back(std::move(line));
    }
    // addLine keeps out the lines the packed form cannot carry, so this holds; checked all the same
    // because a table the driver would misread must never go out.
    std::string packed;
    if (!packRuleTable(lines, packed)) {
        log::error("rule table not sent: it cannot be packed");
        return false;
    }
    // The table goes whole, in a buffer of its own size. Cutting it would drop the broad
    // refusals at its end; better none than that.
    if (packed.size() > kMaxRuleTableSize) {
        log::error("rule table not sent: " + std::to_string(m_rules.size()) + " lines take " +
                   std::to_string(packed.size()) + " bytes, more than the driver's " +
                   std::to_string(kMaxRuleTableSize));
        return false;
    }
    return m_devIo.FileLockCommand(filelock::kSetRuleTable, packed.data(), static_cast<std::uint32_t>(packed.size()));
}

void TTreiber::SendProcessList()
{
    std::vector<std::string> names(std::begin(kSystemProcesses), std::end(kSystemProcesses));
    std::size_t size = 1;
    for (const std::string& name : names)
        size += name.size() + 1;
    const std::string user = m_sysInf.userName();
    const std::vector<std::string> own =
        user.empty() ? std::vector<std::string>() : ReadProfileList(m_machine.registry(), user, kListProcesses);
    for (const std::string& name : own) {
        if (name.empty() || name.find('\0') != std::string::npos)
            continue;
        if (size + name.size() + 1 > kProcessListBufferSize) {
            log::warning("exempt process " + name + " left out: the list is full");
            continue;
        }
        size += name.size() + 1;
        names.push_back(name);
    }
    std::string packed;
    packProcessList(names, packed);
    m_devIo.FileLockCommand(filelock::kSetProcessList, packed.data(), static_cast<std::uint32_t>(packed.size()));
}

bool TTreiber::sendSwitch(std::uint32_t code, std::uint32_t state)
{
    std::string packed = packSwitch(state != 0);
    return m_devIo.FileLockCommand(code, packed.data(), static_cast<std::uint32_t>(packed.size()));
}

AllowResult TTreiber::AllowLoggedFile(const std::string& account, const std::string& path)
{
    return allowLoggedFile(m_machine.registry(), account, path, [this] {
        BuildRuleTable();
        return SendRuleTable();
    });
}

void TTreiber::switchAccessLogOn()
{
    // The driver is given the path upper-cased and finds the file by its name in any case; the
    // file must be there for that, or the driver would make one of the upper-cased name. The
    // guard makes it, as it empties it at other times: under its own name, in the drive's root.
    const std::string logFile = accessLogPath(m_sysInf.windowsFolder());
    if (!fileExists(logFile) && !emptyAccessLog(m_machine.files(), logFile)) {
        log::warning("the access log " + logFile + " can be neither found nor made; it stays off");
        return;
    }
    std::string path = packLogPath(cp1252::toUpper(logFile));
    m_devIo.FileLockCommand(filelock::kSetLogPath, path.data(), static_cast<std::uint32_t>(path.size()));
    sendSwitch(filelock::kSetLogSwitch, 1);
}

bool TTreiber::SetProtection(bool on)
{
    std::uint32_t state = 0;
    char answer[4] = {};
    if (m_devIo.CryptDiskQuery(cryptdisk::kBusy, answer, sizeof answer) > 0)
        ByteCursor(std::string_view(answer, sizeof answer)).read32(state);
    bool tableSent = true;
    if (on) {
        if (state != 0)
            return true;
        clearRules();
        SendProcessList();
        BuildRuleTable();
        tableSent = SendRuleTable();
        state = 1;
        switchAccessLogOn();
    } else {
        state = 0;
        sendSwitch(filelock::kSetLogSwitch, state);
    }
    bool switched = sendSwitch(filelock::kAnnounceProtection, state) && sendSwitch(filelock::kSetProtection, state);
    return switched && tableSent;
}

} // namespace vx
