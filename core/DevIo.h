// The driver interface of the administration program and the guard. Each call opens a device of
// the machine (\\.\FILELOCK or \\.\CRYPTDSK, a socket in the machine's run folder), issues one
// control code and closes the device again; no handle is kept. A driver that is not running, that
// is not the machine owner's, that answers failure or that refuses the caller (only the privileged
// side of the machine may send the code) makes the call fail; no call throws.
#pragma once

#include "core/FileLockControl.h"
#include "platform/DeviceChannel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

class Machine;

inline constexpr std::string_view kFileLockDevice = "FILELOCK";
inline constexpr std::string_view kCryptDiskDevice = "CRYPTDSK";

// What a caller says when a driver refused it (DeviceCall::Refused): "refused: only the privileged
// side of this machine may " and `action` ("switch protection off").
std::string privilegedSideOnly(std::string_view action);

class DevIo {
public:
    // The devices of `machine`; nothing is opened until a call.
    explicit DevIo(const Machine& machine);

    // FILELOCK with an input buffer (the guard's calls); false when the call fails.
    bool FileLockCommand(std::uint32_t code, const void* input, std::uint32_t size) const;
    // FILELOCK with an output buffer (the administration program's calls). The driver's answer is
    // copied to the start of `output`; the rest of it is left as it was. False when the call fails.
    bool FileLockQuery(std::uint32_t code, void* output, std::uint32_t size) const;
    // CRYPTDSK with an output buffer: the number of bytes the driver returned, -1 when it fails.
    int CryptDiskQuery(std::uint32_t code, void* output, std::uint32_t size) const;
    // CRYPTDSK with an input buffer; false when the call fails.
    bool CryptDiskCommand(std::uint32_t code, const void* input, std::uint32_t size) const;

    // A call with both buffers, for the codes of our own. `output` holds the driver's answer; it is
    // empty unless the call succeeded.
    DeviceCall control(std::string_view device, std::uint32_t code, std::string_view input, std::uint32_t outputSize,
                       std::string& output) const;

    // The packed rule table the FILELOCK driver holds (code 21): asked for with a buffer of
    // kRuleTableBufferSize bytes, twice that while the driver finds it too small, up to
    // kMaxRuleTableSize. The result of the last call; `packed` is empty unless it succeeded.
    DeviceCall readRuleTable(std::string& packed) const;

    // What the FILELOCK driver says it holds (code kStatus); nothing when it does not answer or
    // its answer does not unpack.
    std::optional<filelock::DriverStatus> FileLockStatus() const;

private:
    std::filesystem::path m_runFolder;
    uid_t m_owner;
};

} // namespace vx
