#include "core/FrozenDrives.h"

#include "platform/Drives.h"
#include "platform/Error.h"
#include "platform/MountTable.h"
#include "platform/PrivilegeLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include <unistd.h>

namespace vx {
namespace {

constexpr const char* kSection = "freeze";

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string key(char letter, const char* suffix = "")
{
    return std::string(1, letter) + suffix;
}

std::vector<std::string> splitRetained(const std::string& list)
{
    std::vector<std::string> folders;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ';'))
        if (!item.empty())
            folders.push_back(item);
    return folders;
}

std::string windowsForm(const std::string& folder)
{
    std::string text = "\\" + folder;
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::uint64_t parseMiB(const std::string& text, const std::string& entry)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        throw Error("machine.ini [freeze] " + entry + " = " + text + ": not a size in MiB");
    return value;
}

DriveFreeze readEntry(const IniFile& config, char letter)
{
    DriveFreeze freeze;
    freeze.letter = letter;
    if (auto state = config.get(kSection, key(letter))) {
        auto parsed = parseFreezeState(*state);
        if (!parsed)
            throw Error("machine.ini [freeze] " + key(letter) + " = " + *state + ": not thawed, logoff or restart");
        freeze.state = *parsed;
    }
    for (const std::string& folder : splitRetained(config.get(kSection, key(letter, ".Retain"), ""))) {
        auto below = retainedFolderOf(letter, folder);
        if (!below)
            throw Error("machine.ini [freeze] " + key(letter, ".Retain") + ": " + folder + " is no folder of " +
                        key(letter, ":"));
        freeze.retained.push_back(*below);
    }
    if (auto upper = config.get(kSection, key(letter, ".Upper"))) {
        auto parsed = parseUpperPlace(*upper);
        if (!parsed)
            throw Error("machine.ini [freeze] " + key(letter, ".Upper") + " = " + *upper + ": not memory or disk");
        freeze.upper = *parsed;
    }
    if (auto size = config.get(kSection, key(letter, ".UpperSize")))
        freeze.upperMiB = parseMiB(*size, key(letter, ".UpperSize"));
    freeze.commitAsked = lower(config.get(kSection, key(letter, ".Commit"), "no")) == "yes";
    return freeze;
}

std::vector<char> fixedLetters(Machine& machine)
{
    std::vector<char> letters;
    const DriveTable table = DriveTable::fromConfig(machine.config(), machine.root());
    for (const Drive& drive : table.drives())
        if (drive.type == DriveType::Fixed && !drive.added)
            letters.push_back(drive.letter);
    return letters;
}

} // namespace

std::string freezeStateName(FreezeState state)
{
    switch (state) {
    case FreezeState::UntilLogOff:
        return "logoff";
    case FreezeState::UntilRestart:
        return "restart";
    case FreezeState::Thawed:
        break;
    }
    return "thawed";
}

std::optional<FreezeState> parseFreezeState(const std::string& name)
{
    for (FreezeState state : {FreezeState::Thawed, FreezeState::UntilLogOff, FreezeState::UntilRestart})
        if (lower(name) == freezeStateName(state))
            return state;
    return std::nullopt;
}

std::string upperPlaceName(UpperPlace place)
{
    return place == UpperPlace::Disk ? "disk" : "memory";
}

std::optional<UpperPlace> parseUpperPlace(const std::string& name)
{
    for (UpperPlace place : {UpperPlace::Memory, UpperPlace::Disk})
        if (lower(name) == upperPlaceName(place))
            return place;
    return std::nullopt;
}

std::optional<std::string> retainedFolderOf(char letter, const std::string& windowsFolder)
{
    std::string rest = windowsFolder;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (std::toupper(static_cast<unsigned char>(rest[0])) != std::toupper(static_cast<unsigned char>(letter)))
            return std::nullopt;
        rest.erase(0, 2);
    }
    std::replace(rest.begin(), rest.end(), '/', '\\');
    std::string folder;
    std::istringstream parts(rest);
    std::string part;
    while (std::getline(parts, part, '\\')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        folder += (folder.empty() ? "" : "/") + part;
    }
    if (folder.empty())
        return std::nullopt;
    return folder;
}

std::vector<DriveFreeze> readDriveFreezes(Machine& machine)
{
    std::vector<DriveFreeze> freezes;
    for (char letter : fixedLetters(machine))
        freezes.push_back(readEntry(machine.config(), letter));
    return freezes;
}

DriveFreeze readDriveFreeze(Machine& machine, char letter)
{
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const std::vector<char> letters = fixedLetters(machine);
    if (std::find(letters.begin(), letters.end(), letter) == letters.end())
        throw Error(key(letter, ":") + " is no fixed drive of the machine; only fixed drives can be frozen");
    return readEntry(machine.config(), letter);
}

void writeDriveFreeze(Machine& machine, const DriveFreeze& freeze)
{
    // An installed machine reads its machine.ini through a link to where the system keeps its
    // configuration: the file linked to is written, and the link stays.
    std::filesystem::path file = machine.configFile();
    if (std::filesystem::is_symlink(file))
        file = std::filesystem::canonical(file);
    IniFile config = IniFile::load(file);
    const char letter = freeze.letter;
    config.set(kSection, key(letter), freezeStateName(freeze.state));
    std::string retained;
    for (const std::string& folder : freeze.retained)
        retained += (retained.empty() ? "" : ";") + windowsForm(folder);
    config.set(kSection, key(letter, ".Retain"), retained);
    config.set(kSection, key(letter, ".Upper"), upperPlaceName(freeze.upper));
    config.set(kSection, key(letter, ".UpperSize"), std::to_string(freeze.upperMiB));
    config.set(kSection, key(letter, ".Commit"), freeze.commitAsked ? "yes" : "no");
    config.save(file, FileAccess::OwnerOnly);
    machine.reloadConfig();
    machine.writePublicConfig();
}

bool overlayRaised(Machine& machine, char letter)
{
    const std::string folder = (machine.root() / std::string(1, letter)).string();
    const auto mounts = readMountTable().value_or(std::vector<MountEntry>{});
    return std::any_of(mounts.begin(), mounts.end(),
                       [&](const MountEntry& m) { return m.mountPoint == folder && m.type == "overlay"; });
}

void askCommit(Machine& machine, char letter)
{
    DriveFreeze freeze = readDriveFreeze(machine, letter);
    if (!freeze.frozen())
        throw Error(key(freeze.letter, ":") + " is thawed: what is written there stays anyway");
    if (!overlayRaised(machine, freeze.letter))
        throw Error(key(freeze.letter, ":") + " holds no changes of a session (its overlay is down)");
    freeze.commitAsked = true;
    writeDriveFreeze(machine, freeze);
}

void requireFreezeAdministrator(Machine& machine)
{
    const PrivilegeLine line = PrivilegeLine::of(machine);
    if (line.sideOf(::geteuid()) != Side::Privileged)
        throw Error("refused: only the privileged side of the machine may see or change its frozen drives (" +
                    line.describe() + ")");
}

} // namespace vx
