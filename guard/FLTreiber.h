// TTreiber: the guard's data module for the FILELOCK driver. It builds the rule table for the
// logged-on user from the user's restriction profile, the machine's start-up entries, the program
// folders and the fixed system lines, sends it with the exempt processes, and switches protection
// and the access log on and off.
#pragma once

#include "core/AccessLog.h"
#include "core/DevIo.h"
#include "core/ProductSettings.h"
#include "platform/Machine.h"
#include "platform/PolicyKeys.h"
#include "platform/Session.h"
#include "platform/StartupKeys.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vx {

// The crypto disk as the guard loads it from the product settings at its start.
struct CryptDiskSettings {
    std::string password;                                    // "DiskPWD", deciphered
    std::string storedKey;                                   // "DiskLetter", as stored
    std::string containerFolder;                             // "DiskPfad", deciphered
    std::int32_t algorithm = product::kDefaultDiskAlgorithm; // "DiskAlgo"
};

class TTreiber {
public:
    // Runs DataModuleCreate. Nothing is sent to a driver until asked.
    explicit TTreiber(Machine& machine);
    ~TTreiber();
    TTreiber(const TTreiber&) = delete;
    TTreiber& operator=(const TTreiber&) = delete;

    // Fixes the Start Menu, Desktop and application-data folders of the session user, upper-cased,
    // and marks the crypto disk closed. Throws vx::Error only when the machine's registry cannot be opened.
    void DataModuleCreate();
    // Frees the rule list.
    void DataModuleDestroy();

    // Rebuilds the rule list for the session user; on the way writes the Explorer policy
    // "NoDrives" (below both roots, where the key exists), brings back the Control Panel entries
    // that the profile allows and tells the shell that the desktop's attributes changed. A line
    // that names no folder cannot travel in the table and is left out, with a log line. Throws
    // vx::Error for a registry error (the profile store's, or a failed "NoDrives" write); the list
    // then holds what was built up to there.
    void BuildRuleTable();
    // Sends the rule list (code 20), whole, in a buffer of its own size. False, and nothing sent,
    // for an empty list, a line that is no rule line, or a table larger than the driver takes
    // (kMaxRuleTableSize); false also when the driver does not take it.
    bool SendRuleTable();
    // Sends the exempt processes (code 80): the system's own, then the user's "Prozesse". Names
    // that would not fit in 2,049 bytes, and empty ones, are left out with a log line. Throws
    // vx::Error for a registry error; the driver's answer is not looked at.
    void SendProcessList();
    // Switches protection on (process list, table, access log, codes 55 and 50) or off (codes 40,
    // 55 and 50). A missing access log is made empty first, so that a machine's first session logs
    // too; one that can be neither found nor made stays off. True when the driver took both switch
    // codes and, when switching on, the rule table; true without sending anything when switching
    // on while the crypto disk reports a state other than 0. Throws as BuildRuleTable does.
    bool SetProtection(bool on);
    // The allow step of the log viewer for `path`: allowLoggedFile for `account`, then
    // BuildRuleTable and SendRuleTable. Throws as they do.
    AllowResult AllowLoggedFile(const std::string& account, const std::string& path);

    // The program folder ("Dir" of the product settings) and each parent folder down to (not
    // including) the drive root; empty when "Dir" is empty or missing.
    std::vector<std::string> ProgramFolderChain();
    // The rule text of a UNC path "\\SERVER\SHARE\A\B.EXE": "/A|B.EXE", and "/|/B.EXE" for a file
    // in the share's root.
    static std::string NetworkRulePath(std::string_view unc);

    const std::vector<std::string>& RuleList() const { return m_rules; }
    const Session& SysInf() const { return m_sysInf; }
    const std::string& StartMenuFolder() const { return m_startMenu; }
    const std::string& DesktopFolder() const { return m_desktop; }
    const std::string& AppDataFolder() const { return m_appData; }

    // True while the guard has the crypto disk open: the table then has no ".CRY" line.
    bool CryptDiskOpen() const { return m_cryptDiskOpen; }
    void SetCryptDiskOpen(bool open) { m_cryptDiskOpen = open; }
    CryptDiskSettings& CryptDisk() { return m_cryptDisk; }

private:
    Machine& m_machine;
    Session m_sysInf;
    DevIo m_devIo;
    std::string m_startMenu;
    std::string m_desktop;
    std::string m_appData;
    std::vector<std::string> m_rules;
    std::unordered_set<std::string> m_ruleSet; // the lines of m_rules, for adding a line once
    CryptDiskSettings m_cryptDisk;
    bool m_cryptDiskOpen = false;
    // While a table is built: the folders read so far, so that each is listed once per build.
    FolderListings* m_listings = nullptr;

    void clearRules();
    void addLine(std::string line);
    void addLineOnce(std::string line);
    bool fileExists(const std::string& path);
    // Tells the listings that `path` will be asked for (the folders that hold several of the files
    // a build asks for are listed once instead); the path parsed, for fileExists to take up, or
    // nothing where it cannot be parsed.
    std::optional<WinPath> expectParsed(const std::string& path);
    bool fileExists(const std::optional<WinPath>& parsed, const std::string& path);
    // What one build reads of the registry, read ahead in one snapshot; the registry is written
    // (the Control Panel entries brought back, "NoDrives") only after that.
    struct BuildReads;
    void readAhead(const std::string& user, BuildReads& reads);
    void addStartMenuLines(const std::string& user, BuildReads& reads);
    void addMenuFileLines(const std::string& user, BuildReads& reads);
    void addStartupLines(RegStatus read, const std::vector<NamedValue>& values, bool skipDefaultValue);
    std::uint32_t addLockedDriveLines(const std::string& user, BuildReads& reads);
    void addControlPanelLines(const std::string& user, BuildReads& reads);
    void addAllowedFileLines(const std::string& user, BuildReads& reads);
    void writeNoDrivesPolicy(std::uint32_t drives, const BuildReads& reads);
    bool sendSwitch(std::uint32_t code, std::uint32_t state);
    void switchAccessLogOn();
};

} // namespace vx
