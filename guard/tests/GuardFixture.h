// A throw-away machine with a logged-on user for the rule-table tests: the user's profile lists,
// start-up entries and files are written straight onto it, and the table that the guard builds
// there without any profile is spelt out line by line.
#pragma once

#include "core/ProfileStore.h"
#include "core/RulePaths.h"
#include "guard/FLTreiber.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

inline constexpr const char* kUser = "Anna";

class GuardFixture : public ::testing::Test {
protected:
    GuardFixture() { ::setenv("VARNEX_USER", kUser, 1); }
    ~GuardFixture() override { ::unsetenv("VARNEX_USER"); }

    Registry& registry() { return m_machine.registry(); }
    Machine& machine() { return m_machine.machine(); }

    void setList(const char* list, const std::vector<std::string>& items)
    {
        WriteProfileList(registry(), kUser, list, items);
    }
    void setValue(RegRoot root, std::string_view key, const std::string& name, const RegValue& value)
    {
        ASSERT_EQ(registry().createKey(root, key), RegStatus::Ok);
        ASSERT_EQ(registry().writeValue(root, key, name, value), RegStatus::Ok);
    }
    // Explorer's policy keys, which Windows has and the guard does not create.
    void makePolicyKeys()
    {
        ASSERT_EQ(registry().createKey(RegRoot::LocalMachine, kExplorerPolicyKey), RegStatus::Ok);
        ASSERT_EQ(registry().createKey(RegRoot::CurrentUser, kExplorerPolicyKey), RegStatus::Ok);
    }

    // What the test machine adds behind the profile's lines: the program folder C:\VARNEX, the
    // fixed lines and, with the crypto disk closed, the ".CRY" line.
    static std::vector<std::string> tail(bool cryptDiskOpen = false)
    {
        std::vector<std::string> lines = {rules::folderChainLine("C:\\VARNEX")};
        for (std::string& line :
             rules::fixedRuleLines({"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\APPLICATION DATA",
                                    "C:\\WINDOWS\\DESKTOP", "C:\\VARNEX"}))
            lines.push_back(std::move(line));
        if (!cryptDiskOpen)
            lines.push_back(rules::cryptContainerLine());
        return lines;
    }

    static std::vector<std::string> withTail(std::vector<std::string> head, bool cryptDiskOpen = false)
    {
        std::vector<std::string> rest = tail(cryptDiskOpen);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }

    TestMachine m_machine;
};

} // namespace vx::test
