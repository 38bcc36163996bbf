// Our .lnk files read by an independent reader: Debian's lnkinfo (package liblnk-utils).
#include "core/ShellLinkFormat.h"
#include "core/tests/ShellLinkTestData.h"
#include "platform/Cp1252.h"
#include "platform/testing/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace vx {
namespace {

// Returns the first executable lnkinfo in the PATH folders, or an empty string. An unset PATH
// falls back to /usr/bin and /bin, while one that is set but empty gives no folder to search.
std::string findLnkinfo()
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // For the last entry colon is npos, and substr then takes all that is left. An empty
        // entry, as in "/usr/bin::/bin", yields the relative path "lnkinfo" and so looks in the
        // current folder.
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "lnkinfo";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return {};
}

// What lnkinfo printed: its "name : value" lines (values in UTF-8; a name seen twice keeps all
// values) and the whole text.
struct LnkinfoReport {
    // Stays -1 when the pipe cannot be opened, and is set to -1 when lnkinfo did not exit by
    // itself, so a test for 0 fails in both cases.
    int exitCode = -1;
    std::string text;
    std::multimap<std::string, std::string> values;

    std::string value(const std::string& name) const
    {
        // A missing name gives a visible marker, so a failed comparison shows that the line was
        // absent rather than empty.
        auto it = values.find(name);
        return it == values.end() ? "<missing>" : it->second;
    }
};

// Looks up lnkinfo before each test. A skip in SetUp keeps the test body from running, so run can
// rely on m_lnkinfo being set.
class ShellLinkLnkinfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_lnkinfo = findLnkinfo();
        if (m_lnkinfo.empty())
            GTEST_SKIP() << "lnkinfo (Debian package liblnk-utils) is not installed; "
                            "the independent check of our .lnk files is skipped";
    }

    // Writes the link to a file, runs lnkinfo on it and splits the output into names and values.
    // Each call overwrites the same test.lnk in the fixture's folder.
    LnkinfoReport run(const ShellLinkData& link)
    {
        const std::filesystem::path file = m_folder / "test.lnk";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before lnkinfo opens it.
        std::ofstream(file, std::ios::binary) << writeShellLink(link);
        LnkinfoReport report;
        // The code page tells lnkinfo how to read the ANSI strings. Error output is merged in, so
        // report.text shows it when a check fails.
        const std::string command = "'" + m_lnkinfo + "' -c windows-1252 '" + file.string() + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return report;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            report.text.append(buffer, got);
        const int status = ::pclose(pipe);
        report.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::size_t start = 0;
        while (start < report.text.size()) {
            std::size_t end = report.text.find('\n', start);
            if (end == std::string::npos)
                end = report.text.size();
            const std::string line = report.text.substr(start, end - start);
            start = end + 1;
            const std::size_t colon = line.find(": ");
            const std::size_t nameStart = line.find_first_not_of('\t');
            // The split is at the first colon followed by a space, so the colon in "C:\X" does not
            // count. "\tLocal path\t: C:\X" gives the name "Local path" and the value "C:\X";
            // headings and blank lines are skipped.
            if (colon == std::string::npos || nameStart == std::string::npos || nameStart > colon)
                continue;
            std::string name = line.substr(nameStart, colon - nameStart);
            name.erase(name.find_last_not_of(" \t") + 1);
            report.values.emplace(name, line.substr(colon + 2));
        }
        return report;
    }

    test::TempFolder m_folder;
    std::string m_lnkinfo;
};

