// Locking and unlocking the boot files on the machine's Windows drive.
#include "core/BootLock.h"

#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/Session.h"

#include <algorithm>

namespace vx {
namespace {

constexpr const char* kLoopLabel = ":VX98";
constexpr const char* kLoopEcho = "@ECHO OFF";
constexpr const char* kLoopJump = "goto VX98";
constexpr std::uint32_t kProtection = dosattr::Hidden | dosattr::ReadOnly;

// The three files and the lines that depend on where Windows lives.
struct BootFiles {
    std::string msdosSys;
    std::string autoexecBat;
    std::string configSys;
    std::string windowsStart; // W + "\Win"
    std::string deviceLine;   // "DEVICE=" + S + "\VX98.sys"
    bool windowsNt4 = false;
};

BootFiles bootFiles(Machine& machine)
{
    Session session(machine);
    const std::string root = session.windowsFolder().substr(0, 3);
    return {root + "msdos.sys",
            root + "autoexec.bat",
            root + "config.sys",
            session.windowsFolder() + "\\Win",
            "DEVICE=" + session.systemFolder() + "\\VX98.sys",
            session.isWindowsNt4()};
}

void check(WinError e, const char* what, const std::string& path)
{
    if (e != WinError::Success)
        throw Error(std::string(what) + " \"" + path + "\": " + describe(e));
}

// Sets or clears hidden and read-only on top of the attributes the file has.
void protect(FileSystem& files, const std::string& path, bool on)
{
    std::uint32_t attributes = 0;
    check(files.getAttributes(path, attributes), "Cannot open file", path);
    attributes = on ? attributes | kProtection : attributes & ~kProtection;
    check(files.setAttributes(path, attributes & dosattr::Stored), "Cannot change the attributes of", path);
}

// Clears hidden and read-only and reads the lines.
std::vector<std::string> openBootFile(FileSystem& files, const std::string& path)
{
    protect(files, path, false);
    std::vector<std::string> lines;
    check(files.readLines(path, lines), "Cannot open file", path);
    return lines;
}

void saveBootFile(FileSystem& files, const std::string& path, const std::vector<std::string>& lines)
{
    check(files.writeLines(path, lines), "Cannot create file", path);
}

void ensureFile(FileSystem& files, const std::string& path)
{
    if (!files.exists(path))
        check(files.createFile(path, true), "Cannot create file", path);
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return cp1252::equalsIgnoreCase(line, wanted); });
}

void eraseLines(std::vector<std::string>& lines, const std::string& unwanted)
{
    std::erase_if(lines, [&](const std::string& line) { return cp1252::equalsIgnoreCase(line, unwanted); });
}

void setMsdosOptions(FileSystem& files, const BootFiles& boot, const char* value)
{
    if (!files.exists(boot.msdosSys))
        return;
    std::vector<std::string> lines = openBootFile(files, boot.msdosSys);
    SetMsdosOption(lines, "BootKeys", value);
    SetMsdosOption(lines, "BootGUI", value);
    if (!boot.windowsNt4)
        SetMsdosOption(lines, "AutoScan", value);
    saveBootFile(files, boot.msdosSys, lines);
    protect(files, boot.msdosSys, true);
}

bool msdosLocked(const std::vector<std::string>& lines, bool windowsNt4)
{
    auto has = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    return has("BootKeys=0") && has("BootGUI=0") && (windowsNt4 || has("AutoScan=0"));
}

} // namespace

void SetMsdosOption(std::vector<std::string>& lines, const std::string& name, const std::string& value)
{
    const std::string key = name + "=";
    bool found = false;
    for (std::string& line : lines) {
        if (line.find(key) != std::string::npos) {
            line = key + value;
            found = true;
        }
    }
    if (!found)
        lines.push_back(key + value);
}

