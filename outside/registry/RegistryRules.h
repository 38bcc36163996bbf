// What each side of the machine may do with the registry through the registry service.
//
// The privileged side may do everything. The session side may read HKEY_LOCAL_MACHINE except its
// secrets (the crypto disk's settings in the product settings, and the built-in administrator's
// account key), HKEY_USERS\.DEFAULT and its own hive, never another account's hive. It may write
// its own hive only, and there neither the Policies subtree, nor the keys the guard writes when it
// switches security, nor the Shell Folders the guard's table takes the account's folders from. A
// stranger may do nothing (the device server does not even let it in).
//
// Where a key is hidden from a side, so is everything below it: a walk or a listing may leave out
// each hidden key on its own.
#pragma once

#include "platform/PrivilegeLine.h"
#include "platform/Registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// HKEY_CURRENT_USER stands for `hive` below HKEY_USERS: a CurrentUser `root` and `path` become
// that key; any other stays as it is.
void resolveCurrentUser(const std::string& hive, RegRoot& root, std::string& path);

class RegistryRules {
public:
    // `ownHive`: the session side's hive below HKEY_USERS. `switchKeys`: keys of that hive (paths
    // below it) that the guard writes at a switch besides the fixed ones, those its Lock.reg and
    // Unlock.reg name.
    explicit RegistryRules(std::string ownHive, const std::vector<std::string>& switchKeys = {});

    // The key: that it exists, its subkeys' names, its values (each still by mayReadValue).
    bool mayReadKey(Side side, RegRoot root, std::string_view path) const;
    bool mayReadValue(Side side, RegRoot root, std::string_view path, std::string_view name) const;
    // The key with everything below it, as a copy takes it: nothing below may be hidden.
    bool mayReadTree(Side side, RegRoot root, std::string_view path) const;
    // Making the key, writing and deleting its values.
    bool mayWriteKey(Side side, RegRoot root, std::string_view path) const;
    // The key with everything below it, as deleting it or copying onto it changes it.
    bool mayWriteTree(Side side, RegRoot root, std::string_view path) const;

private:
    using Names = std::vector<std::string>; // a key's names below its root, upper-cased
    struct Key {
        RegRoot root = RegRoot::LocalMachine;
        Names names;
        bool valid = false; // a malformed path is nobody's to read or write
    };
    struct SecretValues {
        Names key;
        Names values;
    };

    std::string m_ownHive;           // upper-cased
    std::vector<Names> m_hiddenKeys; // below HKEY_LOCAL_MACHINE
    std::vector<SecretValues> m_secretValues;
    std::vector<Names> m_guardedKeys; // below HKEY_USERS, in the own hive

    Key keyOf(RegRoot root, std::string_view path) const;
    bool readable(const Key& key) const;
    bool writable(const Key& key) const;
};

} // namespace vx
