// Restriction profiles in the registry.
#include "core/ProfileStore.h"

#include "core/LogonIntegration.h"
#include "platform/Error.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vx {
namespace {

// The lists whose values count towards kMaxProfileEntries. kListListViewFolder and kListProcesses
// are not among them, so their items use up none of the limit.
constexpr std::array<const char*, 5> kCountedLists = {kListMenuFiles, kListMenuFolder, kListNoCpl, kListNoDefaultFiles,
                                                      kListNoDrives};
// The lists that a replacing copy and ClearProfile delete. CopyProfile spells out the same seven
// for the keys it makes, so a new list has to be added in both places.
constexpr std::array<const char*, 7> kAllLists = {kListListViewFolder, kListMenuFiles,      kListMenuFolder, kListNoCpl,
                                                  kListNoDrives,       kListNoDefaultFiles, kListProcesses};

// Turns every status but Ok into a thrown Error, NotFound included. Where absence is a normal
// case, the caller has to deal with it first, as valueCount and absentIsDone do.
void check(RegStatus status, const std::string& what)
{
    if (status != RegStatus::Ok)
        throw Error("Registry error: cannot " + what);
}

// Each list is a subkey of the account's profile key and holds one value per item.
std::string listKey(std::string_view account, std::string_view list)
{
    return profileKey(account) + "\\" + std::string(list);
}

// A list item as Windows' ReadString gives it: a text value's text, another type an error.
std::string itemText(const std::string& name, const RegValue& value)
{
    if (value.type != regtype::Sz && value.type != regtype::ExpandSz)
        throw Error("Invalid data type for '" + name + "'");
    return value.data;
}

// Every value of a list key in one registry call: a list holds up to hundreds of items, and one
// lookup of the key per item would cost more than the items themselves.
std::vector<NamedValue> listValues(Registry& registry, const std::string& key)
{
    // A missing list key is made before the read, so it gives an empty list and no error. Reading
    // a list can therefore change the registry.
    check(registry.createKey(RegRoot::LocalMachine, key), "open " + key);
    std::vector<NamedValue> values;
    check(registry.values(RegRoot::LocalMachine, key, values), "read " + key);
    return values;
}

std::size_t valueCount(Registry& registry, const std::string& key)
{
    std::size_t count = 0;
    RegStatus status = registry.valueCount(RegRoot::LocalMachine, key, count);
    // Unlike listValues, counting does not make a missing key; it counts as 0.
    if (status == RegStatus::NotFound)
        return 0;
    check(status, "count the values of " + key);
    return count;
}

// A deletion of what is not there has nothing left to do.
RegStatus absentIsDone(RegStatus status)
{
    return status == RegStatus::NotFound ? RegStatus::Ok : status;
}

// Deletes every value of the key and writes the items as "0", "1", ... (inside a transaction).
RegStatus rewriteNumbered(Registry& registry, const std::string& key, const std::vector<std::string>& items)
{
    // The names are gathered before the first deletion, so the deletions do not disturb the
    // enumeration. Both loops stop at the first failure and hand its status to the surrounding
    // transaction.
    std::vector<std::string> names;
    RegStatus status = registry.valueNames(RegRoot::LocalMachine, key, names);
    // Old values have to go first because readers take the number of values as the length: writing
    // 3 items over 5 would otherwise leave "3" and "4" behind, and the list would still read as 5
    // items.
    for (std::size_t i = 0; status == RegStatus::Ok && i < names.size(); ++i)
        status = registry.deleteValue(RegRoot::LocalMachine, key, names[i]);
    for (std::size_t i = 0; status == RegStatus::Ok && i < items.size(); ++i)
        status = registry.writeValue(RegRoot::LocalMachine, key, std::to_string(i), RegValue::text(items[i]));
    return status;
}

} // namespace

std::string profileKey(std::string_view account)
{
    // The name goes into the path as it is, so a backslash in it would address a deeper key;
    // isFitAccountName refuses such names for new accounts.
    return std::string(kProfileListKey) + "\\" + std::string(account);
}

ProfileFlag ReadProfileFlag(Registry& registry, std::string_view account, std::string_view name)
{
    std::string key = profileKey(account);
    check(registry.createKey(RegRoot::LocalMachine, key), "open " + key);
    RegValue value;
    RegStatus status = registry.readValue(RegRoot::LocalMachine, key, name, value);
    // An absent flag is told apart from a stored 0, so that each caller can choose its own
    // default: WriteUnchangedPages takes missing printers as 1 and missing icons as 0.
    if (status == RegStatus::NotFound)
        return {};
    check(status, "read " + std::string(name));
    std::optional<std::uint32_t> number = value.asDword();
    if (!number)
        throw Error("Invalid data type for '" + std::string(name) + "'");
    return {true, *number};
}

void WriteProfileFlag(Registry& registry, MissingKey missing, std::string_view account, std::string_view name,
                      std::uint32_t value)
{
    WriteRegValue(registry, missing, RegRoot::LocalMachine, profileKey(account), name,
                  RegData{static_cast<std::int32_t>(value)});
}

