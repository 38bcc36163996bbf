// Where a program's VXPWD.DB lies and how it is read and replaced whole: a host file (the
// command line's --file, tests), or the running program's file on the machine, found by the
// program's rule in Windows terms each time it is used.
#pragma once

#include "core/Program.h"
#include "platform/FileLock.h"
#include "platform/FileRewrite.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vx {

class Machine;

class UserFile {
public:
    virtual ~UserFile() = default;

    // The file's name for messages.
    virtual std::string name() const = 0;
    virtual bool exists() const = 0;
    // Throws vx::Error naming the file when it cannot be read.
    virtual std::string read() const = 0;
    // Replaces the file through a temporary file; throws vx::Error naming the file and the
    // system's error, and leaves the old file as it was, when that fails. The file is the
    // owner's alone (0600): it holds every password.
    virtual void replace(std::string_view bytes) = 0;
    // Whether a replace may succeed: false for a file that is read-only, or, when the file is
    // missing, for a folder that cannot take it. Looks only; changes nothing.
    virtual bool writable() const = 0;
    // Waits for and takes the host-wide lock that orders every change of the file (read, change,
    // replace); throws vx::Error naming the file when the lock cannot be made.
    virtual ExclusiveFileLock lockChanges() const = 0;
};

class HostUserFile : public UserFile {
public:
    // `write` is how bytes reach the file (::write when empty): a seam for tests.
    explicit HostUserFile(std::filesystem::path file, WriteFunction write = {});

    std::string name() const override;
    bool exists() const override;
    std::string read() const override;
    void replace(std::string_view bytes) override;
    bool writable() const override;
    ExclusiveFileLock lockChanges() const override;

private:
    std::filesystem::path m_file;
    WriteFunction m_write;
};

// The running program's VXPWD.DB on a machine: its Windows path by the program's rule, from the
// folders the program knows at that moment, resolved against the process's current folder. A
// rewrite keeps the file's DOS attributes and refuses a read-only file, as Windows does.
class MachineUserFile : public UserFile {
public:
    MachineUserFile(Machine& machine, ProgramKind program, std::function<ProgramFolders()> folders);

    std::string name() const override;
    bool exists() const override;
    std::string read() const override;
    void replace(std::string_view bytes) override;
    bool writable() const override;
    ExclusiveFileLock lockChanges() const override;

private:
    Machine& m_machine;
    const ProgramVariant& m_program;
    std::function<ProgramFolders()> m_folders;
};

// What a program of the machine knows of its folders without being told: the product setting
// "Dir" as the program folder (and as VXAdmin's executable folder), no library folder yet.
ProgramFolders machineProgramFolders(Machine& machine);

} // namespace vx
