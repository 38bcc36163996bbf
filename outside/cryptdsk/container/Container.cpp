// Creating and opening containers, and the data area's I/O.
#include "outside/cryptdsk/container/Container.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vx::cryptdsk {
namespace {

// Sole owner of a descriptor until release(), so that each early return in create() and open()
// closes the file. A value of -1 means that nothing is owned.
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
    // Hands the descriptor over and leaves -1 behind, so the destructor does not close what the
    // Container now owns.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Fills the whole span or returns false. pread may deliver less than asked: if 1000 of 4096 bytes
// arrive, the next round asks for 3096 at offset + 1000. An interrupted call is repeated, and the
// end of the file counts as failure.
bool readFully(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The counterpart of readFully, but it returns the errno so that write() can pass it on. After a
// failure, part of the data may already be in the file.
int writeFully(int fd, std::uint64_t offset, std::span<const std::uint8_t> in)
{
    std::size_t done = 0;
    while (done < in.size()) {
        ssize_t n = ::pwrite(fd, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that makes no progress sets no errno; without this case the loop could run
        // forever.
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The caller's scratch buffer of at least `size` bytes, kept per thread between requests.
std::span<std::uint8_t> scratch(std::size_t size)
{
    // The buffer only grows and is reused by the next request on the same thread. A span from it
    // is therefore valid only until the next call, and it still holds old bytes that the caller
    // must overwrite.
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    return {buffer.data(), size};
}

// Opens the container file for reading and writing; `fd` owns it whenever it was opened.
ContainerResult openFile(const std::filesystem::path& file, FileDescriptor& fd, struct stat& info)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the path with ELOOP, which is
    // reported as NotFound, like a missing file.
    int opened = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (opened < 0)
        return errno == ENOENT || errno == ELOOP ? ContainerResult::NotFound : ContainerResult::IoError;
    fd.reset(opened);
    if (::fstat(opened, &info) != 0)
        return ContainerResult::IoError;
    if (!S_ISREG(info.st_mode))
        return ContainerResult::NotFound;
    return ContainerResult::Ok;
}

// Gives the whole file its blocks on the host, or says it cannot have them. A file system that
// cannot allocate ahead is asked for its free space instead.
ContainerResult reserveSpace(int fd, std::uint64_t fileSize)
{
    // The range is the file's present length, so blocks are allocated without changing its size or
    // content.
    if (::fallocate(fd, 0, 0, static_cast<off_t>(fileSize)) == 0)
        return ContainerResult::Ok;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        return ContainerResult::NoSpace;
    if (errno != EOPNOTSUPP)
        return ContainerResult::IoError;
    struct statvfs host {};
    struct stat info {};
    if (::fstatvfs(fd, &host) != 0 || ::fstat(fd, &info) != 0)
        return ContainerResult::IoError;
    // st_blocks counts units of 512 bytes, whatever the file system's block size. Blocks the file
    // already has need no new room: a 100 MiB file with 30 MiB allocated passes when 70 MiB are
    // free.
    const std::uint64_t allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
    const std::uint64_t available = std::uint64_t{host.f_bavail} * host.f_frsize;
    return fileSize <= allocated + available ? ContainerResult::Ok : ContainerResult::NoSpace;
}

} // namespace

std::string_view describe(ContainerResult result)
{
    // There is no default case, so a compiler can warn when a new result lacks its text. The
    // return after the switch serves values outside the enumeration.
    switch (result) {
    case ContainerResult::Ok:
        return "done";
    case ContainerResult::NotFound:
        return "the container file does not exist or is not a file";
    case ContainerResult::TooShort:
        return "the container file is too short (or was cut short)";
    case ContainerResult::NotBlank:
        return "the file already holds data; a new container needs a blank file";
    case ContainerResult::NoSpace:
        return "the host has no room for the whole container file";
    case ContainerResult::Foreign:
        return "the file is not a crypto-disk container";
    case ContainerResult::Damaged:
        return "both headers of the container are damaged";
    case ContainerResult::Unsupported:
        return "the container was made by a later version";
    case ContainerResult::WrongAlgorithm:
        return "the container uses another algorithm";
    case ContainerResult::WrongKey:
        return "the key does not open the container";
    case ContainerResult::IoError:
        return "the container file cannot be read or written";
    }
    return "unknown";
}

// Takes over `fd`, which the destructor closes. The cipher is built from m_header, not from the
// moved-from parameter, so m_header must stay declared before m_cipher. If fstat fails, device and
// inode stay 0.
Container::Container(int fd, ContainerHeader header, std::uint64_t fileSize, const SecretBytes& dataKey)
    : m_fd(fd), m_header(std::move(header)), m_fileSize(fileSize),
      m_cipher(m_header.algorithm, dataKey.view(), m_header.sectorSize)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        m_device = info.st_dev;
        m_inode = info.st_ino;
    }
}

Container::~Container()
{
    ::close(m_fd);
}

// All checks and the reservation come before the first write, so a refused file keeps its content.
// Both headers are written only once the key is wrapped, and the file is synced before the
// container is handed out.
ContainerResult Container::create(const std::filesystem::path& file, std::string_view keyText,
                                  const CreateOptions& options, std::unique_ptr<Container>& container)
{
    FileDescriptor fd(-1);
    struct stat info {};
    if (ContainerResult result = openFile(file, fd, info); result != ContainerResult::Ok)
        return result;
    auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (fileSize < 2 * kHeaderSize + kMinimumDataSize)
        return ContainerResult::TooShort;
    HeaderBlock start{};
    if (!readFully(fd.get(), 0, start))
        return ContainerResult::IoError;
    // Only the block at the start is examined; data further on does not stop a create. A file
    // treated by eraseHeaders() passes this test again.
    if (std::any_of(start.begin(), start.end(), [](std::uint8_t b) { return b != 0; }))
        return ContainerResult::NotBlank;
    if (ContainerResult reserved = reserveSpace(fd.get(), fileSize); reserved != ContainerResult::Ok)
        return reserved;

    ContainerHeader header;
    header.algorithm = options.algorithm;
    header.sectorSize = kDefaultSectorSize;
    header.dataOffset = kHeaderSize;
    // The data area lies between the two headers and is rounded down to whole sectors. With
    // 512-byte sectors, 262644 bytes between them give 512 sectors, or 262144 bytes; the last 500
    // stay unused.
    header.dataSize = (fileSize - 2 * kHeaderSize) / kDefaultSectorSize * kDefaultSectorSize;
    header.label = options.label.substr(0, kMaxLabelSize);
    header.kdf = chooseKdfParameters(options.kdf, options.kdfMilliseconds);
    // Sectors are encrypted with this random key, and the key text only wraps it.
    SecretBytes dataKey(kDataKeySize);
    randomBytes({dataKey.data(), dataKey.size()});
    {
        SecretBytes wrap = deriveWrapKey(keyText, header.kdf);
        // The associated data is taken from the header, so its fields are set before this call.
        // open() computes it again from the decoded header, and the unwrap has to match. Encoding
        // comes afterwards because the block must contain the wrapped key.
        wrapKey(wrap, dataKey.view(), wrapAssociatedData(header), header.nonce, header.wrappedKey);
    }
    HeaderBlock block = encodeHeader(header);
    if (writeFully(fd.get(), 0, block) != 0 || writeFully(fd.get(), fileSize - kHeaderSize, block) != 0 ||
        ::fdatasync(fd.get()) != 0)
        return ContainerResult::IoError;
    container.reset(new Container(fd.release(), std::move(header), fileSize, dataKey));
    return ContainerResult::Ok;
}

// Reads both headers, picks a valid one and proves the key before it writes anything. The first
// header wins when both are valid.
ContainerResult Container::open(const std::filesystem::path& file, DiskAlgorithm algorithm, std::string_view keyText,
                                std::unique_ptr<Container>& container, HeaderRepair* repair)
{
    // Set at once, so a caller sees None after any failure as well.
    if (repair)
        *repair = HeaderRepair::None;
    FileDescriptor fd(-1);
    struct stat info {};
    if (ContainerResult result = openFile(file, fd, info); result != ContainerResult::Ok)
        return result;
    auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (fileSize < 2 * kHeaderSize)
        return ContainerResult::TooShort;
    HeaderBlock first{};
    HeaderBlock copy{};
    if (!readFully(fd.get(), 0, first) || !readFully(fd.get(), fileSize - kHeaderSize, copy))
        return ContainerResult::IoError;
    ContainerHeader fromFirst;
    ContainerHeader fromCopy;
    HeaderState firstState = decodeHeader(first, fromFirst);
    HeaderState copyState = decodeHeader(copy, fromCopy);
    // With no valid header, a later version on either side decides first. Foreign needs both sides
    // to be foreign; one foreign and one damaged header give Damaged, since the file may well have
    // been a container.
    if (firstState != HeaderState::Valid && copyState != HeaderState::Valid) {
        if (firstState == HeaderState::Unsupported || copyState == HeaderState::Unsupported)
            return ContainerResult::Unsupported;
        if (firstState == HeaderState::Foreign && copyState == HeaderState::Foreign)
            return ContainerResult::Foreign;
        return ContainerResult::Damaged;
    }
    bool useFirst = firstState == HeaderState::Valid;
    ContainerHeader& header = useFirst ? fromFirst : fromCopy;
    const HeaderBlock& good = useFirst ? first : copy;
    // A file cut short after creation can still have a valid first header, but the data area it
    // describes then runs into the place of the last header or beyond the end.
    if (header.dataOffset + header.dataSize > fileSize - kHeaderSize)
        return ContainerResult::TooShort;
    if (header.algorithm != algorithm)
        return ContainerResult::WrongAlgorithm;

    SecretBytes dataKey;
    {
        SecretBytes wrap = deriveWrapKey(keyText, header.kdf);
        if (!unwrapKey(wrap, header.wrappedKey, wrapAssociatedData(header), header.nonce, dataKey) ||
            dataKey.size() != kDataKeySize)
            return ContainerResult::WrongKey;
    }
    // The key is right: now a damaged or missing header may be rewritten from the good one.
    HeaderRepair done = HeaderRepair::None;
    if (!useFirst) {
        if (writeFully(fd.get(), 0, good) != 0)
            return ContainerResult::IoError;
        done = HeaderRepair::FirstFromCopy;
    } else if (copy != good) {
        if (writeFully(fd.get(), fileSize - kHeaderSize, good) != 0)
            return ContainerResult::IoError;
        done = HeaderRepair::CopyFromFirst;
    }
    if (done != HeaderRepair::None && ::fdatasync(fd.get()) != 0)
        return ContainerResult::IoError;
    if (repair)
        *repair = done;
    container.reset(new Container(fd.release(), std::move(header), fileSize, dataKey));
    return ContainerResult::Ok;
}

// `first` counts sectors from the start of the data area, and the buffer must be whole sectors.
// The same number goes to the cipher here and in writeSectors(), so both sides must count alike.
// The caller holds m_sectorLock.
int Container::readSectors(std::uint64_t first, std::span<std::uint8_t> buffer) const
{
    std::uint64_t offset = m_header.dataOffset + first * m_header.sectorSize;
    if (!readFully(m_fd, offset, buffer))
        return EIO;
    m_cipher.decrypt(first, buffer);
    return 0;
}

// Encrypts in place: afterwards the buffer holds cipher text and cannot be used as plain data.
// That is why write() passes its scratch copy and not the caller's bytes.
int Container::writeSectors(std::uint64_t first, std::span<std::uint8_t> buffer)
{
    m_cipher.encrypt(first, buffer);
    return writeFully(m_fd, m_header.dataOffset + first * m_header.sectorSize, buffer);
}

int Container::read(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& done) const
{
    done = 0;
    // Reading at or past the end is no error: the result is 0 with `done` at 0.
    if (offset >= m_header.dataSize || out.empty())
        return 0;
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_header.dataSize - offset));
    const std::uint64_t sector = m_header.sectorSize;
    std::uint64_t first = offset / sector;
    // Rounds up to the sector after the last one touched. With 512-byte sectors, offset 700 and
    // length 400 give first 1 and end 3, so 1024 bytes are read and the wanted ones begin at 188
    // in the buffer.
    std::uint64_t end = (offset + length + sector - 1) / sector;
    std::span<std::uint8_t> buffer = scratch(static_cast<std::size_t>((end - first) * sector));
    std::shared_lock lock(m_sectorLock);
    if (int error = readSectors(first, buffer); error != 0)
        return error;
    std::memcpy(out.data(), buffer.data() + (offset - first * sector), length);
    done = length;
    return 0;
}

