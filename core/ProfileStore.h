// The restriction profile store: each account's flags and numbered lists under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\ProfileList\<account>.
// Every operation goes to the registry; nothing is cached.
#pragma once

#include "core/RegistryHelpers.h"
#include "platform/Registry.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Flag value names.
inline constexpr const char* kFlagDos = "DOS";
inline constexpr const char* kFlagPrinters = "Drucker";
inline constexpr const char* kFlagIcons = "Icons";

// List subkey names.
inline constexpr const char* kListNoDrives = "NoDrives";
inline constexpr const char* kListNoCpl = "NoCPL";
inline constexpr const char* kListNoDefaultFiles = "NoDefaultFiles";
inline constexpr const char* kListProcesses = "Prozesse";
inline constexpr const char* kListListViewFolder = "ListViewFolder";
inline constexpr const char* kListMenuFolder = "MenuFolder";
inline constexpr const char* kListMenuFiles = "MenuFiles";

inline constexpr int kMaxProfileEntries = 480;

// "Software\Microsoft\Windows\CurrentVersion\ProfileList\<account>".
std::string profileKey(std::string_view account);

// Whether the flag exists, and its value; opens the account key, creating it when missing.
// Throws vx::Error (a registry error) when the value is not a DWORD.
struct ProfileFlag {
    bool present = false;
    std::uint32_t value = 0;
};
ProfileFlag ReadProfileFlag(Registry& registry, std::string_view account, std::string_view name);

// Writes the DWORD through WriteRegValue with the program's choice of creating a missing key;
// nothing is reported when it fails.
void WriteProfileFlag(Registry& registry, MissingKey missing, std::string_view account, std::string_view name,
                      std::uint32_t value);

// The items named "0" .. n-1 (n = the number of values), opening and creating the subkey.
// Throws vx::Error on a registry error.
std::vector<std::string> ReadProfileList(Registry& registry, std::string_view account, std::string_view list);
// The items in the order the registry enumerates their names (values with an empty name skipped).
std::vector<std::string> ReadProfileListByName(Registry& registry, std::string_view account, std::string_view list);

// A profile list read ahead, together with other registry reads, and taken out later.
struct PrereadList {
    std::string_view list;
    RegStatus status = RegStatus::Failed;
    std::vector<NamedValue> values = {};
};
// Reads the values of each list of `account` in `lists`, and runs `alongside` (further reads), in
// one snapshot of the registry: one transaction instead of one or two per list. Nothing is made
// or checked here; see TakeProfileList.
RegStatus PrereadProfileLists(Registry& registry, std::string_view account, std::span<PrereadList> lists,
                              const std::function<RegStatus()>& alongside);
// The items of a list read ahead, as ReadProfileList (`numbered`) or ReadProfileListByName gives
// them; a list that could not be read ahead (its key missing, mostly) is read now as they read it.
std::vector<std::string> TakeProfileList(Registry& registry, std::string_view account, PrereadList& list,
                                         bool numbered);

// Deletes every value of the subkey (created when missing) and writes the items as "0", "1", ...
// in one transaction. Throws vx::Error on a registry error, and the old list stays as it was.
void WriteProfileList(Registry& registry, std::string_view account, std::string_view list,
                      const std::vector<std::string>& items);

// The sum of the value counts of MenuFiles, MenuFolder, NoCPL, NoDefaultFiles and NoDrives.
int CountProfileEntries(Registry& registry, std::string_view account);

// How far the count passes kMaxProfileEntries, 0 when it does not. An editor calls it right after
// saving a counted list and warns the user with texts 214, the excess and 215; nothing is undone.
// Throws vx::Error on a registry error.
int CheckEntryLimit(Registry& registry, std::string_view account);

// What a copy does to a target that has a profile key already.
enum class ExistingProfile {
    Keep,    // the target keeps what it holds; nothing is copied
    Replace, // the target's flags and lists become the source's; Windows' own values stay
};

// Copies the source's profile onto a target that has none yet (or, with Replace, over the flags
// and lists of one left behind by an account that was never made or was deleted), then opens the
// target's key and its seven lists and removes their default values. One transaction: throws
// vx::Error on a registry error and leaves the registry as it was.
void CopyProfile(Registry& registry, std::string_view source, std::string_view target,
                 ExistingProfile existing = ExistingProfile::Keep);
// Deletes the three flags and the seven lists of an existing profile key; the key and Windows'
// own values stay. One transaction: throws vx::Error on a registry error, and nothing is cleared.
void ClearProfile(Registry& registry, std::string_view account);
void RemoveLockedDrive(Registry& registry, std::string_view account, std::string_view letter);
// False (and nothing written) when the exact path is listed already.
bool AppendAllowedFile(Registry& registry, std::string_view account, std::string_view path);

} // namespace vx
