// What the lab keeps, as this PC's own stores hold it: each account of VXPWD.DB, each part of each
// account's restriction profile (the three flags together, and each of the seven lists), and each
// of the lab's product settings (the values under kLabSettingsKey). A record is a kind, a name
// within the kind, and a plain body; the PC's stores stay as they are and this reads and writes
// them as every other program does (VXPWD.DB under its change lock, the registry in transactions).
#pragma once

#include "core/SystemSettings.h"
#include "platform/Machine.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace vx::lab {

inline constexpr std::string_view kAccountKind = "account";
inline constexpr std::string_view kProfileKind = "profile";
inline constexpr std::string_view kSettingKind = "setting";

// Product settings below this key are the lab's and the same on every member; the rest of the
// product settings (the program folder, the guard's state, the boot lock, the crypto disk) describe
// this PC and stay its own.
inline constexpr std::string_view kLabSettingsKey = "Software\\Morvell\\Varnex\\Lab";

// The part of a profile that holds the three flags; the lists are named as their subkeys.
inline constexpr std::string_view kFlagsPart = "Flags";

using RecordKey = std::pair<std::string, std::string>; // kind, name
using Snapshot = std::map<RecordKey, std::string>;     // the plain body of each record

class LocalStores {
public:
    LocalStores(Machine& machine, SystemSettings settings);

    // Every record the PC holds. Throws vx::Error when VXPWD.DB is missing or does not read
    // completely (an unread account would count as deleted) or the registry fails.
    Snapshot snapshot();

    // Makes the PC's stores hold `plain` for the record (nothing: the record was deleted; a
    // deleted profile part or setting leaves the PC's values, the account's removal is what
    // counts). Throws vx::Error when a store cannot be written; a body that does not read is
    // refused the same way, and the store stays as it was.
    void apply(const RecordKey& key, const std::optional<std::string>& plain);

private:
    Machine& m_machine;
    SystemSettings m_settings;

    void readAccounts(Snapshot& snapshot, std::vector<std::string>& accounts);
    void readProfile(Snapshot& snapshot, const std::string& account);
    void readSettings(Snapshot& snapshot);
    void applyAccount(const std::string& name, const std::optional<std::string>& plain);
    void applyProfilePart(const std::string& plain);
    void applySetting(const std::string& name, const std::optional<std::string>& plain);
};

} // namespace vx::lab
