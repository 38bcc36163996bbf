// The access log: splitting lines, reading damaged and huge logs without changing them, emptying
// it without losing what the driver appended meanwhile, and the allow step.
#include "core/AccessLog.h"
#include "core/ProfileStore.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Runs the access log functions against a simulated machine and checks three stages: cutting a
// line into program, rest and path, reading and clearing the log file, and adding a logged path to
// a user's list. The file tests share a fixture that gives each test a fresh machine. A recurring
// thread is the filledAt value of a view, which readAccessLog returns and clearAccessLog takes
// back to know how much of the file was already seen.
constexpr const char* kLog = "C:\\VXLog.log";

TEST(AccessLogLine, SplitsProgramAndPath)
{
    struct Case {
        // The rest is the raw text behind the fourth ";", and the path is what it stands for. They
        // differ only in the share row, where "/DOCS" becomes a path below "\\Server\Share".
        std::string line, program, rest, path;
    } cases[] = {
        {"2024-05-31;12:00:00;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT", "NOTEPAD", "C:\\GESPERRT\\A.TXT",
         "C:\\GESPERRT\\A.TXT"},
        // A path below a share; a ";" inside the path stays in the path.
        {"d;t;RdFi;WRITE;/DOCS\\A;B.TXT", "WRITE", "/DOCS\\A;B.TXT", "\\\\Server\\Share\\DOCS\\A;B.TXT"},
        {"d;t;OpFi;NOTEPAD;", "NOTEPAD", "", ""},
        // Fewer than four ";": no program, the text after the last cut is the rest.
        {"d;t;C:\\A.TXT", "", "C:\\A.TXT", "C:\\A.TXT"},
        {"C:\\A.TXT", "", "C:\\A.TXT", "C:\\A.TXT"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        AccessLogEntry entry = splitAccessLogLine(c.line);
        EXPECT_EQ(entry.program, c.program) << c.line;
        EXPECT_EQ(entry.rest, c.rest) << c.line;
        EXPECT_EQ(entry.path, c.path) << c.line;
    }
    EXPECT_EQ(accessLogPath("C:\\WINDOWS"), "C:\\VXLog.log");
}

TEST(AccessLogLine, OnlyOneAbsoluteFileMayBeAllowed)
{
    for (const char* path : {"C:\\A.TXT", "c:\\dir\\x.exe", "\\\\Server\\Share\\A.EXE", "\\\\S\\T\\D\\B"})
        EXPECT_TRUE(isAllowablePath(path)) << path;
    // Refused are relative and drive-relative paths, folders without a file name, wildcards, "|"
    // and control characters, and share paths that lack the server, the share or the file.
    for (const char* path : {"", "A.TXT", "C:A.TXT", "C:\\", "\\A.TXT", "C:\\*.*", "C:\\A?.TXT", "C:\\A|B", "C:\\A\tB",
                             "\\\\Server\\Share\\", "\\\\Server\\A.TXT", "\\\\\\Share\\A"})
        EXPECT_FALSE(isAllowablePath(path)) << path;
}

TEST(AccessLogLine, RemovesOnlyTheLinesOfThePathInAnyCase)
{
    // The third and fourth lines contain the path without being equal to it, one with a longer
    // ending and one with text in front, so a plain substring search would remove too much.
    std::vector<std::string> lines = {"d;t;OpFi;P;C:\\A.TXT", "d;t;OpFi;Q;c:\\a.txt", "d;t;OpFi;P;C:\\A.TXT.BAK",
                                      "d;t;OpFi;P;D:\\X\\C:\\A.TXT", "broken"};
    EXPECT_EQ(linesWithoutPath(lines, "C:\\A.TXT"),
              (std::vector<std::string>{"d;t;OpFi;P;C:\\A.TXT.BAK", "d;t;OpFi;P;D:\\X\\C:\\A.TXT", "broken"}));
}

class AccessLogFile : public ::testing::Test {
protected:
    test::TestMachine m_pc;
};

TEST_F(AccessLogFile, DamagedLogIsShownAsItIsAndNeverChanged)
{
    // Five lines that end in CR LF, a lone CR, a lone LF, CR LF again and nothing at all. The zero
    // byte is added as a character because a literal would be cut off there.
    std::string bytes = std::string("a;b;c;P;C:\\N") + '\0' + "UL.TXT\r\n" + "x;y;z;Q;C:\\\x81\x8D.TXT\r" +
                        "lf;only;line;R;C:\\LINK.lnk\n" + std::string(10000, 'L') + "\r\n" + "last without end";
    m_pc.writeFile(kLog, bytes);
    AccessLogReadOptions options;
    options.dropShortcutLines = true;
    options.maxLineBytes = 100;
    AccessLogView view = readAccessLog(m_pc.files(), kLog, options);
    ASSERT_TRUE(view.exists);
    // The shortcut line is dropped, which leaves four. The line of 10000 characters is cut to 100
    // and not split into several.
    ASSERT_EQ(view.lines.size(), 4u);
    EXPECT_EQ(view.lines[0], std::string("a;b;c;P;C:\\N") + '\0' + "UL.TXT");
    EXPECT_EQ(view.lines[1], "x;y;z;Q;C:\\\x81\x8D.TXT");
    EXPECT_EQ(view.lines[2], std::string(100, 'L'));
    EXPECT_EQ(view.lines[3], "last without end");
    // This counts bytes of the file, not of the lines shown, so dropped and shortened lines are
    // included.
    EXPECT_EQ(view.filledAt, bytes.size());
    EXPECT_EQ(m_pc.readFile(kLog), bytes);

    options.dropShortcutLines = false;
    EXPECT_EQ(readAccessLog(m_pc.files(), kLog, options).lines.size(), 5u) << "the administration shows .LNK lines";
}

TEST_F(AccessLogFile, HugeLogKeepsTheNewestLinesAndCountsTheRest)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += "d;t;OpFi;P;C:\\F" + std::to_string(i) + ".TXT\r\n";
    m_pc.writeFile(kLog, bytes);
    AccessLogReadOptions options;
    options.maxLines = 100;
    AccessLogView view = readAccessLog(m_pc.files(), kLog, options);
    ASSERT_EQ(view.lines.size(), 100u);
    // Of lines F0 to F999 the newest 100 stay, so the first one shown is F900 and 900 are omitted.
    EXPECT_EQ(view.lines.front(), "d;t;OpFi;P;C:\\F900.TXT");
    EXPECT_EQ(view.omitted, 900u);

    // Past the byte cap only the tail is read; its first, partial line is not shown.
    options = {};
    // Each line near the end takes 24 bytes with its CR LF, so 50 bytes span two whole lines and
    // two bytes of the one before.
    options.maxBytes = 50;
    view = readAccessLog(m_pc.files(), kLog, options);
    EXPECT_TRUE(view.truncatedStart);
    ASSERT_FALSE(view.lines.empty());
    EXPECT_EQ(view.lines.back(), "d;t;OpFi;P;C:\\F999.TXT");
    EXPECT_EQ(view.lines.front().rfind("d;t;", 0), 0u);
    EXPECT_GE(view.omitted, 1u);
}

