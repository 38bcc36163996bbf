// A crypto-disk container file: its two headers, the data key they wrap, and the data area read
// and written through the sector cipher. Opening checks the key text against the wrap's tag and
// changes nothing unless it succeeds; only then is a damaged header rewritten from the good one.
#pragma once

#include "outside/cryptdsk/container/ContainerHeader.h"
#include "outside/cryptdsk/container/SectorCipher.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

namespace vx::cryptdsk {

enum class ContainerResult {
    Ok,
    NotFound,       // no such file, or not a regular file
    TooShort,       // shorter than two headers and a data area, or truncated after creation
    NotBlank,       // create: the file already holds data at its start
    NoSpace,        // create: the host has no room for the whole file
    Foreign,        // open: not a container of ours
    Damaged,        // both headers damaged
    Unsupported,    // a later format version
    WrongAlgorithm, // the record's algorithm is not the container's
    WrongKey,       // the key text fails the wrap's tag
    IoError,
};

// A sentence for the log and the command line; never holds key material.
std::string_view describe(ContainerResult result);

// The smallest data area a container may have.
inline constexpr std::uint64_t kMinimumDataSize = 256 * 1024;

struct CreateOptions {
    DiskAlgorithm algorithm = DiskAlgorithm::Quillon;
    std::string label;
    KdfKind kdf = KdfKind::Argon2id;
    unsigned kdfMilliseconds = 500;
};

// Which header an open rewrote from the other.
enum class HeaderRepair { None, FirstFromCopy, CopyFromFirst };

class Container {
public:
    // Writes both headers of a new container into the blank file `file` (its length is the
    // container's size) with a fresh random data key, wrapped under `keyText`. The file's blocks
    // are allocated on the host first (NoSpace when they do not fit), so that a disk never meets a
    // full host halfway.
    static ContainerResult create(const std::filesystem::path& file, std::string_view keyText,
                                  const CreateOptions& options, std::unique_ptr<Container>& container);
    // Opens an existing container with the algorithm and key text of a disk record.
    static ContainerResult open(const std::filesystem::path& file, DiskAlgorithm algorithm, std::string_view keyText,
                                std::unique_ptr<Container>& container, HeaderRepair* repair = nullptr);

    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    const ContainerHeader& header() const { return m_header; }
    std::uint64_t dataSize() const { return m_header.dataSize; }
    std::uint64_t fileSize() const { return m_fileSize; }
    // The host file's identity, to tell that a container is already open.
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

    // Plain bytes of the data area at any offset and length; 0 or an errno. Reads end at the end
    // of the data area (`done` says how many bytes), writes past it fail with ENOSPC.
    int read(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& done) const;
    int write(std::uint64_t offset, std::span<const std::uint8_t> in);
    // Everything written reaches the disk; 0 or an errno.
    int flush() const;
    // Overwrites both headers with zeros, making the file blank again (a create that failed
    // later); false when that cannot be written.
    bool eraseHeaders();

private:
    Container(int fd, ContainerHeader header, std::uint64_t fileSize, const SecretBytes& dataKey);

    int m_fd;
    ContainerHeader m_header;
    std::uint64_t m_fileSize;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    SectorCipher m_cipher;
    // Whole-sector writes share it; a write of part of a sector reads, merges and writes alone.
    mutable std::shared_mutex m_sectorLock;

    int readSectors(std::uint64_t first, std::span<std::uint8_t> buffer) const;
    int writeSectors(std::uint64_t first, std::span<std::uint8_t> buffer);
};

} // namespace vx::cryptdsk
