// varnex cipher as a user runs it: streams of lines, single texts, keys and errors.
#include "core/SystemSettings.h"
#include "core/TextCipher.h"
#include "platform/IniFile.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Checks the cipher sub-commands against TextCipher itself. The tests with good input compute the
// expected text in process with lineCipher, run varnex as a separate program on the same input and
// compare its output; joined writes a list of lines the way the commands print them. Most runs
// point at a machine folder that does not exist, so no stored setting can influence the key.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class VarnexCipher : public ::testing::Test {
protected:
    test::CommandRunner varnex;
    // No machine there: the key defaults to the built-in LineKey.
    std::string noMachine() const { return "--machine '" + (varnex.folder() / "none").string() + "' "; }
    TextCipher lineCipher{SystemSettings::defaults().LineKey, false};
};

TEST_F(VarnexCipher, LinesAreOneStreamAndComeOutWithLf)
{
    // The list holds a repeated line, an empty one and one with a high and a control byte, so lost
    // stream state, a dropped blank line or altered bytes would show.
    std::vector<std::string> lines = {"eins", "zwei", "zwei", "", "\xE4\x07"};
    std::vector<std::string> expected = lines;
    lineCipher.EncryptLines(expected);
    // Both inputs spell the same five lines with mixed CR LF and LF; the first lacks a final break
    // and the second has one, yet the output must be identical.
    for (const std::string& input :
         {std::string("eins\r\nzwei\nzwei\n\n\xE4\x07"), std::string("eins\nzwei\r\nzwei\r\n\r\n\xE4\x07\n")}) {
        const test::CommandResult sealed = varnex.run(noMachine() + "cipher encrypt-lines", input);
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        EXPECT_EQ(sealed.out, joined(expected));
        const test::CommandResult opened = varnex.run(noMachine() + "cipher decrypt-lines", sealed.out);
        EXPECT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(opened.out, joined(lines));
    }
}

TEST_F(VarnexCipher, TextsWithoutTheirFinalLineBreak)
{
    const std::string sealed = lineCipher.EncryptText("one text\nwith a break inside");
    // The final CR LF is taken off before encryption while the break inside stays; the program
    // then adds its own LF to the output.
    EXPECT_EQ(varnex.run(noMachine() + "cipher encrypt-text", "one text\nwith a break inside\r\n").out, sealed + "\n");
    EXPECT_EQ(varnex.run(noMachine() + "cipher decrypt-text", sealed + "\n").out, "one text\nwith a break inside\n");
    EXPECT_EQ(varnex.run(noMachine() + "cipher encrypt-text", "").out, "\n");

    const std::string withKey = lineCipher.EncryptText("x", "another key");
    EXPECT_EQ(varnex.run(noMachine() + "cipher encrypt-text --key 'another key'", "x").out, withKey + "\n");
    EXPECT_EQ(varnex.run(noMachine() + "cipher decrypt-text --key 'another key'", withKey).out, "x\n");
    // The key text is taken as Windows-1252: the UTF-8 euro sign is the byte 0x80.
    EXPECT_EQ(varnex.run(noMachine() + "cipher encrypt-text --key '\xE2\x82\xAC'", "x").out,
              lineCipher.EncryptText("x", "\x80") + "\n");
}

TEST_F(VarnexCipher, TheKeyDefaultsToTheMachinesLineKey)
{
    const std::string machine = (varnex.folder() / "pc").string();
    ASSERT_EQ(varnex.run("--machine '" + machine + "' machine init").status, 0);
    const std::filesystem::path config = std::filesystem::path(machine) / "machine.ini";
    IniFile settings = IniFile::load(config);
    settings.set(SystemSettings::kMachineSection, SystemSettings::kLineKeyName, "the machine's own key");
    settings.save(config, FileAccess::OwnerOnly);
    EXPECT_EQ(varnex.run("--machine '" + machine + "' cipher encrypt-text", "x").out,
              lineCipher.EncryptText("x", "the machine's own key") + "\n");
}

TEST_F(VarnexCipher, MalformedInputNamesTheLine)
{
    const test::CommandResult result = varnex.run(noMachine() + "cipher decrypt-lines", "QUJD\nQUJ\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("line 2: Base64: Incorrect string format"), std::string::npos) << result.err;
    EXPECT_EQ(varnex.run(noMachine() + "cipher decrypt-text", "abcde").status, 1);
    // A group without its sub-command is a usage error with status 2, while asking for help counts
    // as success.
    EXPECT_EQ(varnex.run(noMachine() + "cipher").status, 2);
    EXPECT_EQ(varnex.run(noMachine() + "cipher encrypt-text --help").status, 0);
}

} // namespace
} // namespace vx
