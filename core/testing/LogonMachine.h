// A throw-away machine for the logon tests: the libraries the logon loads by Windows name
// (VXPWP.DLL, MPR.DLL, VarnexDLL.dll), the provider "VXPWP" registered, and VXPWD.DB in the
// program folder with the administrator and Anna.
#pragma once

#include "platform/testing/TestMachine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::test {

class LogonMachine {
public:
    static constexpr const char* kAnna = "Anna";
    static constexpr const char* kAnnaPassword = "secret";

    LogonMachine();

    TestMachine& test() { return m_machine; }
    Machine& machine() { return m_machine.machine(); }
    const std::filesystem::path& root() const { return m_machine.root(); }
    // Makes this machine the one of every program and library the test process starts or loads.
    void useInEnvironment() const;

    // The administrator's password of a new VXPWD.DB (the machine's InitialAdminPassword).
    std::string adminPassword();
    // VXPWD.DB again with the administrator and Anna alone.
    void resetUsers();
    // VXPWD.DB with Anna alone: no administrator record.
    void writeUsersWithoutAdministrator();
    // The stored password of the account, read as a program of the machine reads it; nullopt for
    // an unknown name.
    std::optional<std::string> storedPassword(const std::string& name);

    // The product setting "Status"; nullopt when absent. Writing nullopt deletes it.
    std::optional<std::uint32_t> status();
    void setStatus(std::optional<std::uint32_t> value);

    // Registers the provider's status of type 3 as MPR records it.
    void setProviderChangeStatus(std::uint32_t value);

private:
    TestMachine m_machine;
};

} // namespace vx::test
