// Windows error numbers, as the machine's services report them.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

enum class WinError : std::uint32_t {
    Success = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,
    InvalidHandle = 6,
    NotReady = 21,
    WriteFault = 29,
    ReadFault = 30,
    FileExists = 80,
    InvalidParameter = 87,
    DiskFull = 112,
    InvalidName = 123,
    DirNotEmpty = 145,
    AlreadyExists = 183,
    BadPathname = 161,
    ModNotFound = 126,
    ProcNotFound = 127,
    NoMoreFiles = 18,
    NotSameDevice = 17,
    GenFailure = 31,
    NotSupported = 50,
    ServiceDisabled = 1058,
    BadProvider = 1204,
    Cancelled = 1223,
};

// The number a C entry point returns for the error.
constexpr std::uint32_t code(WinError e)
{
    return static_cast<std::uint32_t>(e);
}

inline bool succeeded(WinError e)
{
    return e == WinError::Success;
}
std::string describe(WinError e);

} // namespace vx