namespace {

// Looks items up by number, so the registry's order does not matter. The values "0", "1" and "3"
// make n = 3: the result is the items of "0" and "1" and then "" for the missing "2", while "3" is
// not reached.
std::vector<std::string> numberedItems(const std::vector<NamedValue>& values)
{
    // Items "0".."n-1" for the n values the key holds; a missing number reads as "".
    std::unordered_map<std::string, const RegValue*> byName;
    // The map holds pointers into `values`, which must stay unchanged while it is used. Names are
    // compared as exact text, so "01" does not stand for "1".
    for (const auto& [name, value] : values)
        byName.emplace(name, &value);
    std::vector<std::string> items;
    items.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string name = std::to_string(i);
        auto found = byName.find(name);
        items.push_back(found == byName.end() ? std::string() : itemText(name, *found->second));
    }
    return items;
}

// Takes the items in the order the registry gave them, whatever their names, so gaps in the
// numbering lose nothing. The default value, whose name is empty, is skipped; any other value that
// is not text throws.
std::vector<std::string> namedItems(const std::vector<NamedValue>& values)
{
    std::vector<std::string> items;
    items.reserve(values.size());
    for (const auto& [name, value] : values)
        if (!name.empty())
            items.push_back(itemText(name, value));
    return items;
}

} // namespace

std::vector<std::string> ReadProfileList(Registry& registry, std::string_view account, std::string_view list)
{
    return numberedItems(listValues(registry, listKey(account, list)));
}

std::vector<std::string> ReadProfileListByName(Registry& registry, std::string_view account, std::string_view list)
{
    return namedItems(listValues(registry, listKey(account, list)));
}

// Fetches the raw values of several lists for TakeProfileList to turn into items later. A list
// that fails keeps its own status and does not stop the others; only the status of `alongside` is
// handed to readTogether. No key is made here, so a missing list simply stays without Ok.
RegStatus PrereadProfileLists(Registry& registry, std::string_view account, std::span<PrereadList> lists,
                              const std::function<RegStatus()>& alongside)
{
    return registry.readTogether([&] {
        for (PrereadList& list : lists)
            list.status = registry.values(RegRoot::LocalMachine, listKey(account, list.list), list.values);
        return alongside();
    });
}

std::vector<std::string> TakeProfileList(Registry& registry, std::string_view account, PrereadList& list, bool numbered)
{
    // A list that was not read beforehand is read now, which also makes a missing key and throws
    // if the registry fails again. A list with status Ok needs no further registry call. The
    // account must be the one the lists were read for.
    if (list.status != RegStatus::Ok)
        list.values = listValues(registry, listKey(account, list.list));
    return numbered ? numberedItems(list.values) : namedItems(list.values);
}

void WriteProfileList(Registry& registry, std::string_view account, std::string_view list,
                      const std::vector<std::string>& items)
{
    std::string key = listKey(account, list);
    // One transaction: a reader never sees half a list, and a failed save leaves the old one.
    check(registry.transaction([&] {
        // The key must exist before rewriteNumbered asks for its value names, so a list can be
        // saved for the first time.
        RegStatus status = registry.createKey(RegRoot::LocalMachine, key);
        return status == RegStatus::Ok ? rewriteNumbered(registry, key, items) : status;
    }),
          "write " + key);
}

int CountProfileEntries(Registry& registry, std::string_view account)
{
    // Values are counted, not checked: a gap in the numbering does not lower the total, and a
    // default value would raise it.
    std::size_t total = 0;
    for (const char* list : kCountedLists)
        total += valueCount(registry, listKey(account, list));
    return static_cast<int>(total);
}

int CheckEntryLimit(Registry& registry, std::string_view account)
{
    // The result is the excess over the limit: kMaxProfileEntries + 3 entries give 3, and a
    // profile at or below the limit gives 0, not a negative number.
    return std::max(CountProfileEntries(registry, account) - kMaxProfileEntries, 0);
}

namespace {

// Puts the source's flags and lists in place of the target's, keeping every other value of the
// target's key; a flag or list the source lacks is then missing in the target too.
RegStatus replaceFlagsAndLists(Registry& registry, std::string_view source, std::string_view target)
{
    const std::string from = profileKey(source), to = profileKey(target);
    // Without a source key the deletions below still run, so the target ends up with none of these
    // flags and lists.
    const bool sourceExists = registry.keyExists(RegRoot::LocalMachine, from);
    RegStatus status = RegStatus::Ok;
    for (const char* flag : {kFlagDos, kFlagPrinters, kFlagIcons}) {
        // The target's flag goes before the source's is read, so source and target must be
        // different accounts; with the same one the flag would be gone by then.
        if (status == RegStatus::Ok)
            status = absentIsDone(registry.deleteValue(RegRoot::LocalMachine, to, flag));
        RegValue value;
        if (status == RegStatus::Ok && sourceExists &&
            registry.readValue(RegRoot::LocalMachine, from, flag, value) == RegStatus::Ok)
            status = registry.writeValue(RegRoot::LocalMachine, to, flag, value);
    }
    for (const char* list : kAllLists) {
        // The old list key is deleted first so that its items cannot mix with the copied ones: 5
        // old items under a copy of 3 would leave "3" and "4" in the list.
        if (status == RegStatus::Ok)
            status = absentIsDone(registry.deleteKey(RegRoot::LocalMachine, listKey(target, list)));
        if (status == RegStatus::Ok && registry.keyExists(RegRoot::LocalMachine, listKey(source, list)))
            status = registry.copyKey(RegRoot::LocalMachine, listKey(source, list), RegRoot::LocalMachine,
                                      listKey(target, list));
    }
    return status;
}

} // namespace

