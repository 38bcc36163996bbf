// Whole-file rewrite through a temporary file, fsync and rename.
#include "platform/FileRewrite.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::error_code writeAll(int fd, std::string_view bytes, const WriteFunction& write)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write ? write(fd, bytes.data() + done, bytes.size() - done)
                          : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Makes the rename itself durable.
void syncFolder(const std::filesystem::path& folder)
{
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace

std::error_code rewriteFile(const std::filesystem::path& target, std::string_view bytes, const WriteFunction& write)
{
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor temp(::mkostemp(pattern.data(), O_CLOEXEC));
    if (temp.get() < 0)
        return lastError();

    struct stat old {};
    mode_t mode = 0644;
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    std::error_code error = writeAll(temp.get(), bytes, write);
    if (!error && ::fchmod(temp.get(), mode) != 0)
        error = lastError();
    if (!error && ::fsync(temp.get()) != 0)
        error = lastError();
    if (!error && ::close(temp.release()) != 0)
        error = lastError();
    if (!error && ::rename(pattern.c_str(), target.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlink(pattern.c_str());
        return error;
    }
    syncFolder(folder);
    return {};
}

} // namespace vx
