// Where a Registry keeps its keys and values: the machine's database (opened by the privileged
// side), or the registry service (asked by the session side, which may not open the database).
// Registry forwards each call to its store; the calls mean what Registry.h says they mean.
#pragma once

#include "platform/Registry.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    virtual bool keyExists(RegRoot root, std::string_view path) = 0;
    virtual RegStatus createKey(RegRoot root, std::string_view path) = 0;
    virtual RegStatus deleteKey(RegRoot root, std::string_view path) = 0;
    virtual RegStatus copyKey(RegRoot fromRoot, std::string_view from, RegRoot toRoot, std::string_view to) = 0;
    virtual RegStatus subkeyNames(RegRoot root, std::string_view path, std::vector<std::string>& names) = 0;
    virtual RegStatus values(RegRoot root, std::string_view path, std::vector<NamedValue>& values) = 0;
    virtual RegStatus walkTree(RegRoot root, std::string_view path, const RegTreeVisitor& visit) = 0;
    virtual RegStatus readValue(RegRoot root, std::string_view path, std::string_view name, RegValue& value) = 0;
    virtual RegStatus writeValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value) = 0;
    virtual RegStatus deleteValue(RegRoot root, std::string_view path, std::string_view name) = 0;
    virtual RegStatus transaction(const std::function<RegStatus()>& body) = 0;
    virtual RegStatus readTogether(const std::function<RegStatus()>& body) = 0;
};

} // namespace vx
