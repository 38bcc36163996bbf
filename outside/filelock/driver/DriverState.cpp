// Keeping and restoring the FILELOCK driver's state.
#include "outside/filelock/driver/DriverState.h"

#include "core/ByteCursor.h"
#include "core/FileLockControl.h"
#include "platform/FileRewrite.h"
#include "platform/Log.h"

#include <array>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

// Keeps the latest input of each state-setting control code in a map, writes the whole map to one
// file after each change, and feeds it back through a callback. The file is this magic line
// followed by records of code, length and input bytes. One fixed list of codes decides both what
// may be kept and the order of replay, so load() has to come before replay() for anything to be
// sent.
constexpr std::string_view kMagic = "VXFILELOCK-STATE 1\n";

// Protection last, after everything it depends on; code 55 just before code 50, as the guard sends.
constexpr std::array<std::uint32_t, 7> kRestoreOrder{kSetProcessList, kSetRuleTable,       kSetLogPath,   kSetLogSwitch,
                                                     kSetScanMode,    kAnnounceProtection, kSetProtection};

} // namespace

bool DriverState::setsState(std::uint32_t code)
{
    for (std::uint32_t known : kRestoreOrder)
        if (known == code)
            return true;
    return false;
}

bool DriverState::load()
{
    // Cleared before anything can fail, so inputs from an earlier load do not survive a missing or
    // damaged file.
    m_inputs.clear();
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return false;
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::map<std::uint32_t, std::string> read;
    bool ok = std::string_view(bytes).starts_with(kMagic);
    ByteCursor cursor(std::string_view(bytes).substr(ok ? kMagic.size() : 0));
    while (ok && cursor.remaining() > 0) {
        std::uint32_t code = 0;
        std::uint32_t length = 0;
        std::string_view input;
        // A record is two 32-bit numbers and the input, so 3 input bytes take 11 in all. A cut-off
        // record or a code outside the restore list rejects the whole file, so no partial state
        // comes back; of two records with one code, the later wins.
        ok = cursor.read32(code) && cursor.read32(length) && cursor.bytes(length, input) && setsState(code);
        if (ok)
            read[code] = std::string(input);
    }
    if (!ok) {
        log::error("FILELOCK: the kept state " + m_file.string() + " is damaged and was not restored");
        return false;
    }
    m_inputs = std::move(read);
    return true;
}

bool DriverState::remember(std::uint32_t code, std::string_view input)
{
    if (!setsState(code))
        return true;
    // The map keeps the new input even if saving fails, so the next successful save writes it too.
    m_inputs[code] = std::string(input);
    return save();
}

bool DriverState::save() const
{
    std::string bytes(kMagic);
    // Records go out by ascending code, which need not be the restore order; replay() sorts that
    // out itself.
    for (const auto& [code, input] : m_inputs) {
        putLe32(bytes, code);
        putLe32(bytes, static_cast<std::uint32_t>(input.size()));
        bytes += input;
    }
    // Made owner-only before the first write: a rewrite keeps the mode it finds.
    int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    if (std::error_code e = rewriteFile(m_file, bytes)) {
        log::error("FILELOCK: cannot keep the state in " + m_file.string() + ": " + e.message());
        return false;
    }
    return true;
}

int DriverState::replay(const std::function<bool(std::uint32_t code, std::string_view input)>& send) const
{
    int taken = 0;
    for (std::uint32_t code : kRestoreOrder) {
        auto found = m_inputs.find(code);
        if (found == m_inputs.end())
            continue;
        // A refused input is logged and the remaining codes are still sent.
        if (send(code, found->second))
            ++taken;
        else
            log::error("FILELOCK: the kept input of control code " + std::to_string(code) + " was not taken again");
    }
    return taken;
}

} // namespace vx::filelock
