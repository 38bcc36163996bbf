/*
 * Makes the file load and checks it as it goes, reporting failure through a bool instead of
 * stopping the caller. Small files go through four separate passes over the same names, so each
 * kind of call runs over the whole set before the next begins. For the big file the writer stamps
 * a counter into each piece, and the reader rebuilds that stamp in a second buffer to compare.
 * Both sides must therefore use the same piece size and the same filler bytes.
 */
#include "bench/FileWork.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::bench {
namespace {

// Overwrites only the first sizeof index bytes and leaves the filler behind them, so the piece
// must be at least that long.
void stampPiece(std::vector<char>& piece, std::size_t index)
{
    std::memcpy(piece.data(), &index, sizeof index);
}

} // namespace

std::vector<std::string> smallFileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (int i = 0; i < kSmallFiles; ++i)
        names.push_back((folder / ("F" + std::to_string(i) + ".TXT")).string());
    return names;
}

bool smallFilesRound(const std::vector<std::string>& names)
{
    // A failure only sets `wrong`; the passes carry on, so the files are still deleted at the end.
    // After a failed open, fd is -1 and the write or read on it fails too.
    const std::string text(100, 'x');
    char buffer[256];
    bool wrong = false;
    for (const std::string& name : names) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        wrong |= ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size());
        ::close(fd);
    }
    for (const std::string& name : names) {
        struct stat st {};
        wrong |= ::stat(name.c_str(), &st) != 0 || st.st_size != static_cast<off_t>(text.size());
    }
    for (const std::string& name : names) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        // The buffer is larger than the 100 bytes expected, so a longer file shows up as a wrong
        // count. The bytes are compared only when the count is right.
        wrong |= ::read(fd, buffer, sizeof buffer) != static_cast<ssize_t>(text.size()) ||
                 std::memcmp(buffer, text.data(), text.size()) != 0;
        ::close(fd);
    }
    for (const std::string& name : names)
        wrong |= ::unlink(name.c_str()) != 0;
    return !wrong;
}

bool writeBigFile(const std::string& name, std::vector<char>& piece, Sync sync)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool whole = fd >= 0;
    // With 1 MiB pieces the index runs from 0 to 199.
    for (std::size_t index = 0; whole && index < kBigFile / piece.size(); ++index) {
        stampPiece(piece, index);
        whole = ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
    }
    if (whole && sync == Sync::Yes)
        whole = ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed write.
    return ::close(fd) == 0 && whole;
}

bool readBigFile(const std::string& name, std::vector<char>& piece, std::vector<char>& expected)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t index = 0;
    bool same = fd >= 0;
    for (; same; ++index) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got == 0)
            break;
        stampPiece(expected, index);
        // A partial read counts as a failure, not as something to continue.
        same =
            got == static_cast<ssize_t>(piece.size()) && std::memcmp(piece.data(), expected.data(), piece.size()) == 0;
    }
    ::close(fd);
    // A file cut at a piece boundary matches up to its end, and only this count gives it away: 150
    // pieces are not 200.
    return same && index == kBigFile / piece.size();
}

} // namespace vx::bench
