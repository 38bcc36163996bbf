// libFuzzer entry for the shortcut readers: every input goes through the .lnk reader, the
// item-ID list converter and the .pif reader. Besides crashes and reads past the buffer (address
// sanitizer), it aborts when a reader breaks its promises: a fault offset outside the input, or a
// link that was read but cannot be written and read back to the same link.
#include "core/IdList.h"
#include "core/PifFormat.h"
#include "core/ShellLinkFormat.h"
#include "platform/Error.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void shellLink(std::string_view bytes)
{
    vx::ShellLinkData link;
    vx::ParseError error;
    if (!vx::parseShellLink(bytes, link, error)) {
        check(error.offset <= bytes.size() && !error.message.empty());
        return;
    }
    vx::shellLinkTarget(link, true);
    vx::shellLinkTarget(link, false);
    const std::string written = vx::writeShellLink(link);
    vx::ShellLinkData again;
    check(vx::parseShellLink(written, again, error));
    check(vx::writeShellLink(again) == written);
    again.flags = link.flags; // the writer sets the part flags from the parts
    check(again == link);
}

void pathOfList(std::string_view bytes)
{
    std::string path;
    if (vx::pathFromIdList(bytes, path)) {
        // A path we give is one we can build a list for, and that list gives the path again.
        std::string again;
        try {
            check(vx::pathFromIdList(vx::idListFromPath(path), again));
            check(again == path);
        } catch (const vx::Error&) {
            check(path.size() > 60000); // only a list past 64 KB cannot be built
        }
    }
}

void pif(std::string_view bytes)
{
    std::string program;
    vx::ParseError error;
    if (!vx::readPifProgram(bytes, program, error))
        check(error.offset <= bytes.size() && !error.message.empty());
    else
        check(!program.empty() && program.size() < 63);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    shellLink(bytes);
    pathOfList(bytes);
    pif(bytes);
    return 0;
}