TEST_F(ShellLinkLnkinfoTest, ReadsLocalLink)
{
    const ShellLinkData link = test::localSampleLink();
    const LnkinfoReport report = run(link);
    ASSERT_EQ(report.exitCode, 0) << report.text;
    EXPECT_EQ(report.value("Local path"), "C:\\PROGRAMME\\X.EXE") << report.text;
    // The link holds Windows-1252 bytes, here \xC4, while lnkinfo prints UTF-8, so the expected
    // text is converted first.
    EXPECT_EQ(report.value("Command line arguments"), cp1252::toUtf8(*link.arguments));
    EXPECT_EQ(report.value("Working directory"), "C:\\PROGRAMME");
    EXPECT_EQ(report.value("Description"), cp1252::toUtf8(*link.name));
    EXPECT_EQ(report.value("Relative path"), "..\\..\\PROGRAMME\\X.EXE");
    EXPECT_EQ(report.value("Icon location"), "C:\\WINDOWS\\X.ICO");
    EXPECT_EQ(report.value("File size"), "1234 bytes");
    EXPECT_EQ(report.value("Drive type"), "Fixed (3)");
    // The sample's creation and access times lie one FILETIME unit, 100 ns, before and after this
    // one. A mix-up of the three would show in the decimals.
    EXPECT_EQ(report.value("Modification time"), "Apr 17, 2019 18:40:00.000000000 UTC");
    // My Computer, the drive C:\, PROGRAMME and X.EXE.
    EXPECT_EQ(report.value("Number of items"), "4");
    EXPECT_EQ(report.value("Shell folder name"), "My Computer");
    EXPECT_EQ(report.value("Volume name"), "C:\\");
    // Equal keys in a multimap keep their order of insertion, so the items come out in file order,
    // folder before file.
    auto names = report.values.equal_range("Name");
    std::vector<std::string> items;
    for (auto it = names.first; it != names.second; ++it)
        items.push_back(it->second);
    EXPECT_EQ(items, (std::vector<std::string>{"PROGRAMME", "X.EXE"}));
    // The last item carries the target's time as a DOS date and time.
    EXPECT_NE(report.text.find("Modification time\t: Apr 17, 2019 18:40:00\n"), std::string::npos) << report.text;
}

TEST_F(ShellLinkLnkinfoTest, ReadsNetworkLinkThroughDrive)
{
    const LnkinfoReport report = run(test::networkSampleLink());
    ASSERT_EQ(report.exitCode, 0) << report.text;
    EXPECT_EQ(report.value("Network path"), "\\\\SERVER\\SHARE\\DIR\\Y.EXE") << report.text;
    EXPECT_EQ(report.value("Command line arguments"), "-n");
    EXPECT_EQ(report.value("Volume name"), "X:\\");
    // The target is described by the network part alone, so there must be no local base path to
    // print.
    EXPECT_EQ(report.values.count("Local path"), 0u);
}

// Without a drive letter makeShellLink builds no item list, so lnkinfo has just the network part
// to take the target from.
TEST_F(ShellLinkLnkinfoTest, ReadsNetworkLinkWithoutDrive)
{
    ShellLinkData link = makeShellLink({"DIR\\Y.EXE", "\\\\SERVER\\SHARE", "", {}});
    link.arguments = "/u";
    const LnkinfoReport report = run(link);
    ASSERT_EQ(report.exitCode, 0) << report.text;
    EXPECT_EQ(report.value("Network path"), "\\\\SERVER\\SHARE\\DIR\\Y.EXE") << report.text;
    EXPECT_EQ(report.value("Command line arguments"), "/u");
    EXPECT_EQ(report.text.find("Contains a link target identifier"), std::string::npos);
}

// This lnkinfo release does not print Darwin blocks; it must still read the whole file, so the
// block's size and the terminal block after it are where the format puts them.
TEST_F(ShellLinkLnkinfoTest, ReadsAdvertisedLinkToTheEnd)
{
    ShellLinkData link = test::advertisedSampleLink();
    link.arguments = "/adv";
    const LnkinfoReport report = run(link);
    ASSERT_EQ(report.exitCode, 0) << report.text;
    EXPECT_EQ(report.value("Local path"), "C:\\WINDOWS\\INSTALLER\\APP.ICO") << report.text;
    EXPECT_EQ(report.value("Command line arguments"), "/adv");
    // My Computer, the drive, WINDOWS, INSTALLER and APP.ICO.
    EXPECT_EQ(report.value("Number of items"), "5");
}

} // namespace
} // namespace vx
