// A throw-away machine with a logged-on user for the rule-table tests: the user's profile lists,
// start-up entries and files are written straight onto it, and the table that the guard builds
// there without any profile is spelt out line by line.
#pragma once

#include "core/ProfileStore.h"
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
        std::vector<std::string> lines = {
            "00008209|C:\\|VARNEX.",
            "0000C049|C:\\WINDOWS|SCANREGW.EXE",
            "0000C049|C:\\WINDOWS|RUNDLL32.EXE",
            "0000C049|C:\\WINDOWS|RUNDLL.EXE",
            "0000C049|C:\\WINDOWS|GRPCONV.EXE",
            "0000C049|C:\\WINDOWS\\MSAGENT|AGENTSVR.EXE",
            "00008019|C:\\WINDOWS|MSIEXEC.EXE",
            "0000C049|C:\\WINDOWS\\SYSTEM|SPOOL32.EXE",
            "0000C049|C:\\WINDOWS\\SYSTEM|RUNONCE.EXE",
            "0000C049|C:\\WINDOWS\\SYSTEM|PSTORES.EXE",
            "0000C049|C:\\WINDOWS\\SYSTEM|WINOA386.MOD",
            "0000C049|C:\\WINDOWS\\SYSTEM|KERNEL32.DLL",
            "0000C049|C:\\WINDOWS\\SYSTEM|DDHELP.EXE",
            "00008019|C:\\WINDOWS\\SYSTEM|MSIEXEC.EXE",
            "00008019|C:\\WINDOWS\\SYSTEM|SYSTRAY.EXE",
            "0000D000|C:\\WINDOWS\\APPLICATION DATA|*.LNK",
            "0000D01B|C:\\WINDOWS\\APPLICATION DATA\\MICROSOFT\\INSTALLER|*.EXE",
            "0000D05B|C:\\VARNEX|VARNEX.",
            "0000B07F|C:\\VARNEX|VXADMIN.EXE",
            "0000D05B|C:\\VARNEX|*.*",
            "0000871B|C:\\WINDOWS\\DESKTOP|*.*",
            "0000F07F|C:|GESPERRT.",
            "0000F07F|C:\\GESPERRT|*.*",
            "00009349|C:\\NURLESEN|*.*",
            "0000C01B|C:|WINDOWS.",
            "0000C009|C:\\WINDOWS|SYSTEM.DAT",
            "0000C009|C:\\WINDOWS|USER.DAT",
            "0000D008|*|LPT*",
            "0000D008|*|COM*",
            "0000F07F|*|*.EXE",
            "0000F07F|*|*.COM",
            "0000F07F|*|*.BAT",
            "0000F07F|*|*.CPL",
            "0000F07F|*|*.VBS",
            "0000F07F|*|*.LNK",
            "0000D05B|*|*.DLL",
            "0000D05B|*|*.VXD",
            "0000D05B|*|*.DRV",
            "0000D05B|*|*.SYS",
            "0000D05B|*|*.SCR",
            "0000D05B|*|*.BIN",
            "0000D05B|*|*.HLP",
            "0000D009|*|*.PWL",
            "0000D009|*|*.INI",
        };
        if (!cryptDiskOpen)
            lines.push_back("0000F07F|*|*.CRY");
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