// An existing target is changed only with ExistingProfile::Replace, and then only in its flags and
// lists. A missing target gets a copy of the source's key, if there is one. In every case the
// profile key and its seven list keys exist afterwards, even when neither account had a profile.
void CopyProfile(Registry& registry, std::string_view source, std::string_view target, ExistingProfile existing)
{
    std::string from = profileKey(source), to = profileKey(target);
    std::vector<std::string> keys{to};
    for (const char* list : {kListListViewFolder, kListMenuFiles, kListMenuFolder, kListNoCpl, kListNoDrives,
                             kListNoDefaultFiles, kListProcesses})
        keys.push_back(listKey(target, list));
    check(registry.transaction([&] {
        RegStatus status = RegStatus::Ok;
        // Looked up before anything is written, since the steps below make the target's key
        // themselves.
        const bool targetExists = registry.keyExists(RegRoot::LocalMachine, to);
        if (targetExists && existing == ExistingProfile::Replace)
            status = replaceFlagsAndLists(registry, source, target);
        else if (registry.keyExists(RegRoot::LocalMachine, from) && !targetExists)
            status = registry.copyKey(RegRoot::LocalMachine, from, RegRoot::LocalMachine, to);
        for (std::size_t i = 0; status == RegStatus::Ok && i < keys.size(); ++i) {
            status = registry.createKey(RegRoot::LocalMachine, keys[i]);
            // Readers take the number of values as the list's length: no default value may stay.
            if (status == RegStatus::Ok)
                status = absentIsDone(registry.deleteValue(RegRoot::LocalMachine, keys[i], ""));
        }
        return status;
    }),
          "copy the profile " + from + " to " + to);
}

// Takes away the flags and lists but leaves the profile key and its other values, because the same
// key also records the account's Windows profile folder. A missing key is not made and counts as
// cleared.
void ClearProfile(Registry& registry, std::string_view account)
{
    std::string key = profileKey(account);
    check(registry.transaction([&] {
        if (!registry.keyExists(RegRoot::LocalMachine, key))
            return RegStatus::Ok;
        RegStatus status = RegStatus::Ok;
        for (const char* flag : {kFlagDos, kFlagPrinters, kFlagIcons})
            if (status == RegStatus::Ok)
                status = absentIsDone(registry.deleteValue(RegRoot::LocalMachine, key, flag));
        for (const char* list : kAllLists)
            if (status == RegStatus::Ok)
                status = absentIsDone(registry.deleteKey(RegRoot::LocalMachine, listKey(account, list)));
        return status;
    }),
          "clear the profile " + key);
}

// Drops every item equal to `letter`, in exact letter case, and numbers the rest anew. From "C",
// "D", "E" without "D" come "0" = "C" and "1" = "E"; deleting just value "1" would leave two
// values, which read as "C" and "".
void RemoveLockedDrive(Registry& registry, std::string_view account, std::string_view letter)
{
    std::string key = listKey(account, kListNoDrives);
    check(registry.transaction([&] {
        std::vector<std::string> kept;
        // The read makes a missing list key, so rewriteNumbered finds one without a createKey of
        // its own.
        for (const std::string& item : ReadProfileList(registry, account, kListNoDrives))
            if (item != letter)
                kept.push_back(item);
        return rewriteNumbered(registry, key, kept);
    }),
          "write " + key);
}

// Returns false and writes nothing when the same path, compared in exact letter case, is already
// listed.
bool AppendAllowedFile(Registry& registry, std::string_view account, std::string_view path)
{
    std::vector<std::string> items = ReadProfileList(registry, account, kListNoDefaultFiles);
    for (const std::string& item : items)
        if (item == path)
            return false;
    std::string key = listKey(account, kListNoDefaultFiles);
    // The list's length is the next number as long as the items are numbered from 0 without gaps:
    // after "0", "1" and "2" the path becomes "3". The existing items are not rewritten.
    check(registry.writeValue(RegRoot::LocalMachine, key, std::to_string(items.size()),
                              RegValue::text(std::string(path))),
          "write " + key);
    return true;
}

} // namespace vx
