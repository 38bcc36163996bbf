// The four programs' descriptions.
#include "core/Program.h"

#include <array>
#include <string>

namespace vx {
namespace {

// Indexed by the numeric value of ProgramKind, so the entries must stay in the order of that enum:
// Admin 0, Logon 1, Guard 2, Setup 3. A new kind needs its entry at the same position and a larger
// array size.
constexpr std::array<ProgramVariant, 4> kPrograms = {{
    {.kind = ProgramKind::Admin,
     .name = "VXAdmin",
     .userFilePlace = UserFilePlace::ExecutableFolder,
     .createsMissingUserFile = true,
     .loadsUsersAtCreation = true,
     .forgivingDecryptText = true,
     .registryKeys = MissingKey::Fail},
    {.kind = ProgramKind::Logon,
     .name = "VXPWP",
     .userFilePlace = UserFilePlace::LibraryFolder,
     .createsMissingUserFile = true,
     .loadsUsersAtCreation = true,
     .forgivingDecryptText = false,
     .registryKeys = MissingKey::Create},
    {.kind = ProgramKind::Guard,
     .name = "VXGuard",
     .userFilePlace = UserFilePlace::CurrentFolder,
     .createsMissingUserFile = true,
     .loadsUsersAtCreation = true,
     .forgivingDecryptText = false,
     .registryKeys = MissingKey::Create},
    // VXSetup loads once its window has read the program folder.
    {.kind = ProgramKind::Setup,
     .name = "VXSetup",
     .userFilePlace = UserFilePlace::ProductDir,
     .createsMissingUserFile = false,
     .loadsUsersAtCreation = false,
     .forgivingDecryptText = false,
     .registryKeys = MissingKey::Create},
}};

std::string inFolder(const std::string& folder)
{
    // An empty folder yields the bare name, not "\VXPWD.DB", which would mean the root of the
    // drive. "C:\" gives "C:\VXPWD.DB" and "C:\APP" gives "C:\APP\VXPWD.DB".
    if (folder.empty() || folder.back() == '\\')
        return folder + std::string(kUserFileName);
    return folder + "\\" + std::string(kUserFileName);
}

} // namespace

const ProgramVariant& programVariant(ProgramKind kind)
{
    // The index is not checked, so a kind cast from a number outside 0 to 3 would read past the
    // table.
    return kPrograms[static_cast<std::size_t>(kind)];
}

std::string userFileWindowsPath(const ProgramVariant& program, const ProgramFolders& folders)
{
    switch (program.userFilePlace) {
    case UserFilePlace::ExecutableFolder:
        return inFolder(folders.executableFolder);
    case UserFilePlace::LibraryFolder:
        // Joined without a separator: the folder must bring its own trailing backslash, and ""
        // leaves the bare name.
        return folders.libraryFolder + std::string(kUserFileName);
    case UserFilePlace::CurrentFolder:
        return std::string(kUserFileName);
    case UserFilePlace::ProductDir:
        return folders.productDir + "\\" + std::string(kUserFileName);
    }
    // Reached only with a value outside the enum, since each of the four places returns above.
    return std::string(kUserFileName);
}

} // namespace vx
