// The program folder of VXAdmin and the call of the new-user wizard.
#include "admin/AdminStart.h"

#include "platform/Library.h"
#include "platform/Log.h"

#include <algorithm>

namespace vx {
namespace {

// VX98NewUser(programFolder): a length-prefixed text of at most 255 characters; no result.
using NewUserFn = void (*)(const unsigned char* programFolder);

} // namespace

std::string AdminProgramFolder(Machine& machine, const std::string& imagePath)
{
    // The + 1 keeps the backslash, so C:\VX\A.exe gives C:\VX\. A bare file name has none and
    // falls through to the setting.
    if (std::size_t slash = imagePath.find_last_of('\\'); slash != std::string::npos)
        return imagePath.substr(0, slash + 1);
    const std::string dir = machine.programFolder();
    if (dir.empty())
        return {};
    return dir.back() == '\\' ? dir : dir + "\\";
}

bool CallNewUserWizard(Machine& machine, const std::string& programFolder)
{
    // The library object is held until the function returns, so the export is still loaded while
    // newUser runs.
    std::unique_ptr<Library> library = Library::load(machine, "VXPWP.dll");
    if (!library) {
        log::info("VXPWP.dll is not on the machine: no new-user wizard");
        return false;
    }
    auto newUser = library->function<NewUserFn>("VX98NewUser");
    if (!newUser) {
        log::info("VXPWP.dll has no VX98NewUser: no new-user wizard");
        return false;
    }
    unsigned char folder[256] = {};
    // The length has to fit in one byte, so a longer folder is cut at 255 characters; the buffer's
    // 256th byte is the length itself.
    const std::size_t length = std::min<std::size_t>(programFolder.size(), 255);
    folder[0] = static_cast<unsigned char>(length);
    std::copy_n(programFolder.begin(), length, folder + 1);
    newUser(folder);
    return true;
}

} // namespace vx
