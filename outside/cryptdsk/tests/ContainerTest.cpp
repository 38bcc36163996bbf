// The container file: create, write, reopen and read back; wrong key, wrong algorithm and files
// that are no container refused with the file unchanged; a damaged header replaced by its copy.
#include "outside/cryptdsk/container/Container.h"

#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/mount.h>

namespace vx::cryptdsk {
namespace {

// Two MiB, 2097152 bytes, for the whole container file. The data area is smaller: one header lies
// at the start and its copy in the last kHeaderSize bytes.
constexpr std::uint64_t kSize = 2 * 1024 * 1024;
constexpr std::string_view kKey = "hK3mW9qZ2bX7vN1c";

// Reads through stream buffer iterators, so no whitespace is skipped and null bytes survive. A
// file that cannot be opened reads as an empty string.
std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::filesystem::path& file, const std::string& bytes)
{
    // Truncation keeps an old longer tail from surviving behind shorter bytes. The stream is a
    // temporary: it is flushed and closed at the end of the statement, before the caller opens the
    // file again.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Rewrites the whole file with one byte XORed, so the size stays the same. A nonzero `xorWith`
// always changes the byte; `offset` must lie inside the file.
void patchByte(const std::filesystem::path& file, std::uint64_t offset, std::uint8_t xorWith)
{
    std::string bytes = readAll(file);
    bytes[offset] = static_cast<char>(bytes[offset] ^ xorWith);
    writeAll(file, bytes);
}

// The term i / 251 keeps the bytes from repeating every 256, so data read from a wrong block would
// show. With seed 1, byte 0 is 1, while byte 256 is 3328 + 1 + 1 = 3330, which is 2 modulo 256.
std::vector<std::uint8_t> pattern(std::size_t size, int seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + seed + i / 251);
    return bytes;
}

class ContainerTest : public ::testing::Test {
protected:
    std::filesystem::path blankFile(std::uint64_t size = kSize)
    {
        std::filesystem::path file = m_folder / "Varnex.cry";
        // Emptied first, so that the following resize fills the full length with zeros even when
        // an earlier call in the same test left a container under this name.
        std::ofstream(file, std::ios::binary | std::ios::trunc);
        std::filesystem::resize_file(file, size);
        return file;
    }

    // Makes a container and closes it again: the pointer is local, so callers get a path to a file
    // nobody holds open and must open it themselves. The checks are EXPECT because gtest's ASSERT
    // macros need a function that returns void.
    std::filesystem::path created(DiskAlgorithm algorithm = DiskAlgorithm::Quillon, KdfKind kdf = KdfKind::Argon2id)
    {
        std::filesystem::path file = blankFile();
        std::unique_ptr<Container> container;
        CreateOptions options{algorithm, "DATEN", kdf, 0};
        EXPECT_EQ(Container::create(file, kKey, options, container), ContainerResult::Ok);
        EXPECT_EQ(container->header().label, "DATEN");
        EXPECT_EQ(container->dataSize(), kSize - 2 * kHeaderSize);
        return file;
    }

