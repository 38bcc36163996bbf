#include "platform/WinError.h"

namespace vx {

std::string describe(WinError e)
{
    switch (e) {
    case WinError::Success:
        return "success";
    case WinError::FileNotFound:
        return "file not found";
    case WinError::PathNotFound:
        return "path not found";
    case WinError::AccessDenied:
        return "access denied";
    case WinError::InvalidHandle:
        return "invalid handle";
    case WinError::NotReady:
        return "device not ready";
    case WinError::WriteFault:
        return "write fault";
    case WinError::ReadFault:
        return "read fault";
    case WinError::FileExists:
        return "file exists";
    case WinError::InvalidParameter:
        return "invalid parameter";
    case WinError::DiskFull:
        return "disk full";
    case WinError::InvalidName:
        return "invalid name";
    case WinError::DirNotEmpty:
        return "folder not empty";
    case WinError::AlreadyExists:
        return "already exists";
    case WinError::BadPathname:
        return "bad path name";
    case WinError::ModNotFound:
        return "library not found";
    case WinError::GenFailure:
        return "device failure";
    case WinError::NotSupported:
        return "not supported";
    case WinError::ServiceDisabled:
        return "service disabled";
    case WinError::BadProvider:
        return "bad provider";
    case WinError::Cancelled:
        return "cancelled by the user";
    case WinError::ProcNotFound:
        return "function not found";
    case WinError::NotSameDevice:
        return "not the same device";
    case WinError::NoMoreFiles:
        return "no more files";
    }
    return "error " + std::to_string(static_cast<std::uint32_t>(e));
}

} // namespace vx