int Container::write(std::uint64_t offset, std::span<const std::uint8_t> in)
{
    if (in.empty())
        return 0;
    // A write that would pass the end is refused whole; nothing is shortened, unlike in read().
    if (offset + in.size() > m_header.dataSize)
        return ENOSPC;
    const std::uint64_t sector = m_header.sectorSize;
    std::uint64_t first = offset / sector;
    std::uint64_t end = (offset + in.size() + sector - 1) / sector;
    std::span<std::uint8_t> buffer = scratch(static_cast<std::size_t>((end - first) * sector));
    bool partialHead = offset % sector != 0;
    bool partialTail = (offset + in.size()) % sector != 0;
    std::unique_lock<std::shared_mutex> exclusive(m_sectorLock, std::defer_lock);
    std::shared_lock<std::shared_mutex> shared(m_sectorLock, std::defer_lock);
    // Bytes around a partial write must come from the file, because the scratch buffer holds old
    // ones. The exclusive lock spans read, merge and write, so no other write can change the
    // sector in between.
    if (partialHead || partialTail) {
        exclusive.lock();
        if (partialHead)
            if (int error = readSectors(first, buffer.first(sector)); error != 0)
                return error;
        // Skips the second read when head and tail are the same sector. With 512-byte sectors,
        // offset 700 and length 100 touch only sector 1, already read as the head; offset 512 with
        // the same length has no partial head, so it is read here.
        if (partialTail && (end - 1 > first || !partialHead))
            if (int error = readSectors(end - 1, buffer.last(sector)); error != 0)
                return error;
    } else {
        shared.lock();
    }
    std::memcpy(buffer.data() + (offset - first * sector), in.data(), in.size());
    return writeSectors(first, buffer);
}

// The data area is left as it is, but the wrapped data key goes with the headers. The first
// failing step ends the sequence, so false can mean that one header is already gone.
bool Container::eraseHeaders()
{
    HeaderBlock zeros{};
    return writeFully(m_fd, 0, zeros) == 0 && writeFully(m_fd, m_fileSize - kHeaderSize, zeros) == 0 &&
           ::fdatasync(m_fd) == 0;
}

int Container::flush() const
{
    return ::fdatasync(m_fd) == 0 ? 0 : errno;
}

} // namespace vx::cryptdsk
