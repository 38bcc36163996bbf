// A throw-away machine for tests: drives C: and D: (fixed), A: (removable, no medium), N:
// mapped to \\SERVER\SHARE, C:\WINDOWS\SYSTEM, a program folder C:\VARNEX written as "Dir",
// and an empty registry. It never touches a real user's machine.
#pragma once

#include "platform/Machine.h"
#include "platform/testing/TempFolder.h"

#include <string>

namespace vx::test {

class TestMachine {
public:
    TestMachine();

    Machine& machine() { return *m_machine; }
    FileSystem& files() { return m_machine->files(); }
    Registry& registry() { return m_machine->registry(); }
    const std::filesystem::path& root() const { return m_folder.path(); }

    // Writes a file on the machine, creating its folders; throws on failure.
    void writeFile(const std::string& windowsPath, const std::string& bytes);
    std::string readFile(const std::string& windowsPath);

private:
    TempFolder m_folder;
    std::unique_ptr<Machine> m_machine;
};

} // namespace vx::test