    // gtest builds a new fixture for each test, so tests share no files. Within one test,
    // blankFile() and created() reuse a single file name.
    test::TempFolder m_folder;
};

// Six rounds, two key derivations times three algorithms, each on a new container. The pieces
// cover bytes 100 to 5099, 8192 to 12287, 19999 to 20001 and 65536 to 135535; none overlap, so no
// write may disturb what another one reads back.
TEST_F(ContainerTest, WhatIsWrittenReadsBackAfterReopeningWithEachAlgorithmAndKdf)
{
    for (KdfKind kdf : {KdfKind::Argon2id, KdfKind::Pbkdf2Sha512})
        for (DiskAlgorithm algorithm : {DiskAlgorithm::TripleDes, DiskAlgorithm::Quillon, DiskAlgorithm::Blowfish}) {
            SCOPED_TRACE(std::string(algorithmName(algorithm)) + " kdf " + std::to_string(static_cast<int>(kdf)));
            std::filesystem::path file = created(algorithm, kdf);
            // Unaligned pieces cross sector borders; a sector written whole lies between them.
            const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pieces = {
                {100, pattern(5000, 1)},
                {8192, pattern(4096, 2)},
                {20000 - 1, pattern(3, 3)},
                {65536, pattern(70000, 4)}};
            {
                // The inner block closes this container before the raw file is searched and
                // reopened, so what is read back later cannot come from this object's memory.
                std::unique_ptr<Container> container;
                ASSERT_EQ(Container::open(file, algorithm, kKey, container), ContainerResult::Ok);
                for (const auto& [offset, bytes] : pieces)
                    ASSERT_EQ(container->write(offset, bytes), 0);
                EXPECT_EQ(container->flush(), 0);
            }
            std::string raw = readAll(file);
            std::vector<std::uint8_t> first = pattern(5000, 1);
            // Looks for 50 bytes out of the middle of the first piece anywhere in the raw file.
            // Finding them would mean that a write had gone past the cipher.
            EXPECT_EQ(raw.find(std::string(first.begin() + 10, first.begin() + 60)), std::string::npos)
                << "no plain bytes in the container";
            std::unique_ptr<Container> container;
            ASSERT_EQ(Container::open(file, algorithm, kKey, container), ContainerResult::Ok);
            for (const auto& [offset, bytes] : pieces) {
                std::vector<std::uint8_t> back(bytes.size());
                // The byte count comes back apart from the error code, since a read may succeed
                // with fewer bytes than asked for; here it has to match the full piece.
                std::size_t done = 0;
                ASSERT_EQ(container->read(offset, back, done), 0);
                EXPECT_EQ(done, bytes.size());
                EXPECT_EQ(back, bytes) << "at " << offset;
            }
        }
}

TEST_F(ContainerTest, ReadsStopAndWritesFailAtTheEndOfTheDataArea)
{
    std::filesystem::path file = created();
    std::unique_ptr<Container> container;
    ASSERT_EQ(Container::open(file, DiskAlgorithm::Quillon, kKey, container), ContainerResult::Ok);
    std::uint64_t end = container->dataSize();
    std::vector<std::uint8_t> bytes(8192, 7);
    std::size_t done = 0;
    // Asks for 8192 bytes where 100 are left: the read succeeds and reports 100.
    EXPECT_EQ(container->read(end - 100, bytes, done), 0);
    EXPECT_EQ(done, 100u);
    // A write is not shortened as a read is: 8192 bytes at end - 100 are refused with ENOSPC,
    // while the next line's 100 bytes end exactly at the border and are accepted. The header copy
    // begins right behind that border.
    EXPECT_EQ(container->write(end - 100, bytes), ENOSPC);
    EXPECT_EQ(container->write(end - 100, std::span(bytes).first(100)), 0);
    container.reset();
    ASSERT_EQ(Container::open(file, DiskAlgorithm::Quillon, kKey, container), ContainerResult::Ok)
        << "a write up to the end leaves the header copy whole";
}

TEST_F(ContainerTest, WrongKeyAndWrongAlgorithmAreRefusedAndChangeNothing)
{
    std::filesystem::path file = created(DiskAlgorithm::Blowfish);
    patchByte(file, 10000, 0x40); // a damaged copy would be repaired by a successful open
    // This byte lies in the header copy. An open that repaired before it had checked key and
    // algorithm would rewrite it, and the comparison at the end of the test would fail.
    patchByte(file, kSize - 100, 0x40);
    const std::string before = readAll(file);
    // The wrong keys come with the right algorithm and the wrong algorithms with the right key, so
    // each result has one cause. Two of the keys are near misses: the last character changed, and
    // the last character left off.
    const struct {
        DiskAlgorithm algorithm;
        std::string_view key;
        ContainerResult expected;
    } cases[] = {
        {DiskAlgorithm::Blowfish, "hK3mW9qZ2bX7vN1d", ContainerResult::WrongKey},
        {DiskAlgorithm::Blowfish, "hK3mW9qZ2bX7vN1", ContainerResult::WrongKey},
        {DiskAlgorithm::Blowfish, "", ContainerResult::WrongKey},
        {DiskAlgorithm::TripleDes, kKey, ContainerResult::WrongAlgorithm},
        {DiskAlgorithm::Quillon, kKey, ContainerResult::WrongAlgorithm},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Container> container;
        EXPECT_EQ(Container::open(file, c.algorithm, c.key, container), c.expected) << c.key;
        // A refused open must leave the caller's pointer empty, so that no half-opened container
        // can be used.
        EXPECT_FALSE(container);
    }
    EXPECT_EQ(readAll(file), before);
}

TEST_F(ContainerTest, FilesThatAreNoContainerAreRefusedUnchanged)
{
    std::filesystem::path good = created();
    const std::string container = readAll(good);
    std::string noise(kSize, '\0');
    // A fixed multiplicative sequence, the same on each run; byte 1, for example, is 2654435761 >>
    // 13 = 324027, whose low eight bits are 187. It has the full container size, so it has to be
    // refused for its content and not for its length.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(i * 2654435761u >> 13);
    // The file cut by 65536 bytes still starts with an intact header but has lost its copy at the
    // end. It must count as too short, not as a container whose copy can be repaired.
    const struct {
        const char* what;
        std::string bytes;
        ContainerResult expected;
    } cases[] = {
        {"another file", noise, ContainerResult::Foreign},
        {"shorter than two headers", container.substr(0, 6000), ContainerResult::TooShort},
        {"cut short after creation", container.substr(0, kSize - 65536), ContainerResult::TooShort},
        {"empty", "", ContainerResult::TooShort},
    };
    for (const auto& c : cases) {
        std::filesystem::path file = m_folder / "other.cry";
        writeAll(file, c.bytes);
        std::unique_ptr<Container> opened;
        EXPECT_EQ(Container::open(file, DiskAlgorithm::Quillon, kKey, opened), c.expected) << c.what;
        EXPECT_EQ(readAll(file), c.bytes) << c.what;
    }
    std::unique_ptr<Container> opened;
    EXPECT_EQ(Container::open(m_folder / "missing.cry", DiskAlgorithm::Quillon, kKey, opened),
              ContainerResult::NotFound);
}

TEST_F(ContainerTest, CreateNeedsABlankFileOfSomeSize)
{
    std::filesystem::path file = created();
    const std::string before = readAll(file);
    std::unique_ptr<Container> container;
    // The file already holds a container, so creating over it must fail and leave its bytes alone,
    // even with the right key.
    EXPECT_EQ(Container::create(file, kKey, {}, container), ContainerResult::NotBlank);
    EXPECT_EQ(readAll(file), before);
    // The smallest file is two headers plus kMinimumDataSize; this one is 512 bytes below that.
    // blankFile() empties the same path first, so the refusal is about size and not about old
    // content.
    EXPECT_EQ(Container::create(blankFile(2 * kHeaderSize + kMinimumDataSize - 512), kKey, {}, container),
              ContainerResult::TooShort);
}

TEST_F(ContainerTest, ADamagedHeaderIsReplacedByItsCopyOnceTheKeyOpens)
{
    // Each byte flipped lies in another field: magic, algorithm, geometry, salt, wrap, label, checksum.
    for (std::uint64_t offset : {0u, 10u, 20u, 45u, 100u, 165u, 4090u}) {
        SCOPED_TRACE(offset);
        std::filesystem::path file = created();
        const std::string original = readAll(file);
        patchByte(file, offset, 0x01);

        std::unique_ptr<Container> container;
        // The first header is damaged, yet the answer is WrongKey and not Damaged: the key is
        // judged by the intact copy, and the repair waits until a key has opened it.
        EXPECT_EQ(Container::open(file, DiskAlgorithm::Quillon, "wrong key text!!", container),
                  ContainerResult::WrongKey);
        EXPECT_NE(readAll(file), original) << "a wrong key repairs nothing";

        HeaderRepair repair = HeaderRepair::None;
        ASSERT_EQ(Container::open(file, DiskAlgorithm::Quillon, kKey, container, &repair), ContainerResult::Ok);
        EXPECT_EQ(repair, HeaderRepair::FirstFromCopy);
        container.reset();
        // Byte for byte the same as before the damage, so the repair restores the first header
        // exactly and touches nothing else in the file.
        EXPECT_EQ(readAll(file), original);
    }
    std::filesystem::path file = created();
    const std::string original = readAll(file);
    // The opposite case: byte 30 of the copy is damaged and the first header is whole.
    patchByte(file, kSize - kHeaderSize + 30, 0x80);
    HeaderRepair repair = HeaderRepair::None;
    std::unique_ptr<Container> container;
    ASSERT_EQ(Container::open(file, DiskAlgorithm::Quillon, kKey, container, &repair), ContainerResult::Ok);
    EXPECT_EQ(repair, HeaderRepair::CopyFromFirst);
    // Read while the container is still open, so the repair has to be written by the open itself
    // and not put off until the close.
    EXPECT_EQ(readAll(file), original);
}

TEST_F(ContainerTest, BothHeadersDamagedIsAClearFailure)
{
    std::filesystem::path file = created();
    patchByte(file, 30, 0x01);
    // The same byte is flipped in both headers, so neither can serve as the source of a repair.
    // The key given below is the right one, which leaves the damage as the cause of the refusal.
    patchByte(file, kSize - kHeaderSize + 30, 0x01);
    const std::string before = readAll(file);
    std::unique_ptr<Container> container;
    EXPECT_EQ(Container::open(file, DiskAlgorithm::Quillon, kKey, container), ContainerResult::Damaged);
    EXPECT_EQ(readAll(file), before);
}

// A small host file system of its own (tmpfs), mounted for one test and taken off after it.
class SmallHost {
public:
    SmallHost(const std::filesystem::path& folder, const char* size) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        // A refused mount is kept as a flag instead of failing here, so that a test without the
        // right to mount can skip itself. `size` is passed on as tmpfs's option text, such as
        // "size=20m".
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallHost()
    {
        // MNT_DETACH takes the mount off even if a file on it is still open, for instance when a
        // test ends early. Without the flag's check, a failed mount would lead to unmounting
        // something this object never mounted.
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    // A copy would detach the same folder a second time in its destructor.
    SmallHost(const SmallHost&) = delete;
    SmallHost& operator=(const SmallHost&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

// A container is given all its blocks when it is made: one larger than the host's free space is
// refused with the file still blank, not left to fail with I/O errors once the disk fills.
TEST_F(ContainerTest, ANewContainerMustFitTheHost)
{
    // A local of the test body, so it is unmounted before the fixture's m_folder, in which it
    // lies, is destroyed.
    SmallHost host(m_folder / "host", "size=20m");
    if (!host.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    struct Case {
        std::uint64_t size;
        ContainerResult result;
    };
    // The host holds 20 MiB: 64 MiB is far too much, 21 MiB is too much by a little, and 8 MiB
    // fits.
    const Case cases[] = {
        {64u << 20, ContainerResult::NoSpace},
        {21u << 20, ContainerResult::NoSpace},
        {8u << 20, ContainerResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::filesystem::path file = m_folder / "host" / "Varnex.cry";
        std::ofstream(file, std::ios::binary | std::ios::trunc);
        // Growing the file leaves a hole that takes no blocks, so even 64 MiB succeeds on this
        // small host. The lack of space first shows when create() asks for the blocks.
        std::filesystem::resize_file(file, c.size);
        std::unique_ptr<Container> container;
        EXPECT_EQ(Container::create(file, kKey, {DiskAlgorithm::Quillon, "DATEN", KdfKind::Argon2id, 0}, container),
                  c.result);
        if (c.result != ContainerResult::Ok) {
            const std::string bytes = readAll(file);
            EXPECT_EQ(bytes.size(), c.size);
            // No byte other than zero, so a refused create has not left a header behind either.
            EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "the file stays blank";
            continue;
        }
        std::vector<std::uint8_t> last = pattern(4096, 7);
        // Writes the last 4096 bytes of the data area, the part that would fail first if the
        // blocks had not been set aside up to the end.
        EXPECT_EQ(container->write(container->dataSize() - last.size(), last), 0) << "the last sector is there";
        // Closed before the file is removed, because an open file keeps its blocks after its name
        // is gone.
        container.reset();
        std::filesystem::remove(file);
    }
}

// A header's checksum is plain SHA-256, which anybody can write: its key derivation is bounded
// before any key is derived, or opening a crafted file would take the host's memory or minutes.
TEST_F(ContainerTest, AHeaderWhoseKeyDerivationIsOutOfBoundsIsDamaged)
{
    struct Case {
        KdfKind kind;
        std::uint32_t cost;
        std::uint32_t memoryKiB;
        bool valid;
    };
    // Each limit is tried at its largest value and one above it. For Argon2id passes and memory
    // are also bounded together: 16 passes with the largest memory are valid, the largest number
    // of passes with that memory is not.
    const Case cases[] = {
        {KdfKind::Argon2id, kMaxArgonPasses, 64 * 1024, true},
        {KdfKind::Argon2id, kMaxArgonPasses + 1, 64 * 1024, false},
        {KdfKind::Argon2id, 16, kMaxArgonMemoryKiB, true},
        {KdfKind::Argon2id, 1, kMaxArgonMemoryKiB + 1, false},
        {KdfKind::Argon2id, kMaxArgonPasses, kMaxArgonMemoryKiB, false}, // each bound kept, the work not
        {KdfKind::Argon2id, 1000, 4u * 1024 * 1024, false},
        {KdfKind::Argon2id, 0, 64 * 1024, false},
        {KdfKind::Pbkdf2Sha512, kMaxPbkdf2Iterations, 0, true},
        {KdfKind::Pbkdf2Sha512, kMaxPbkdf2Iterations + 1, 0, false},
        {KdfKind::Pbkdf2Sha512, 100'000'000, 0, false},
        {KdfKind::Pbkdf2Sha512, 1000, 64, false}, // no memory for PBKDF2
    };
    const std::filesystem::path file = created();
    // Each case starts from these untouched bytes, so changes made for one case do not carry over
    // into the next.
    const std::string made = readAll(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " cost " + std::to_string(c.cost) + " memory " +
                     std::to_string(c.memoryKiB));
        ContainerHeader header;
        // Starts from a real header and changes just the three derivation fields, so a refusal can
        // have no other cause.
        ASSERT_EQ(decodeHeader({reinterpret_cast<const std::uint8_t*>(made.data()), kHeaderSize}, header),
                  HeaderState::Valid);
        header.kdf.kind = c.kind;
        header.kdf.cost = c.cost;
        header.kdf.memoryKiB = c.memoryKiB;
        const HeaderBlock crafted = encodeHeader(header); // with a matching checksum
        ContainerHeader read;
        EXPECT_EQ(decodeHeader(crafted, read), c.valid ? HeaderState::Valid : HeaderState::Damaged);
        if (c.valid)
            continue; // deriving from the largest parameters is what the bound allows, not what a test needs
        std::string bytes = made;
        bytes.replace(0, kHeaderSize, reinterpret_cast<const char*>(crafted.data()), kHeaderSize);
        // Both headers get the crafted block. With an intact copy at the end, the open could fall
        // back on it and repair the first header, and the refusal would not be seen.
        bytes.replace(kSize - kHeaderSize, kHeaderSize, reinterpret_cast<const char*>(crafted.data()), kHeaderSize);
        writeAll(file, bytes);
        std::unique_ptr<Container> container;
        // The key is the right one, so Damaged shows that the header is turned down for its
        // parameters.
        EXPECT_EQ(Container::open(file, DiskAlgorithm::Quillon, kKey, container), ContainerResult::Damaged);
        EXPECT_EQ(readAll(file), bytes) << "nothing is repaired";
    }
}

// What the driver writes for a new container stays within the bounds it reads, however long it
// is told to make the derivation take.
TEST(KeyDerivation, NewParametersStayWithinTheBounds)
{
    // Six combinations. Zero milliseconds must still give a usable cost, since a cost of 0 is
    // refused for Argon2id above, and 600000 ms, ten minutes, must be capped at the limits.
    for (KdfKind kind : {KdfKind::Argon2id, KdfKind::Pbkdf2Sha512})
        for (unsigned milliseconds : {0u, 60u, 600'000u}) {
            KdfParameters parameters = chooseKdfParameters(kind, milliseconds);
            EXPECT_TRUE(kdfWithinBounds(parameters))
                << static_cast<int>(kind) << " " << milliseconds << " ms: cost " << parameters.cost;
        }
}

} // namespace
} // namespace vx::cryptdsk