TEST_F(AccessLogFile, MissingLogIsNoLog)
{
    EXPECT_FALSE(readAccessLog(m_pc.files(), kLog, {}).exists);
    EXPECT_FALSE(readAccessLog(m_pc.files(), "Q:\\VXLog.log", {}).exists);
    // Emptying a log that does not exist counts as success.
    EXPECT_TRUE(emptyAccessLog(m_pc.files(), kLog));
    EXPECT_EQ(m_pc.readFile(kLog), "");
}

TEST_F(AccessLogFile, DeleteKeepsWhatTheDriverAppendedAfterTheListWasFilled)
{
    m_pc.writeFile(kLog, "old;1\r\nold;2\r\n");
    AccessLogView view = readAccessLog(m_pc.files(), kLog, {});
    // Plays the driver: the first 14 bytes are those the view has seen, and the third line came
    // later. Clearing must cut exactly those 14.
    m_pc.writeFile(kLog, "old;1\r\nold;2\r\nnew;3\r\n");
    ASSERT_TRUE(clearAccessLog(m_pc.files(), kLog, view.filledAt));
    EXPECT_EQ(m_pc.readFile(kLog), "new;3\r\n");

    // A log emptied by someone else since: what is there now is all new.
    view = readAccessLog(m_pc.files(), kLog, {});
    // The view saw 7 bytes, but the file now has only 3. A file shorter than the mark must have
    // been replaced, so nothing is cut.
    m_pc.writeFile(kLog, "x\r\n");
    ASSERT_TRUE(clearAccessLog(m_pc.files(), kLog, view.filledAt));
    EXPECT_EQ(m_pc.readFile(kLog), "x\r\n");
    // The mark now equals the file size of 3 bytes, so everything goes.
    ASSERT_TRUE(clearAccessLog(m_pc.files(), kLog, 3));
    EXPECT_EQ(m_pc.readFile(kLog), "");
}

