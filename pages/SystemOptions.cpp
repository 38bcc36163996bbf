// Loading the System page's values from the registry and the user database.
#include "pages/SystemOptions.h"

#include "core/BootSwitch.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"

namespace vx {

// Loads one account's values in separate steps, so that a value that cannot be read costs only its
// own step. LoadSystemOptions runs the registry reads through loadStep, which turns an exception
// into a line of faults. The flags pass through loadFlag, which sets the box to the
// GuardDefaultFlag value first, so that an absent or unreadable flag keeps it. LockedDriveLetters
// goes the other way and turns drive boxes into letters.
bool GuardDefaultFlag(std::string_view flag)
{
    return flag != kFlagIcons;
}

namespace {

// Runs one step of the load; a failure is noted and the next step runs.
template <typename Step> void loadStep(SystemOptions& options, const char* what, Step&& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        options.faults.push_back(std::string(what) + ": " + e.what());
    }
}

void loadFlag(SystemOptions& options, Registry& registry, const std::string& account, const char* name, bool& box)
{
    box = GuardDefaultFlag(name);
    loadStep(options, name, [&] {
        ProfileFlag flag = ReadProfileFlag(registry, account, name);
        if (flag.present)
            box = flag.value != 0;
    });
}

} // namespace

SystemOptions LoadSystemOptions(Machine& machine, const DataModule& data, const std::string& account)
{
    SystemOptions options;
    TUserRecord administrator;
    options.administratorFound = data.FindUser(kAdministratorName, administrator) >= 0;

    Registry& registry = machine.registry();
    loadStep(options, product::kSecurity, [&] {
        if (registry.createKey(RegRoot::LocalMachine, product::kKey) != RegStatus::Ok)
            throw Error("cannot open the product settings key");
        if (std::optional<std::uint32_t> stored = StoredBootSecurity(machine))
            options.security = *stored != 0;
    });
    loadFlag(options, registry, account, kFlagDos, options.dos);
    loadFlag(options, registry, account, kFlagPrinters, options.printers);
    loadFlag(options, registry, account, kFlagIcons, options.icons);

    loadStep(options, kListNoDrives, [&] {
        for (const std::string& item : ReadProfileList(registry, account, kListNoDrives)) {
            if (item.empty())
                continue;
            const char letter = cp1252::toUpper(item[0]);
            if (letter < 'A' || letter > 'Z') {
                log::warning("NoDrives of " + account + ": \"" + item + "\" is no drive letter and is skipped");
                continue;
            }
            options.lockedDrives[static_cast<std::size_t>(letter - 'A')] = true;
        }
        options.drivesRead = true;
    });
    return options;
}

// Letters come in ascending order: indexes 0 and 3 give "A" and "D".
std::vector<std::string> LockedDriveLetters(const std::array<bool, kDriveCount>& locked)
{
    std::vector<std::string> letters;
    for (int i = 0; i < kDriveCount; ++i)
        if (locked[static_cast<std::size_t>(i)])
            letters.push_back(std::string(1, static_cast<char>('A' + i)));
    return letters;
}

} // namespace vx
