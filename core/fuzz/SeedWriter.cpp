// Writes the fuzzer's seed inputs into a folder: shortcuts of every kind our writer makes, an
// item-ID list alone and a .pif, so that fuzzing starts from well-formed files.
#include "core/PifFormat.h"
#include "core/ShellLinkFormat.h"
#include "core/tests/ShellLinkTestData.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// Turns sample shortcuts, an item-ID list and a .pif into bytes and writes each into its own file
// in the folder given as the only argument, creating that folder when needed. The writes are
// joined by &&, so the first failure skips the rest and leaves the earlier files in place. The
// exit code is 2 for a wrong argument count, 1 for a failed write or an exception and 0 otherwise.
bool writeSeed(const std::filesystem::path& folder, const char* name, const std::string& bytes)
{
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing before the test brings out errors of buffered bytes, which the destructor would
    // swallow. A failed open also ends here as false.
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: vx_fuzz_seeds FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        vx::ShellLinkData everything = vx::test::localSampleLink();
        everything.network = vx::ShellLinkNetwork{"\\\\SERVER\\SHARE", "X:", vx::kNetLanman};
        // The length 8 is passed because the data holds zero bytes; without it the string would
        // end after the first byte.
        everything.extraBlocks = {{0xA0000005, std::string("\x24\x00\x00\x00\x10\x00\x00\x00", 8)}};
        everything.darwinId = vx::test::kSampleDescriptor;
        const bool ok =
            writeSeed(folder, "local.lnk", vx::writeShellLink(vx::test::localSampleLink())) &&
            writeSeed(folder, "network.lnk", vx::writeShellLink(vx::test::networkSampleLink())) &&
            writeSeed(folder, "unc.lnk", vx::writeShellLink(vx::makeShellLink({"D\\Y.EXE", "\\\\S\\SH", "", {}}))) &&
            writeSeed(folder, "advertised.lnk", vx::writeShellLink(vx::test::advertisedSampleLink())) &&
            writeSeed(folder, "everything.lnk", vx::writeShellLink(everything)) &&
            writeSeed(folder, "idlist.bin", vx::idListFromPath("C:\\WINDOWS\\COMMAND\\EDIT.COM")) &&
            writeSeed(folder, "program.pif", vx::writePif({"Edit", "C:\\WINDOWS\\COMMAND\\EDIT.COM", "C:\\", ""}));
        if (!ok) {
            std::cerr << "vx_fuzz_seeds: cannot write into " << folder << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "vx_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
