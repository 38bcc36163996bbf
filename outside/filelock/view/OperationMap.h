// What each request of the FILELOCK view asks of the rule table: the one map from file-system
// requests to the operations of the rights mask. The README's table says the same in words.
//
//   request                       operation(s)                         on the entry
//   lookup                        List; a hidden entry is "not found"  the named entry
//                                 only where its line refuses every
//                                 operation on it (foundByName); such
//                                 a file is logged as List
//   readdir                       List per entry (hidden ones left out) each entry listed
//   opendir                       OpFo                                 the folder
//   open, read-only               OpFi, RdFi                           the file
//   open, write-only              OpFi, WrFi                           the file
//   open, read-write              OpFi, RdFi, WrFi                     the file
//   open with truncation          WrFi besides the above               the file
//   open of a program start       Exec (DenEx)                         the program file
//   open of an ELF file by the    Exec, then the open's operations     the file
//   dynamic loader run as a
//   program (LoaderOpen.h)
//   create                        MkFi, then the open's operations     the new file
//   mknod                         MkFi                                 the new entry
//   mkdir                         MkFo                                 the new folder
//   unlink                        DelFi                                the file
//   rmdir                         DelFo                                the folder
//   rename of a file              RenFi; MkFi at the new name; DelFi   source; target; a replaced file
//   rename of a folder            RenFi; MkFo at the new name; DelFo   source; target; a replaced folder
//   (RenFi and DelFo of a folder are also refused while a line of it or of a folder below it
//   refuses or hides anything: decide(), RuleTable::firstGuardingWithin)
//   setattr size (truncate)       WrFi                                 the file
//   setattr mode, owner           ChAt                                 the entry
//   setattr times                 ChAt (file), OptFo (folder)          the entry
//   setxattr, removexattr         ChAt (the DOS attributes live there) the entry
//   symlink, link                 refused always                       -
//   read, write, fsync            decided at open; the set-ID bits a   -
//                                 write or truncation takes off ask
//                                 for nothing more
//   flush                         not served (nothing to report: no
//                                 locks, no data held); the kernel
//                                 stops sending it
//   getattr, readlink, statfs, getxattr, listxattr: no rights asked.
// ConFo (making a folder the current one) never reaches a file system: the kernel walks the
// path itself; `varnex filelock check` answers it, the view cannot refuse it.
#pragma once

#include "core/FileLockControl.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::filelock {

enum class ViewRequest : std::uint8_t {
    Lookup,
    Readdir,
    Opendir,
    OpenRead,
    OpenWrite,
    OpenTruncate,
    OpenExec,
    Create,
    Mknod,
    Mkdir,
    Unlink,
    Rmdir,
    RenameSource,
    RenameFileTarget,
    RenameFolderTarget,
    TruncateBySize,
    ChangeModeOrOwner,
    ChangeFileTimes,
    ChangeFolderTimes,
    ChangeExtendedAttribute,
};

struct OperationMapping {
    ViewRequest request;
    std::string_view fuseOperation;
    Operation operation;
};

inline constexpr std::array<OperationMapping, 20> kOperationMap{{
    {ViewRequest::Lookup, "lookup", Operation::List},
    {ViewRequest::Readdir, "readdir", Operation::List},
    {ViewRequest::Opendir, "opendir", Operation::OpFo},
    {ViewRequest::OpenRead, "open", Operation::RdFi},
    {ViewRequest::OpenWrite, "open", Operation::WrFi},
    {ViewRequest::OpenTruncate, "open", Operation::WrFi},
    {ViewRequest::OpenExec, "open", Operation::Exec},
    {ViewRequest::Create, "create", Operation::MkFi},
    {ViewRequest::Mknod, "mknod", Operation::MkFi},
    {ViewRequest::Mkdir, "mkdir", Operation::MkFo},
    {ViewRequest::Unlink, "unlink", Operation::DelFi},
    {ViewRequest::Rmdir, "rmdir", Operation::DelFo},
    {ViewRequest::RenameSource, "rename", Operation::RenFi},
    {ViewRequest::RenameFileTarget, "rename", Operation::MkFi},
    {ViewRequest::RenameFolderTarget, "rename", Operation::MkFo},
    {ViewRequest::TruncateBySize, "setattr", Operation::WrFi},
    {ViewRequest::ChangeModeOrOwner, "setattr", Operation::ChAt},
    {ViewRequest::ChangeFileTimes, "setattr", Operation::ChAt},
    {ViewRequest::ChangeFolderTimes, "setattr", Operation::OptFo},
    {ViewRequest::ChangeExtendedAttribute, "setxattr", Operation::ChAt},
}};

constexpr Operation operationFor(ViewRequest request)
{
    return kOperationMap[static_cast<std::size_t>(request)].operation;
}

// The operations an open with `flags` asks for, in the order they are decided: a program start
// (FMODE_EXEC in the flags) is Exec alone; otherwise OpFi, then RdFi and WrFi by access mode,
// WrFi also for a truncation. Returns how many it wrote into `operations`.
std::size_t operationsOfOpen(int flags, std::array<Operation, 3>& operations);

} // namespace vx::filelock
