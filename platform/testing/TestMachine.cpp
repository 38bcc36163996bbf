/*
 * Builds a Machine on a temporary folder. The constructor lays out machine.ini and the drive
 * folders directly on disk, opens the Machine there, then adds the product key through its
 * registry. Later reads and writes take Windows paths through the Machine's file system, and a
 * failed parse, read or write becomes a thrown Error.
 */
#include "platform/testing/TestMachine.h"

#include "platform/Error.h"

#include <fstream>

namespace vx::test {
namespace {

constexpr const char* kConfig = "[drives]\n"
                                "A = removable\n"
                                "C = fixed\n"
                                "D = fixed\n"
                                "N = remote \\\\SERVER\\SHARE\n"
                                "[shares]\n"
                                "\\\\SERVER\\SHARE =\n"
                                "[session]\n"
                                "WindowsFolder = C:\\WINDOWS\n";

} // namespace

TestMachine::TestMachine()
{
    const auto& root = m_folder.path();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Machine is constructed on root.
    std::ofstream(root / "machine.ini") << kConfig;
    for (const char* folder : {"C/WINDOWS/SYSTEM", "C/VARNEX", "D", "network/SERVER/SHARE"})
        std::filesystem::create_directories(root / folder);
    m_machine = std::make_unique<Machine>(root);
    Registry& reg = m_machine->registry();
    reg.createKey(RegRoot::LocalMachine, kProductKey);
    reg.writeValue(RegRoot::LocalMachine, kProductKey, "Dir", RegValue::text("C:\\VARNEX"));
}

void TestMachine::writeFile(const std::string& windowsPath, const std::string& bytes)
{
    WinPath path;
    if (files().parse(windowsPath, path) != WinError::Success)
        throw Error("bad test path " + windowsPath);
    // With parts {A, B, f.txt}, depth 1 makes A and depth 2 makes A\B; the loop stops before the
    // last part, which is the file itself.
    for (std::size_t depth = 1; depth < path.parts.size(); ++depth) {
        WinPath folder = path;
        folder.parts.resize(depth);
        if (!files().isFolder(folder.text()))
            files().createFolder(folder.text());
    }
    if (WinError e = files().writeFile(windowsPath, bytes); e != WinError::Success)
        throw Error("cannot write " + windowsPath + ": " + describe(e));
}

std::string TestMachine::readFile(const std::string& windowsPath)
{
    std::string bytes;
    if (WinError e = files().readFile(windowsPath, bytes); e != WinError::Success)
        throw Error("cannot read " + windowsPath + ": " + describe(e));
    return bytes;
}

} // namespace vx::test
