// What each side may do with the registry, case by case.
#include "outside/registry/RegistryRules.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// One entry for each question RegistryRules answers. The Key entries ask about a single key, the
// Tree entries about a key with everything below it, as copying and deleting need.
enum class Access { ReadKey, ReadValue, ReadTree, WriteKey, WriteTree };

// One row of the table: a question and the answer expected. Rows that do not ask for ReadValue
// leave value empty, and decide ignores it there.
struct Case {
    Side side;
    Access access;
    RegRoot root;
    const char* path;
    const char* value; // ReadValue's name
    bool allowed;
};

constexpr RegRoot HKLM = RegRoot::LocalMachine;
constexpr RegRoot HKU = RegRoot::Users;
constexpr RegRoot HKCU = RegRoot::CurrentUser;
// One-letter sides and the short root names above keep each row of the table on a line or two.
constexpr Side S = Side::Session;
constexpr Side P = Side::Privileged;

// Spelled in mixed case, while the policies path below starts in capitals. The rules must match
// either spelling, and some rows change the case again.
constexpr const char* kProduct = "Software\\Morvell\\Varnex";
constexpr const char* kExplorerPolicies = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// Puts a row to the matching method of RegistryRules. Root and path go in as written,
// HKEY_CURRENT_USER included, so the rules have to resolve the session's hive themselves here,
// without the service's resolving step before them.
bool decide(const RegistryRules& rules, const Case& c)
{
    switch (c.access) {
    case Access::ReadKey:
        return rules.mayReadKey(c.side, c.root, c.path);
    case Access::ReadValue:
        return rules.mayReadValue(c.side, c.root, c.path, c.value);
    case Access::ReadTree:
        return rules.mayReadTree(c.side, c.root, c.path);
    case Access::WriteKey:
        return rules.mayWriteKey(c.side, c.root, c.path);
    case Access::WriteTree:
        return rules.mayWriteTree(c.side, c.root, c.path);
    }
    return false;
}