TEST_F(AccessLogFile, AllowAppendsOnceAndReportsTheDriversAnswer)
{
    Registry& registry = m_pc.registry();
    int sends = 0;
    // The comma expression counts the call and then returns true.
    auto sendOk = [&sends] { return ++sends, true; };
    EXPECT_EQ(allowLoggedFile(registry, "Anna", "C:\\GESPERRT\\A.TXT", sendOk), AllowResult::Allowed);
    EXPECT_EQ(allowLoggedFile(registry, "Anna", "C:\\GESPERRT\\A.TXT", sendOk), AllowResult::AlreadyDefined);
    // The spelling in another case is not taken as already defined. It is added, and it stays in
    // the list checked below although sending fails.
    EXPECT_EQ(allowLoggedFile(registry, "Anna", "c:\\gesperrt\\a.txt", [] { return false; }), AllowResult::NotSent);
    EXPECT_EQ(allowLoggedFile(registry, "Anna", "C:\\GESPERRT\\*.*", sendOk), AllowResult::NotAllowable);
    // Only the first call sent anything through sendOk; the duplicate and the wildcard path return
    // before sending.
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(ReadProfileList(registry, "Anna", kListNoDefaultFiles),
              (std::vector<std::string>{"C:\\GESPERRT\\A.TXT", "c:\\gesperrt\\a.txt"}));
}

TEST(AccessLogAllow, ALineIsAllowedOnlyWithAProgramAnAllowablePathAndAYes)
{
    const struct {
        std::string_view line;
        bool confirmed;
        AllowResult result;
        std::string_view path;
        bool allowAsked;
    } cases[] = {
        {"2024-05-31;12:00:00;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT", true, AllowResult::AlreadyDefined,
         "C:\\GESPERRT\\A.TXT", true},
        {"2024-05-31;12:00:00;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT", false, AllowResult::Declined, "C:\\GESPERRT\\A.TXT",
         false},
        {"2024-05-31;12:00:00;OpFi;NOTEPAD;C:\\GESPERRT\\*.*", true, AllowResult::NotAllowable, "C:\\GESPERRT\\*.*",
         false},
        {"no program here", true, AllowResult::NotAllowable, "no program here", false},
        {"d;t;OpFi;;C:\\A.TXT", true, AllowResult::NotAllowable, "C:\\A.TXT", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const LineAllowance outcome = allowLogLine(
            c.line,
            [&asked](const std::string& path) {
                asked.push_back(path);
                return AllowResult::AlreadyDefined;
            },
            [&c](const AccessLogEntry& entry) { return entry.program == "NOTEPAD" && c.confirmed; });
        EXPECT_EQ(outcome.result, c.result) << c.line;
        EXPECT_EQ(outcome.path, c.path) << c.line;
        EXPECT_EQ(asked.size(), c.allowAsked ? 1u : 0u) << c.line;
    }
}

TEST(AccessLogAllow, ALineNumberCountsFromOneWithinTheView)
{
    AccessLogView view;
    view.lines = {"d;t;OpFi;CALC;C:\\ONE.TXT", "d;t;OpFi;CALC;C:\\TWO.TXT"};
    auto allow = [](const std::string&) { return AllowResult::Allowed; };
    EXPECT_EQ(allowLogLine(view, 2, allow).path, "C:\\TWO.TXT");
    EXPECT_EQ(allowLogLine(view, 1, allow).result, AllowResult::Allowed);
    for (std::size_t number : {std::size_t{0}, std::size_t{3}}) {
        const LineAllowance outcome = allowLogLine(view, number, allow);
        EXPECT_EQ(outcome.result, AllowResult::NotAllowable) << number;
        EXPECT_EQ(outcome.path, "") << number;
    }
}

TEST(AccessLogAllow, EveryResultTravelsAsItsOwnWord)
{
    std::vector<std::string_view> words;
    for (AllowResult result : {AllowResult::Allowed, AllowResult::NotAllowable, AllowResult::AlreadyDefined,
                               AllowResult::NotSent, AllowResult::Declined}) {
        const std::string_view word = allowResultWord(result);
        EXPECT_EQ(allowResultOfWord(word), result) << word;
        EXPECT_EQ(std::count(words.begin(), words.end(), word), 0) << word;
        words.push_back(word);
    }
    EXPECT_EQ(allowResultOfWord("Allowed"), std::nullopt);
    EXPECT_EQ(allowResultOfWord(""), std::nullopt);
}

} // namespace
} // namespace vx
