// Makes a new machine that looks like a freshly installed PC with the product installed:
// drives, the Windows folders, a Start menu, Control Panel applets and name-space entries,
// start-up entries, boot files, the program folder and the registered password provider.
#pragma once

#include "platform/Machine.h"

#include <filesystem>
#include <string>

namespace vx {

struct MachineOptions {
    bool userProfiles = false; // Windows keeps a profile folder per user
    std::string sessionUser;   // [session] LinuxUser: the Linux user of the session side; empty: none
};

class MachineBuilder {
public:
    // The folder of the product on a new machine.
    static constexpr const char* kProgramFolder = "C:\\Programme\\Varnex";

    MachineBuilder(const std::filesystem::path& root, const MachineOptions& options);

    // Makes everything; throws vx::Error naming the piece that failed. The root must not hold a
    // machine yet.
    void build();

private:
    std::filesystem::path m_root;
    MachineOptions m_options;

    void writeConfig();
    void makeFolders(Machine& machine);
    void writeBootFiles(Machine& machine);
    void installPrograms(Machine& machine);
    void writeRegistry(Machine& machine);
    void makeShortcuts(Machine& machine);
    void writeUserDatabase(Machine& machine);
};

// Writes a file on the machine, making its folders; throws vx::Error on failure.
void putFile(Machine& machine, const std::string& path, const std::string& bytes);

} // namespace vx