// All rows share one set of rules, built for a session whose hive is Pupil and whose switch files
// guard one key. The hive is given as "Pupil" while rows say PUPIL or pupil, so hive names must
// match in any case.
TEST(RegistryRules, EachSideMayDoWhatItsPlaceAllows)
{
    // The session's hive is PUPIL; its Lock.reg writes HKCU\Software\Lab\Locked.
    const RegistryRules rules("Pupil", {"Software\\Lab\\Locked"});
    // Many rows come in pairs that mark where a rule ends. Policies is closed to writing but
    // Policies2 is open, so names are matched as whole path components and not as prefixes.
    // DiskPWD is hidden in the product key but readable in its subkey Sub, so the secret belongs
    // to that one key. Software\Lab may be written as a key but not as a tree, because the guarded
    // Locked lies below it. When a rule changes, add both the row it closes and the nearest row it
    // must leave open.
    const Case cases[] = {
        // The privileged side may do everything, secrets and other hives included.
        {P, Access::ReadValue, HKLM, kProduct, "DiskPWD", true},
        {P, Access::ReadTree, HKLM, "", "", true},
        {P, Access::WriteKey, HKLM, kExplorerPolicies, "", true},
        {P, Access::WriteTree, HKU, "TEACHER", "", true},
        {P, Access::WriteKey, HKCU, kExplorerPolicies, "", true},
        // HKLM: the policies and the product settings but the crypto disk's, in any case.
        {S, Access::ReadValue, HKLM, kExplorerPolicies, "NoDrives", true},
        {S, Access::ReadValue, HKLM, kProduct, "Dir", true},
        {S, Access::ReadValue, HKLM, kProduct, "Status", true},
        {S, Access::ReadValue, HKLM, kProduct, "DiskPWD", false},
        {S, Access::ReadValue, HKLM, "software\\MORVELL\\varnex\\", "diskpwd", false},
        {S, Access::ReadValue, HKLM, kProduct, "DiskLetter", false},
        {S, Access::ReadValue, HKLM, kProduct, "DiskPfad", false},
        {S, Access::ReadValue, HKLM, kProduct, "DiskLabel", false},
        {S, Access::ReadValue, HKLM, kProduct, "DiskSize", false},
        {S, Access::ReadValue, HKLM, kProduct, "DiskAlgo", false},
        {S, Access::ReadKey, HKLM, kProduct, "", true},
        {S, Access::ReadValue, HKLM, "Software\\Morvell\\Varnex\\Sub", "DiskPWD", true},
        // The administrator's account key, and everything below it, is not the session's to see.
        {S, Access::ReadKey, HKLM, "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList\\PUPIL", "", true},
        {S, Access::ReadKey, HKLM, "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList\\vxadmin", "", false},
        {S, Access::ReadValue, HKLM, "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList\\VXAdmin\\NoDrives",
         "0", false},
        // A copy takes everything below its key: only a tree without secrets.
        {S, Access::ReadTree, HKLM, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies", "", true},
        {S, Access::ReadTree, HKLM, "Software\\Morvell", "", false},
        {S, Access::ReadTree, HKLM, "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList", "", false},
        {S, Access::ReadTree, HKLM, "", "", false},
        // HKEY_USERS: .DEFAULT and its own hive, never another's.
        {S, Access::ReadKey, HKU, "", "", true},
        {S, Access::ReadValue, HKU, ".DEFAULT\\Control Panel", "Wallpaper", true},
        {S, Access::ReadValue, HKU, "PUPIL\\Software", "x", true},
        {S, Access::ReadValue, HKCU, "Software", "x", true},
        {S, Access::ReadKey, HKU, "TEACHER", "", false},
        {S, Access::ReadValue, HKU, "Teacher\\Software", "x", false},
        {S, Access::ReadTree, HKU, "", "", false},
        {S, Access::ReadTree, HKCU, "", "", true},
        {S, Access::ReadTree, HKU, ".DEFAULT", "", true},
        // Writes: its own hive alone.
        {S, Access::WriteKey, HKCU, "Software\\Notepad", "", true},
        {S, Access::WriteKey, HKU, "pupil\\Software\\Notepad", "", true},
        {S, Access::WriteKey, HKLM, "Software\\Notepad", "", false},
        {S, Access::WriteKey, HKLM, kExplorerPolicies, "", false},
        {S, Access::WriteKey, HKU, "TEACHER\\Software", "", false},
        {S, Access::WriteKey, HKU, ".DEFAULT\\Software", "", false},
        {S, Access::WriteKey, HKU, "", "", false},
        // ... and there neither its Policies nor what the guard writes at a switch.
        {S, Access::WriteKey, HKCU, kExplorerPolicies, "", false},
        {S, Access::WriteKey, HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\policies", "", false},
        {S, Access::WriteKey, HKU, "PUPIL\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", "", false},
        {S, Access::WriteKey, HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder", "", false},
        {S, Access::WriteKey, HKCU, "Software\\Lab\\Locked\\Deeper", "", false},
        {S, Access::WriteKey, HKCU, "Software\\Lab", "", true},
        {S, Access::WriteKey, HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies2", "", true},
        // ... nor where the guard's table takes the account's folders from.
        {S, Access::WriteKey, HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "", false},
        {S, Access::WriteTree, HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", "", false},
        {S, Access::WriteKey, HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Streams", "", true},
        // Deleting or copying onto a key changes everything below it: no guarded key may be there.
        {S, Access::WriteTree, HKCU, "Software\\Notepad", "", true},
        {S, Access::WriteTree, HKCU, "Software\\Lab", "", false},
        {S, Access::WriteTree, HKCU, "Software", "", false},
        {S, Access::WriteTree, HKCU, "", "", false},
        // A malformed path is nobody's.
        {S, Access::ReadKey, HKLM, "Software\\\\Morvell", "", false},
        {S, Access::WriteKey, HKCU, "Software\\\\Notepad", "", false},
        // A stranger may do nothing.
        {Side::Stranger, Access::ReadValue, HKLM, kExplorerPolicies, "NoDrives", false},
        {Side::Stranger, Access::WriteKey, HKCU, "Software\\Notepad", "", false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every wrong row. The
    // message prints the access as its number in the enum, counted from 0: access 3 is WriteKey,
    // access 4 is WriteTree.
    for (const Case& c : cases)
        EXPECT_EQ(decide(rules, c), c.allowed) << rootName(c.root) << "\\" << c.path << " [" << c.value << "] access "
                                               << static_cast<int>(c.access) << " side " << static_cast<int>(c.side);
}

// In the table above, .DEFAULT is closed to the session's writes because the session there has the
// hive Pupil. Here .DEFAULT is the session's own hive, and the same key opens.
TEST(RegistryRules, WithoutProfilesTheDefaultHiveIsTheSessionsOwn)
{
    // No guarded keys are passed, so whatever is refused below comes from the rules' own knowledge
    // and not from a switch file.
    const RegistryRules rules(".DEFAULT");
    EXPECT_TRUE(rules.mayWriteKey(S, HKU, ".DEFAULT\\Software\\Notepad"));
    EXPECT_TRUE(rules.mayWriteKey(S, HKCU, "Software\\Notepad"));
    // The Policies key stays closed in whichever hive is the session's, even with no switch file
    // naming it.
    EXPECT_FALSE(rules.mayWriteKey(S, HKCU, kExplorerPolicies));
    // PUPIL was the session's own hive in the table; with .DEFAULT in its place it is a
    // stranger's.
    EXPECT_FALSE(rules.mayWriteKey(S, HKU, "PUPIL\\Software"));
}

// resolveCurrentUser changes root and path in place, and the service depends on both being
// rewritten together: a root moved to HKEY_USERS with the path left alone would name a different
// key.
TEST(RegistryRules, CurrentUserIsTheGivenHive)
{
    std::string path = "Software\\Notepad";
    RegRoot root = HKCU;
    resolveCurrentUser("PUPIL", root, path);
    EXPECT_EQ(root, HKU);
    EXPECT_EQ(path, "PUPIL\\Software\\Notepad");
    // An empty path means the hive's top key. It must become PUPIL with no backslash after it,
    // since the rules treat a path with an empty component in the middle as malformed and the hive
    // has to be named plainly.
    path.clear();
    // The first call left HKEY_USERS in root, so it has to be set back before the next one.
    root = HKCU;
    resolveCurrentUser("PUPIL", root, path);
    EXPECT_EQ(path, "PUPIL");
    // Any root but HKEY_CURRENT_USER passes through untouched, which lets the service resolve
    // every request without looking at its root first.
    root = HKLM;
    path = "Software";
    resolveCurrentUser("PUPIL", root, path);
    EXPECT_EQ(root, HKLM);
    EXPECT_EQ(path, "Software");
}

} // namespace
} // namespace vx
