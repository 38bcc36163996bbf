#include "outside/registry/RegistryRules.h"

#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "core/UserRecord.h"
#include "platform/Cp1252.h"
#include "platform/PolicyKeys.h"
#include "platform/Session.h"

#include <algorithm>

namespace vx {
namespace {

// Below the session's own hive; the guard's switch writes policy values here.
constexpr std::string_view kPoliciesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies";

constexpr std::string_view kDefaultHive = ".DEFAULT";

// The key's names, upper-cased, as the registry splits a path (leading and trailing backslashes
// dropped); false for an empty name inside it.
bool splitFolded(std::string_view path, std::vector<std::string>& names)
{
    names.clear();
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    while (!path.empty()) {
        const std::size_t end = path.find('\\');
        const std::string_view name = path.substr(0, end);
        if (name.empty())
            return false;
        names.push_back(cp1252::toUpper(name));
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    }
    return true;
}

std::vector<std::string> folded(std::string_view path)
{
    std::vector<std::string> names;
    splitFolded(path, names);
    return names;
}

std::vector<std::string> below(const std::vector<std::string>& parent, std::string_view path)
{
    std::vector<std::string> names = parent;
    for (std::string& name : folded(path))
        names.push_back(std::move(name));
    return names;
}

// `key` is `ancestor` or lies below it.
bool atOrBelow(const std::vector<std::string>& key, const std::vector<std::string>& ancestor)
{
    return key.size() >= ancestor.size() && std::equal(ancestor.begin(), ancestor.end(), key.begin());
}

} // namespace

void resolveCurrentUser(const std::string& hive, RegRoot& root, std::string& path)
{
    if (root != RegRoot::CurrentUser)
        return;
    root = RegRoot::Users;
    path = path.empty() ? hive : hive + "\\" + path;
}

RegistryRules::RegistryRules(std::string ownHive, const std::vector<std::string>& switchKeys)
    : m_ownHive(cp1252::toUpper(ownHive))
{
    m_hiddenKeys.push_back(folded(std::string(kProfileListKey) + "\\" + std::string(kAdministratorName)));
    m_secretValues.push_back({folded(product::kKey),
                              {cp1252::toUpper(product::kDiskPath), cp1252::toUpper(product::kDiskLabel),
                               cp1252::toUpper(product::kDiskPassword), cp1252::toUpper(product::kDiskLetter),
                               cp1252::toUpper(product::kDiskSize), cp1252::toUpper(product::kDiskAlgorithm)}});
    const std::vector<std::string> hive = {m_ownHive};
    // The guard's table gives the account's Start Menu, Desktop and AppData, as Shell Folders names
    // them, the rights of those folders: a session that named another folder there would have its
    // rights at the next table.
    m_guardedKeys = {below(hive, kPoliciesKey), below(hive, kControlsFolderKey), below(hive, kShellFoldersKey)};
    for (const std::string& key : switchKeys)
        m_guardedKeys.push_back(below(hive, key));
}

RegistryRules::Key RegistryRules::keyOf(RegRoot root, std::string_view path) const
{
    Key key;
    std::string resolved(path);
    resolveCurrentUser(m_ownHive, root, resolved);
    key.root = root;
    key.valid = splitFolded(resolved, key.names);
    return key;
}

bool RegistryRules::readable(const Key& key) const
{
    if (!key.valid)
        return false;
    if (key.root == RegRoot::LocalMachine)
        return std::none_of(m_hiddenKeys.begin(), m_hiddenKeys.end(),
                            [&](const Names& hidden) { return atOrBelow(key.names, hidden); });
    // HKEY_USERS itself shows the two hives the session side may read.
    return key.names.empty() || key.names.front() == kDefaultHive || key.names.front() == m_ownHive;
}

bool RegistryRules::writable(const Key& key) const
{
    return key.valid && key.root == RegRoot::Users && !key.names.empty() && key.names.front() == m_ownHive &&
           std::none_of(m_guardedKeys.begin(), m_guardedKeys.end(),
                        [&](const Names& guarded) { return atOrBelow(key.names, guarded); });
}

bool RegistryRules::mayReadKey(Side side, RegRoot root, std::string_view path) const
{
    return side == Side::Privileged || (side == Side::Session && readable(keyOf(root, path)));
}

bool RegistryRules::mayReadValue(Side side, RegRoot root, std::string_view path, std::string_view name) const
{
    if (side != Side::Session)
        return side == Side::Privileged;
    const Key key = keyOf(root, path);
    if (!readable(key))
        return false;
    const std::string value = cp1252::toUpper(name);
    return key.root != RegRoot::LocalMachine ||
           std::none_of(m_secretValues.begin(), m_secretValues.end(), [&](const SecretValues& secret) {
               return key.names == secret.key &&
                      std::find(secret.values.begin(), secret.values.end(), value) != secret.values.end();
           });
}

bool RegistryRules::mayReadTree(Side side, RegRoot root, std::string_view path) const
{
    if (side != Side::Session)
        return side == Side::Privileged;
    const Key key = keyOf(root, path);
    if (!readable(key))
        return false;
    if (key.root == RegRoot::Users)
        return !key.names.empty(); // inside one of the readable hives
    const auto holdsNothingHidden = [&](const Names& hidden) { return !atOrBelow(hidden, key.names); };
    return std::all_of(m_hiddenKeys.begin(), m_hiddenKeys.end(), holdsNothingHidden) &&
           std::all_of(m_secretValues.begin(), m_secretValues.end(),
                       [&](const SecretValues& secret) { return holdsNothingHidden(secret.key); });
}

bool RegistryRules::mayWriteKey(Side side, RegRoot root, std::string_view path) const
{
    return side == Side::Privileged || (side == Side::Session && writable(keyOf(root, path)));
}

bool RegistryRules::mayWriteTree(Side side, RegRoot root, std::string_view path) const
{
    if (side != Side::Session)
        return side == Side::Privileged;
    const Key key = keyOf(root, path);
    return writable(key) && std::none_of(m_guardedKeys.begin(), m_guardedKeys.end(),
                                         [&](const Names& guarded) { return atOrBelow(guarded, key.names); });
}

} // namespace vx
