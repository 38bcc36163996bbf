// Which program of the system is running, and what that changes in the shared core: where the
// user database lies, whether a missing one is created, when it is loaded, and whether
// DecryptText under the line key swallows its errors. One description per program; the
// operations read it instead of existing once per program.
#pragma once

#include "core/RegistryHelpers.h"

#include <string>
#include <string_view>

namespace vx {

enum class ProgramKind { Admin, Logon, Guard, Setup };

// Where a program finds VXPWD.DB.
enum class UserFilePlace {
    ExecutableFolder, // the folder of the program's own executable
    LibraryFolder,    // the program folder the library was given, else the current folder
    CurrentFolder,    // the bare name, in the current folder
    ProductDir,       // the product setting "Dir"
};

struct ProgramVariant {
    ProgramKind kind;
    std::string_view name; // VXAdmin, VXPWP, VXGuard, VXSetup
    UserFilePlace userFilePlace;
    bool createsMissingUserFile; // LoadUsers and StoreUser create a missing VXPWD.DB
    bool loadsUsersAtCreation;   // the data module loads the users when it is created
    bool forgivingDecryptText;   // DecryptText under the line key returns "" instead of raising
    MissingKey registryKeys;     // whether the registry helpers create a missing key
};

const ProgramVariant& programVariant(ProgramKind kind);

inline constexpr std::string_view kUserFileName = "VXPWD.DB";

// What a program knows of its folders, as Windows paths.
struct ProgramFolders {
    std::string executableFolder; // VXAdmin: its executable's folder
    std::string libraryFolder;    // VXPWP: the program folder given to it, with trailing backslash, or ""
    std::string productDir;       // VXSetup: the product setting "Dir", without trailing backslash
};

// The Windows path of VXPWD.DB for the program: absolute, or a bare name that the current folder
// completes.
std::string userFileWindowsPath(const ProgramVariant& program, const ProgramFolders& folders);

} // namespace vx
