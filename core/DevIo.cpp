// Device calls of the administration program and the guard.
#include "core/DevIo.h"

#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "platform/Machine.h"

#include <algorithm>
#include <cstring>

namespace vx {

// Carries requests to the FILELOCK and CRYPTDSK drivers through control, which turns the device
// name into a socket path under the run folder, gives callDevice the expected owner and hands back
// the answer. The command wrappers send bytes and ask for none; the query wrappers send none and
// copy the answer into the caller's buffer. An object keeps just the run folder and the owner,
// both taken from the machine at construction.
static_assert(kMaxRuleTableSize <= kMaxDeviceBuffer, "the largest rule table must fit one device call");

std::string privilegedSideOnly(std::string_view action)
{
    return "refused: only the privileged side of this machine may " + std::string(action);
}

DevIo::DevIo(const Machine& machine) : m_runFolder(machine.runFolder()), m_owner(machineOwner(machine.root())) {}

DeviceCall DevIo::control(std::string_view device, std::uint32_t code, std::string_view input, std::uint32_t outputSize,
                          std::string& output) const
{
    DeviceAnswer answer;
    DeviceCall result = callDevice(deviceSocketPath(m_runFolder, device), m_owner, {code, input, outputSize}, answer);
    output = result == DeviceCall::Succeeded ? std::move(answer.output) : std::string();
    return result;
}

bool DevIo::FileLockCommand(std::uint32_t code, const void* input, std::uint32_t size) const
{
    std::string ignored;
    std::string_view bytes(static_cast<const char*>(input), input ? size : 0);
    return control(kFileLockDevice, code, bytes, 0, ignored) == DeviceCall::Succeeded;
}

bool DevIo::FileLockQuery(std::uint32_t code, void* output, std::uint32_t size) const
{
    std::string answer;
    if (control(kFileLockDevice, code, {}, output ? size : 0, answer) != DeviceCall::Succeeded)
        return false;
    // An empty answer skips the copy, because output may be null when no bytes were asked for and
    // memcpy must not be given a null pointer.
    if (!answer.empty())
        std::memcpy(output, answer.data(), answer.size());
    return true;
}

std::optional<filelock::DriverStatus> DevIo::FileLockStatus() const
{
    std::string output;
    filelock::DriverStatus status;
    ParseError fault;
    if (control(kFileLockDevice, filelock::kStatus, {}, filelock::kStatusSize, output) != DeviceCall::Succeeded ||
        !filelock::unpackStatus(output, status, fault))
        return std::nullopt;
    return status;
}

DeviceCall DevIo::readRuleTable(std::string& packed) const
{
    std::size_t size = kRuleTableBufferSize;
    for (;;) {
        const DeviceCall result =
            control(kFileLockDevice, filelock::kGetRuleTable, {}, static_cast<std::uint32_t>(size), packed);
        // Failed does not tell a short buffer from another refusal, so either is retried with a
        // larger one: 40001, 80002, 160004, 320008, 640016 and last 1048576 bytes, six calls at
        // most.
        if (result != DeviceCall::Failed || size == kMaxRuleTableSize)
            return result;
        size = std::min(2 * size, kMaxRuleTableSize);
    }
}

int DevIo::CryptDiskQuery(std::uint32_t code, void* output, std::uint32_t size) const
{
    std::string answer;
    if (control(kCryptDiskDevice, code, {}, output ? size : 0, answer) != DeviceCall::Succeeded)
        return -1;
    if (!answer.empty())
        std::memcpy(output, answer.data(), answer.size());
    return static_cast<int>(answer.size());
}

bool DevIo::CryptDiskCommand(std::uint32_t code, const void* input, std::uint32_t size) const
{
    std::string ignored;
    std::string_view bytes(static_cast<const char*>(input), input ? size : 0);
    return control(kCryptDiskDevice, code, bytes, 0, ignored) == DeviceCall::Succeeded;
}

} // namespace vx