void LockAutoexecLines(std::vector<std::string>& lines, const std::string& windowsStart)
{
    // Every keyboard-layout line goes to the end in its order; keeping only one would lose the rest.
    std::vector<std::string> keyboard;
    std::erase_if(lines, [&](const std::string& line) {
        if (line.find("keyb") == std::string::npos)
            return false;
        keyboard.push_back(line);
        return true;
    });
    lines.insert(lines.end(), keyboard.begin(), keyboard.end());
    if (!hasLine(lines, windowsStart) && !hasLine(lines, "win"))
        lines.push_back(windowsStart);
    if (std::find(lines.begin(), lines.end(), kLoopLabel) == lines.end())
        lines.insert(lines.end(), {kLoopEcho, kLoopLabel, kLoopJump});
}

void UnlockAutoexecLines(std::vector<std::string>& lines, const std::string& windowsStart)
{
    eraseLines(lines, windowsStart);
    std::vector<std::string> kept;
    for (std::string& line : lines) {
        if (!cp1252::equalsIgnoreCase(line, kLoopLabel)) {
            kept.push_back(std::move(line));
            continue;
        }
        // Only the "@ECHO OFF" the lock wrote goes with the label; another line is the user's.
        if (!kept.empty() && cp1252::equalsIgnoreCase(kept.back(), kLoopEcho))
            kept.pop_back();
    }
    eraseLines(kept, kLoopJump);
    lines = std::move(kept);
}

void LockBoot(Machine& machine)
{
    FileSystem& files = machine.files();
    const BootFiles boot = bootFiles(machine);
    setMsdosOptions(files, boot, "0");

    ensureFile(files, boot.autoexecBat);
    std::vector<std::string> autoexec = openBootFile(files, boot.autoexecBat);
    LockAutoexecLines(autoexec, boot.windowsStart);
    saveBootFile(files, boot.autoexecBat, autoexec);
    protect(files, boot.autoexecBat, true);

    ensureFile(files, boot.configSys);
    std::vector<std::string> config = openBootFile(files, boot.configSys);
    if (!hasLine(config, boot.deviceLine))
        config.push_back(boot.deviceLine);
    saveBootFile(files, boot.configSys, config);
    protect(files, boot.configSys, true);
}

void UnlockBoot(Machine& machine)
{
    FileSystem& files = machine.files();
    const BootFiles boot = bootFiles(machine);
    setMsdosOptions(files, boot, "1");

    if (files.exists(boot.autoexecBat)) {
        std::vector<std::string> autoexec = openBootFile(files, boot.autoexecBat);
        if (!autoexec.empty()) {
            UnlockAutoexecLines(autoexec, boot.windowsStart);
            saveBootFile(files, boot.autoexecBat, autoexec);
        }
    }
    if (files.exists(boot.configSys)) {
        std::vector<std::string> config = openBootFile(files, boot.configSys);
        if (!config.empty()) {
            eraseLines(config, boot.deviceLine);
            saveBootFile(files, boot.configSys, config);
        }
    }
}

BootLockState ReadBootLockState(Machine& machine)
{
    FileSystem& files = machine.files();
    const BootFiles boot = bootFiles(machine);
    auto read = [&](const std::string& path, std::vector<std::string>& lines) {
        BootFileState state;
        state.path = path;
        state.exists = files.exists(path);
        if (state.exists) {
            check(files.getAttributes(path, state.attributes), "Cannot open file", path);
            check(files.readLines(path, lines), "Cannot open file", path);
        }
        return state;
    };
    BootLockState state;
    std::vector<std::string> lines;
    state.msdosSys = read(boot.msdosSys, lines);
    state.msdosSys.locked = state.msdosSys.exists && msdosLocked(lines, boot.windowsNt4);
    lines.clear();
    state.autoexecBat = read(boot.autoexecBat, lines);
    state.autoexecBat.locked = (hasLine(lines, boot.windowsStart) || hasLine(lines, "win")) &&
                               std::find(lines.begin(), lines.end(), kLoopLabel) != lines.end();
    lines.clear();
    state.configSys = read(boot.configSys, lines);
    state.configSys.locked = hasLine(lines, boot.deviceLine);
    return state;
}

} // namespace vx
