// varnex cryptdisk settings: what the Cryptography page stored, without the password or keys.
#include "admin/KryptDisk.h"
#include "core/SystemSettings.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Stores a crypto disk in a new machine's registry and checks that cryptdisk settings reports it,
// with password and key shown merely as present. The settings are written in process, between two
// runs of the program: the first run must find no disk, the second the one just written.
TEST(VarnexCryptDiskSettings, ShowsTheDiskButNotItsSecrets)
{
    test::CommandRunner varnex;
    const std::string machine = "--machine '" + (varnex.folder() / "pc").string() + "' ";
    ASSERT_EQ(varnex.run(machine + "machine init").status, 0);
    test::CommandResult shown = varnex.run(machine + "cryptdisk settings");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "No crypto disk is set up.\n");

    {
        Machine pc(varnex.folder() / "pc");
        // The cipher takes the machine's own LineKey, as the program has to read the values back
        // from the same machine.
        TextCipher cipher(SystemSettings::fromMachine(pc).LineKey, true);
        kryptdisk::WriteDiskSettings(pc.registry(), cipher,
                                     {"C:\\DATEN", "TRESOR", "geheim1", "AbCdEfGhIjKlMnOp", 7 * kryptdisk::kMiB, 1});
    }
    shown = varnex.run(machine + "cryptdisk settings");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "Container: C:\\DATEN\\Varnex.cry\nLabel: TRESOR\nSize: 7 MiB\nAlgorithm: Quillon\n"
                         "Password: set\nKey: stored\n");
    EXPECT_EQ(shown.out.find("geheim1"), std::string::npos);
}

} // namespace
} // namespace vx
