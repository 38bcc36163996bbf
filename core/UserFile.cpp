// VXPWD.DB on the host and on the machine.
#include "core/UserFile.h"

#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/Machine.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

std::string readHostFile(const std::filesystem::path& file)
{
    // Reads errno when called, so it must run before any other call that could change it.
    auto failed = [&] { return Error("Cannot read " + file.string() + ": " + std::strerror(errno)); };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failed();
    // Read straight into the string, sized by the file; a file that grows meanwhile is read on.
    std::string bytes;
    // The size is only a first guess; if fstat fails or reports 0, the loop starts with 65536
    // bytes.
    if (struct stat info{}; ::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t size = 0;
    for (;;) {
        // A full buffer must grow before the next read, since reading 0 bytes would look like the
        // end. A 100-byte file fills its 100 bytes, grows to 65636, reads 0 and is trimmed to 100.
        if (size == bytes.size())
            bytes.resize(size + 65536);
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The error is built before close, which may overwrite errno.
            Error error = failed();
            ::close(fd);
            throw error;
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(size);
    return bytes;
}

} // namespace

HostUserFile::HostUserFile(std::filesystem::path file, WriteFunction write)
    : m_file(std::move(file)), m_write(std::move(write))
{
}

std::string HostUserFile::name() const
{
    return m_file.string();
}

bool HostUserFile::exists() const
{
    // The error_code form keeps this from throwing; a path that cannot be examined counts as
    // missing.
    std::error_code ignored;
    return std::filesystem::exists(m_file, ignored);
}

std::string HostUserFile::read() const
{
    return readHostFile(m_file);
}

void HostUserFile::replace(std::string_view bytes)
{
    if (std::error_code error = rewriteFile(m_file, bytes, {FileAccess::OwnerOnly, m_write}))
        throw Error("Cannot write " + m_file.string() + ": " + error.message());
}

bool HostUserFile::writable() const
{
    std::error_code ignored;
    // A missing file is judged by its folder. A bare file name has an empty parent path, which
    // stands for the current folder, hence the "." below.
    const std::filesystem::path target = std::filesystem::exists(m_file, ignored) ? m_file : m_file.parent_path();
    return ::access(target.empty() ? "." : target.c_str(), W_OK) == 0;
}

ExclusiveFileLock HostUserFile::lockChanges() const
{
    return ExclusiveFileLock(m_file);
}

// Keeps a reference to the machine, which must outlive this object. `folders` must not be empty,
// as every method reaches it through name().
MachineUserFile::MachineUserFile(Machine& machine, ProgramKind program, std::function<ProgramFolders()> folders)
    : m_machine(machine), m_program(programVariant(program)), m_folders(std::move(folders))
{
}

std::string MachineUserFile::name() const
{
    // Worked out anew on each call, so the path follows changes in the folders. The other methods
    // that need it more than once call name() once, so that their message names the path they
    // used.
    return userFileWindowsPath(m_program, m_folders());
}

bool MachineUserFile::exists() const
{
    return m_machine.files().exists(name());
}

std::string MachineUserFile::read() const
{
    const std::string path = name();
    std::string bytes;
    if (WinError e = m_machine.files().readFile(path, bytes); e != WinError::Success)
        throw Error("Cannot read " + path + ": " + describe(e));
    return bytes;
}

void MachineUserFile::replace(std::string_view bytes)
{
    const std::string path = name();
    // Attributes and sharing rules are left to the machine's file system; its error becomes the
    // exception's text.
    if (WinError e = m_machine.files().writeFile(path, bytes, FileAccess::OwnerOnly); e != WinError::Success)
        throw Error("Cannot write " + path + ": " + describe(e));
}

bool MachineUserFile::writable() const
{
    FileSystem& files = m_machine.files();
    const std::string path = name();
    HostEntry entry;
    // For a missing file the Windows path must still map to a host path, and that path's parent
    // folder must accept writes.
    if (!files.exists(path))
        return files.hostPath(path, entry) == WinError::Success &&
               ::access(entry.host.parent_path().c_str(), W_OK) == 0;
    std::uint32_t attributes = 0;
    // The DOS read-only attribute is tested separately from the host permission: either one alone
    // makes the file unwritable.
    if (files.getAttributes(path, attributes) != WinError::Success || (attributes & dosattr::ReadOnly) != 0)
        return false;
    return files.hostPath(path, entry) == WinError::Success && ::access(entry.host.c_str(), W_OK) == 0;
}

ExclusiveFileLock MachineUserFile::lockChanges() const
{
    const std::string path = name();
    HostEntry entry;
    // The lock is made from the host path, as in HostUserFile, so a Windows path that has no host
    // form cannot be locked and throws.
    if (WinError e = m_machine.files().hostPath(path, entry); e != WinError::Success)
        throw Error("Cannot lock " + path + ": " + describe(e));
    return ExclusiveFileLock(entry.host);
}

ProgramFolders machineProgramFolders(Machine& machine)
{
    const std::string dir = machine.programFolder();
    // Filled by position, so the order must match the members of ProgramFolders.
    return {dir, "", dir};
}

} // namespace vx
