// Reading and writing the lab's records in the PC's own stores.
#include "lab/LabRecords.h"

#include "core/AccountDeletion.h"
#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProfileStore.h"
#include "core/UserFile.h"
#include "core/UserRecord.h"
#include "lab/LabFields.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <array>
#include <charconv>
#include <memory>

namespace vx::lab {
namespace {

constexpr std::array kFlags = {kFlagDos, kFlagPrinters, kFlagIcons};
constexpr std::array kLists = {kListNoDrives,       kListNoCpl,      kListNoDefaultFiles, kListProcesses,
                               kListListViewFolder, kListMenuFolder, kListMenuFiles};

std::string encodeValues(const std::vector<NamedValue>& values)
{
    std::string out;
    for (const auto& [name, value] : values) {
        appendField(out, name);
        appendField(out, std::to_string(value.type));
        appendField(out, value.data);
    }
    return out;
}

std::vector<NamedValue> decodeValues(std::string_view in)
{
    std::vector<NamedValue> values;
    while (!in.empty()) {
        std::optional<std::string> name = takeField(in), type = takeField(in), data = takeField(in);
        std::uint32_t number = 0;
        if (!data || std::from_chars(type->data(), type->data() + type->size(), number).ec != std::errc())
            throw Error("a record of the lab does not read");
        values.emplace_back(std::move(*name), RegValue{number, std::move(*data)});
    }
    return values;
}

void check(RegStatus status, const std::string& what)
{
    if (status != RegStatus::Ok)
        throw Error("the registry failed at " + what);
}

// Missing and empty are the same to the lab: no values.
std::vector<NamedValue> valuesOf(Registry& registry, const std::string& key)
{
    std::vector<NamedValue> values;
    if (const RegStatus status = registry.values(RegRoot::LocalMachine, key, values); status == RegStatus::Failed)
        throw Error("the registry failed at " + key);
    return values;
}

std::string profilePartName(const std::string& account, std::string_view part)
{
    return cp1252::toUpper(account) + "\\" + std::string(part);
}

} // namespace

LocalStores::LocalStores(Machine& machine, SystemSettings settings)
    : m_machine(machine), m_settings(std::move(settings))
{
}

Snapshot LocalStores::snapshot()
{
    Snapshot snapshot;
    std::vector<std::string> accounts;
    readAccounts(snapshot, accounts);
    for (const std::string& account : accounts)
        readProfile(snapshot, account);
    readSettings(snapshot);
    return snapshot;
}

void LocalStores::readAccounts(Snapshot& snapshot, std::vector<std::string>& accounts)
{
    if (m_machine.programFolder().empty())
        throw Error("the machine has no program folder (the product setting \"Dir\" is not set)");
    auto file = std::make_shared<MachineUserFile>(m_machine, ProgramKind::Setup,
                                                  [this] { return machineProgramFolders(m_machine); });
    if (!file->exists())
        throw Error("no user database at " + file->name());
    TVXData data(ProgramKind::Setup, DataModuleContext{m_settings, file, {}, &m_machine.registry()});
    data.LoadUsers();
    for (const TUserRecord& record : data.Users()) {
        snapshot[{std::string(kAccountKind), cp1252::toUpper(record.Name)}] = userRecordLine(record);
        accounts.push_back(record.Name);
    }
}

void LocalStores::readProfile(Snapshot& snapshot, const std::string& account)
{
    Registry& registry = m_machine.registry();
    const std::string key = profileKey(account);
    std::vector<NamedValue> flags;
    for (const NamedValue& value : valuesOf(registry, key))
        for (const char* flag : kFlags)
            if (cp1252::equalsIgnoreCase(value.first, flag))
                flags.push_back(value);
    auto part = [&](std::string_view name, const std::vector<NamedValue>& values) {
        std::string body;
        appendField(body, account);
        appendField(body, name);
        snapshot[{std::string(kProfileKind), profilePartName(account, name)}] = body + encodeValues(values);
    };
    part(kFlagsPart, flags);
    for (const char* list : kLists)
        part(list, valuesOf(registry, key + "\\" + list));
}

void LocalStores::readSettings(Snapshot& snapshot)
{
    for (const NamedValue& value : valuesOf(m_machine.registry(), std::string(kLabSettingsKey)))
        snapshot[{std::string(kSettingKind), cp1252::toUpper(value.first)}] = encodeValues({value});
}

void LocalStores::apply(const RecordKey& key, const std::optional<std::string>& plain)
{
    if (key.first == kAccountKind)
        applyAccount(key.second, plain);
    else if (key.first == kProfileKind && plain)
        applyProfilePart(*plain);
    else if (key.first == kSettingKind)
        applySetting(key.second, plain);
}

void LocalStores::applyAccount(const std::string& name, const std::optional<std::string>& plain)
{
    auto file = std::make_shared<MachineUserFile>(m_machine, ProgramKind::Setup,
                                                  [this] { return machineProgramFolders(m_machine); });
    TVXData data(ProgramKind::Setup, DataModuleContext{m_settings, file, {}, &m_machine.registry()});
    data.LoadUsers();
    TUserRecord held;
    const int index = data.FindUser(name, held);
    if (!plain) {
        // Deleted on another PC: here too with its profile and password cache.
        if (index >= 0)
            DeleteAccount(m_machine, data, held.Name, {});
        return;
    }
    const TUserRecord record = parseUserRecordLine(*plain);
    if (cp1252::toUpper(record.Name) != name)
        throw Error("a record of the lab names another account than its key");
    if (index >= 0 && held == record)
        return;
    data.StoreUser(record, index);
    // The account's Windows password cache follows its password, as where it was made or changed;
    // a PC without the cache library has nothing to keep in step.
    if (index < 0 || held.Password != record.Password)
        if (ReplacePasswordCache(m_machine, record.Name, record.Password) == PasswordCacheResult::Failed)
            log::warning("the Windows password cache of " + record.Name + " could not be made");
}

void LocalStores::applyProfilePart(const std::string& plain)
{
    std::string_view in = plain;
    const std::optional<std::string> account = takeField(in), part = takeField(in);
    if (!part)
        throw Error("a record of the lab does not read");
    const std::vector<NamedValue> values = decodeValues(in);
    Registry& registry = m_machine.registry();
    const std::string key = profileKey(*account);
    const bool flags = *part == kFlagsPart;
    const std::string target = flags ? key : key + "\\" + *part;
    check(registry.transaction([&] {
        check(registry.createKey(RegRoot::LocalMachine, target), target);
        if (flags) {
            for (const char* flag : kFlags)
                registry.deleteValue(RegRoot::LocalMachine, target, flag); // a missing flag is what we want
        } else {
            std::vector<std::string> names;
            check(registry.valueNames(RegRoot::LocalMachine, target, names), target);
            for (const std::string& name : names)
                check(registry.deleteValue(RegRoot::LocalMachine, target, name), target);
        }
        for (const auto& [name, value] : values)
            check(registry.writeValue(RegRoot::LocalMachine, target, name, value), target);
        return RegStatus::Ok;
    }),
          target);
}

void LocalStores::applySetting(const std::string& name, const std::optional<std::string>& plain)
{
    Registry& registry = m_machine.registry();
    const std::string key(kLabSettingsKey);
    check(registry.transaction([&] {
        check(registry.createKey(RegRoot::LocalMachine, key), key);
        if (!plain) {
            registry.deleteValue(RegRoot::LocalMachine, key, name); // gone already is as good
            return RegStatus::Ok;
        }
        for (const auto& [valueName, value] : decodeValues(*plain))
            check(registry.writeValue(RegRoot::LocalMachine, key, valueName, value), key);
        return RegStatus::Ok;
    }),
          key);
}

} // namespace vx::lab
