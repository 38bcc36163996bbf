// The driver's control codes in process: what each code keeps, the table given back by code 21,
// malformed inputs that change nothing, scan mode, and the access log with concurrent refusals.
#include "outside/filelock/driver/FileLockDriver.h"
#include "outside/filelock/driver/AccessLog.h"
#include "outside/filelock/testing/SampleTables.h"
#include "platform/FileSystem.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

using namespace std::string_literals;

// The log lines expected below print this instant as 2024-05-31;12:00:00, which holds because the
// tests set TZ to UTC before a line is written.
constexpr std::time_t kNoon = 1717156800; // 2024-05-31 12:00:00 UTC

// Reads in binary so that every byte of the log reaches splitLines unchanged. A file that cannot
// be opened is not reported here: the text to split is then empty, and the comparison in the
// calling test has to catch it.
std::vector<std::string> linesOfFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return splitLines(bytes.str());
}

class FileLockDriverTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so m_folder and m_drive already exist when
    // setup() runs, although the driver is the one member named here. TZ is set after the driver
    // is built but before a test sends anything; tzset makes the C library take up the new zone.
    FileLockDriverTest() : m_driver(setup())
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    FileLockDriver::Setup setup()
    {
        FileLockDriver::Setup s;
        s.remoteDrives = sample::kRemoteDrives;
        // A clock that stands still lets the tests compare whole log lines as text, time fields
        // included.
        s.clock = [] { return kNoon; };
        // The test's "machine": C:\ is the temporary folder; anything else has no host file.
        s.resolveLogFile = [this](const std::string& path, LogTarget& file) {
            // The search starts at index 3, just behind "C:\", so one further backslash rejects
            // the path. C:\VXLOG.LOG passes, C:\LOGS\VXLOG.LOG does not, and D:\OTHER.LOG already
            // fails the prefix.
            if (!path.starts_with("C:\\") || path.find('\\', 3) != std::string::npos)
                return false;
            // The name is given relative to the open folder handle, without the drive:
            // C:\VXLOG.LOG becomes VXLOG.LOG below m_drive.
            file = {m_drive, path.substr(3)};
            return true;
        };
        return s;
    }

    // Serves the codes that set something: the output capacity is 0 and the output is dropped, so
    // the return value is the one sign of success. Codes that answer with data call control
    // directly with a buffer size.
    bool send(std::uint32_t code, const std::string& input)
    {
        std::string output;
        return m_driver.control(code, input, 0, output);
    }
    // Nothing is sent when the lines cannot be packed, so false means either that packing failed
    // or that the driver refused the table.
    bool sendTable(const std::vector<RuleLine>& lines)
    {
        std::string packed;
        return packRuleTable(lines, packed) && send(kSetRuleTable, packed);
    }
    // EXPECT is used because ASSERT needs a function that returns void. After a failure the test
    // therefore goes on with whatever output holds.
    std::string table()
    {
        std::string output;
        EXPECT_TRUE(m_driver.control(kGetRuleTable, {}, kRuleTableBufferSize, output));
        return output;
    }
    DriverStatus status()
    {
        std::string output;
        DriverStatus read;
        ParseError fault;
        EXPECT_TRUE(m_driver.control(kStatus, {}, kStatusSize, output));
        EXPECT_TRUE(unpackStatus(output, read, fault));
        return read;
    }
    // Protection on, the log on at C:\VXLOG.LOG, the sample system lines.
    void protect()
    {
        // A failed ASSERT leaves this helper, not the test that called it: the remaining steps are
        // skipped and the test body still runs on, with the failure recorded.
        ASSERT_TRUE(sendTable(sample::systemLines()));
        ASSERT_TRUE(send(kSetLogPath, packLogPath("C:\\VXLOG.LOG")));
        ASSERT_TRUE(send(kSetLogSwitch, packSwitch(true)));
        ASSERT_TRUE(send(kAnnounceProtection, packSwitch(true)));
        // Protection is switched on last, when the table and the log are already in place.
        ASSERT_TRUE(send(kSetProtection, packSwitch(true)));
    }
    // Flushes first, so that lines the driver still holds are in the file when the caller opens
    // it. Call it again before every look at the log; a path kept from an earlier call says
    // nothing about later lines.
    std::filesystem::path logFile()
    {
        m_driver.flushLog();
        return m_folder / "VXLOG.LOG";
    }

    // The order of these three members matters. The driver is built last and destroyed first, so
    // the folder, the handle and the resolver that captures this outlive it.
    test::TempFolder m_folder;
    SharedFolder m_drive = std::make_shared<const FolderHandle>(m_folder.path());
    FileLockDriver m_driver;
};

TEST_F(FileLockDriverTest, Code21GivesBackTheTableOfCode20)
{
    // The empty table is not an empty string but its closing NUL alone, one byte.
    EXPECT_EQ(table(), "\0"s) << "before any table the driver holds the empty one";
    std::vector<RuleLine> lines = sample::profileTable(60);
    std::string packed;
    ASSERT_TRUE(packRuleTable(lines, packed));
    std::string buffer = packed;
    buffer.resize(kRuleTableBufferSize, '\0'); // the guard sends the length up to the closing NUL,
    ASSERT_TRUE(send(kSetRuleTable, packed));  // a zero-filled buffer is the same table
    EXPECT_EQ(table(), packed);
    ASSERT_TRUE(send(kSetRuleTable, buffer));
    EXPECT_EQ(table(), packed);
    std::string output;
    // One byte less than the table needs is the tightest case of a buffer that is too small.
    EXPECT_FALSE(m_driver.control(kGetRuleTable, {}, static_cast<std::uint32_t>(packed.size() - 1), output));
    EXPECT_TRUE(output.empty()) << "a buffer too small gets nothing, not a cut table";
    // The table was last sent with its zero padding, so this also shows that padding is not
    // counted as rule lines.
    EXPECT_EQ(status().lines, lines.size());
}

TEST_F(FileLockDriverTest, EachCodeKeepsItsState)
{
    DriverStatus initial = status();
    EXPECT_FALSE(initial.protection || initial.scanMode || initial.logSwitch || initial.announced);
    protect();
    // Names end in a NUL and one more NUL closes the list, which makes three entries here, ###
    // being counted like the others. The s suffix is needed: without it the string would end at
    // the first NUL.
    ASSERT_TRUE(send(kSetProcessList, "MPREXE\0WININIT\0###\0"s + "\0"s));
    ASSERT_TRUE(send(kSetScanMode, packSwitch(true)));
    DriverStatus now = status();
    EXPECT_TRUE(now.protection && now.scanMode && now.logSwitch && now.announced);
    EXPECT_EQ(now.processes, 3u);
    EXPECT_EQ(now.logPath, "C:\\VXLOG.LOG");
    // The driver runs inside the test process, so the process it reports is this one.
    EXPECT_EQ(now.pid, static_cast<std::uint32_t>(::getpid()));

    ASSERT_TRUE(send(kSetProtection, packSwitch(false)));
    EXPECT_FALSE(status().protection);
    EXPECT_EQ(status().lines, sample::systemLines().size()) << "switching off keeps the table";
}

TEST_F(FileLockDriverTest, MalformedInputsChangeNothing)
{
    protect();
    // A list with one name makes a loss visible: a refused input that emptied the list would
    // change the status.
    ASSERT_TRUE(send(kSetProcessList, "MPREXE\0\0"s));
    const std::string tableBefore = table();
    const DriverStatus statusBefore = status();
    struct Case {
        std::uint32_t code;
        std::string input;
    };
    // A rule line is folder, NUL, pattern, NUL and a mask of four bytes, and one more NUL closes
    // the table. The first row stops right after the mask and the second has three of its bytes.
    // The GARBAGE row is complete but has non-zero bytes behind the closing NUL, where the zero
    // padding of the earlier test is accepted. The switch rows have three, five and one bytes, or
    // four with the value 2.
    const Case cases[] = {
        {kSetRuleTable, ""},
        {kSetRuleTable, "C:\0*.*\0\x7F\xF0\0\0"s}, // no closing NUL
        {kSetRuleTable, "C:\0*.*\0\x7F\xF0\0"s},   // truncated mask
        {kSetRuleTable, "C:\0*.*"s},               // truncated pattern
        {kSetRuleTable, std::string(kMaxRuleTableSize + 1, '\0')},
        {kSetRuleTable, "C:\0*.*\0\x7F\xF0\0\0\0GARBAGE"s},
        {kSetProcessList, "EVIL\0"s},
        {kSetProcessList, std::string(kProcessListBufferSize, 'A') + "\0\0"s},
        {kSetLogPath, "C:\\OTHER.LOG"},    // no NUL
        {kSetLogPath, "D:\\OTHER.LOG\0"s}, // no file place of the machine
        {kSetLogPath, "\0"s},
        {kSetLogSwitch, "\0\0\0"s},
        {kSetProtection, "\0\0\0\0\0"s},
        {kSetProtection, "\2\0\0\0"s},
        {kAnnounceProtection, ""},
        {kSetScanMode, "\1"s},
        {77, "\1\0\0\0"s},
        {kShutdown, ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(send(c.code, c.input)) << "code " << c.code << ", " << c.input.size() << " bytes";
        // Compared after every case, so that a change is reported next to the input that caused it
        // and not at the end.
        EXPECT_EQ(table(), tableBefore);
        EXPECT_EQ(status(), statusBefore);
    }
    std::string output;
    // These two codes answer with data, so send with its capacity of 0 would not do. The first
    // gets room for a full answer, which leaves the junk request as the cause of the failure; the
    // second gets three bytes, too few for a status.
    EXPECT_FALSE(m_driver.control(kDecide, "junk", kDecideAnswerSize, output));
    EXPECT_FALSE(m_driver.control(kStatus, {}, 3, output));
}

TEST_F(FileLockDriverTest, RefusalsAreLoggedAsTheViewerReadsThem)
{
    protect();
    ASSERT_TRUE(send(kSetProcessList, "MPREXE\0\0"s));
    FileLockDriver::Reader reader = m_driver.reader();
    struct Case {
        Operation operation;
        const char* path;
        const char* process;
        Verdict enforced;
        bool logged;
    };
    // Operation and path are judged together: below NURLESEN a write passes while a delete of the
    // same file is refused. The lower-case mprexe matches the MPREXE of the process list.
    const Case cases[] = {
        {Operation::OpFi, "C:\\GESPERRT\\Geheim.txt", "notepad", Verdict::Refuse, true},
        {Operation::Exec, "\\\\Server\\Share\\Tools\\Calc.exe", "explorer", Verdict::Refuse, true},
        {Operation::Exec, "N:\\Spiel.exe", "C:\\WINDOWS\\EXPLORER.EXE", Verdict::Refuse, true},
        {Operation::OpFi, "C:\\GESPERRT\\Geheim.txt", "mprexe", Verdict::Allow, false}, // exempt
        {Operation::List, "C:\\GESPERRT", "explorer", Verdict::Hide, false},            // hiding is no refusal
        {Operation::RdFi, "C:\\TEXTE\\BRIEF.DOC", "winword", Verdict::Allow, false},
        {Operation::WrFi, "C:\\NURLESEN\\A;B.TXT", "evil;name\n", Verdict::Allow, false},
        {Operation::DelFi, "C:\\NURLESEN\\A;B.TXT", "evil;name\n", Verdict::Refuse, true},
    };
    for (const Case& c : cases) {
        AccessOutcome outcome = m_driver.access(reader, c.operation, c.path, c.process);
        EXPECT_EQ(outcome.enforced, c.enforced) << c.path;
        EXPECT_EQ(outcome.logged, c.logged) << c.path;
    }
    // Four of the eight accesses leave a line, in the order of the calls. The process is cut to
    // its bare name in capitals, so C:\WINDOWS\EXPLORER.EXE gives EXPLORER. The semicolon and line
    // feed in evil;name become underscores, since they would break the fields or the line. The
    // path is the last field and may keep its semicolon. Network paths lose server and share, or
    // the drive letter: N:\Spiel.exe becomes /Spiel.exe.
    EXPECT_EQ(linesOfFile(logFile()), (std::vector<std::string>{
                                          "2024-05-31;12:00:00;OpFi;NOTEPAD;C:\\GESPERRT\\Geheim.txt",
                                          "2024-05-31;12:00:00;Exec;EXPLORER;/Tools\\Calc.exe",
                                          "2024-05-31;12:00:00;Exec;EXPLORER;/Spiel.exe",
                                          "2024-05-31;12:00:00;DelFi;EVIL_NAME_;C:\\NURLESEN\\A;B.TXT",
                                      }));

    ASSERT_TRUE(send(kSetLogSwitch, packSwitch(false)));
    EXPECT_FALSE(m_driver.access(reader, Operation::OpFi, "C:\\GESPERRT\\X", "P").logged);
    EXPECT_EQ(linesOfFile(logFile()).size(), 4u) << "nothing is logged while the log is off";
}

TEST_F(FileLockDriverTest, ScanModeRefusesNothingAndLogsWhatItWouldRefuse)
{
    protect();
    ASSERT_TRUE(send(kSetScanMode, packSwitch(true)));
    FileLockDriver::Reader reader = m_driver.reader();
    AccessOutcome refused = m_driver.access(reader, Operation::Exec, "C:\\DOWNLOADS\\SETUP.EXE", "EXPLORER");
    // The decision keeps what the rules say, while enforced is what the caller is held to. Scan
    // mode changes the second and leaves the first.
    EXPECT_EQ(refused.decision.ruling, Verdict::Refuse);
    EXPECT_EQ(refused.enforced, Verdict::Allow);
    EXPECT_TRUE(refused.logged);
    AccessOutcome hidden = m_driver.access(reader, Operation::List, "C:\\GESPERRT", "EXPLORER");
    // Scan mode lifts hiding as well, but leaves no log line for it, because a hidden entry is not
    // a refusal.
    EXPECT_EQ(hidden.enforced, Verdict::Allow);
    EXPECT_FALSE(hidden.logged);
    EXPECT_EQ(linesOfFile(logFile()),
              std::vector<std::string>{"2024-05-31;12:00:00;Exec;EXPLORER;C:\\DOWNLOADS\\SETUP.EXE"});
}

TEST_F(FileLockDriverTest, DecisionQueryAnswersWithTheDecidingLine)
{
    protect();
    auto query = [&](const DecideRequest& request) {
        std::string output;
        DecideAnswer answer;
        ParseError fault;
        EXPECT_TRUE(m_driver.control(kDecide, packDecideRequest(request), kDecideAnswerSize, output));
        EXPECT_TRUE(unpackDecideAnswer(output, answer, fault)) << fault.describe();
        return answer;
    };
    DecideAnswer answer = query({Operation::DelFi, "C:\\NURLESEN\\LISTE.TXT", "NOTEPAD", false});
    EXPECT_EQ(answer.ruling, Verdict::Refuse);
    EXPECT_EQ(answer.reason, Reason::Rule);
    // The text form is the mask as eight hex digits, the folder and the pattern, parted by bars.
    EXPECT_EQ(ruleLineText(answer.decidingLine), "0000B349|C:\\NURLESEN|*.*");
    EXPECT_FALSE(answer.logged);
    // The log file comes into being with its first line; protect() gives the driver the path and
    // creates nothing.
    EXPECT_FALSE(std::filesystem::exists(logFile())) << "a query alone logs nothing";
    // The last field of the request asks for logging. The same query with true leaves exactly one
    // line.
    answer = query({Operation::DelFi, "C:\\NURLESEN\\LISTE.TXT", "NOTEPAD", true});
    EXPECT_TRUE(answer.logged);
    EXPECT_EQ(linesOfFile(logFile()).size(), 1u);
    answer = query({Operation::RdFi, "C:\\TEXTE\\X.TXT", "NOTEPAD", false});
    EXPECT_EQ(answer.reason, Reason::NoRule);
    EXPECT_EQ(answer.line, -1);
}

// Refusals at the same moment from many threads, and from two processes, lose no line and mix
// none: every line is whole and each one is there once.
TEST_F(FileLockDriverTest, ConcurrentRefusalsLoseNoLine)
{
    protect();
    constexpr int kThreads = 8;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread takes a reader of its own; none is shared between threads.
            FileLockDriver::Reader reader = m_driver.reader();
            for (int i = 0; i < kEach; ++i) {
                // Thread and counter make every path unique, as in T3_17.TXT, so a lost or doubled
                // line shows up in the count of distinct lines.
                std::string path = "C:\\GESPERRT\\T" + std::to_string(t) + "_" + std::to_string(i) + ".TXT";
                m_driver.access(reader, Operation::WrFi, path, "WRITER" + std::to_string(t));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Flushed before the fork, so that the 2000 lines of the threads are in the file before two
    // processes append to it. From here on both processes call appendAccessLogLine and leave the
    // driver alone.
    m_driver.flushLog();
    const LogTarget target{m_drive, "VXLOG.LOG"};
    std::string reason;
    pid_t child = ::fork();
    const std::string childLine = "2024-05-31;12:00:00;WrFi;CHILD;C:\\GESPERRT\\C.TXT";
    if (child == 0) {
        for (int i = 0; i < kEach; ++i)
            appendAccessLogLine(target, childLine, reason);
        // _exit skips destructors and the test framework's own ending; a normal exit path in the
        // child could remove the folder the parent still uses.
        _exit(0);
    }
    for (int i = 0; i < kEach; ++i)
        appendAccessLogLine(target, "2024-05-31;12:00:00;WrFi;PARENT;C:\\GESPERRT\\P.TXT", reason);
    ::waitpid(child, nullptr, 0);

    std::vector<std::string> lines = linesOfFile(logFile());
    // 8 threads with 250 lines give 2000, and parent and child add 250 each: 2500 lines.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach + 2 * kEach));
    // WRITER\d takes one digit, which fits thread numbers 0 to 7; more than ten threads would need
    // \d+.
    const std::regex whole(
        R"(2024-05-31;12:00:00;WrFi;(WRITER\d;C:\\GESPERRT\\T\d_\d+\.TXT|PARENT;C:\\GESPERRT\\P\.TXT|CHILD;C:\\GESPERRT\\C\.TXT))");
    std::set<std::string> distinct;
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        distinct.insert(line);
    }
    // The lines of parent and child repeat one text each, so they add two to the 2000 distinct
    // lines of the threads: 2002.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach + 2));
}

TEST(AccessLog, LineFormatAndFailures)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Control characters become underscores in both fields: the \x7F behind Word and the tab in
    // the path.
    EXPECT_EQ(accessLogLine(kNoon, Operation::RenFi, "Word\x7F", "C:\\A\tB"),
              "2024-05-31;12:00:00;RenFi;WORD_;C:\\A_B");
    test::TempFolder folder;
    auto drive = std::make_shared<const FolderHandle>(folder.path());
    std::string reason;
    // Missing folders are not created on the way to the log; the append fails instead.
    EXPECT_FALSE(appendAccessLogLine({drive, "missing/VXLOG.LOG"}, "x", reason));
    std::filesystem::create_directory(folder / "LOGS");
    EXPECT_FALSE(appendAccessLogLine({drive, "LOGS"}, "x", reason)) << "a folder is no log file";
    EXPECT_TRUE(appendAccessLogLine({drive, "LOGS/VXLOG.LOG"}, "x", reason)) << reason;
}

// A FIFO put in the log's place, with or without a reader, takes no line and keeps neither the
// writer nor the driver's end waiting.
TEST_F(FileLockDriverTest, AFifoInTheLogsPlaceTakesNoLineAndKeepsNobodyWaiting)
{
    protect();
    ASSERT_EQ(::mkfifo((m_folder / "VXLOG.LOG").c_str(), 0600), 0);
    FileLockDriver::Reader reader = m_driver.reader();
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(m_driver.access(reader, Operation::OpFi, "C:\\GESPERRT\\X.TXT", "NOTEPAD").logged);
    EXPECT_FALSE(m_driver.flushLog()) << "no line went anywhere";

    const int fifoReader = ::open((m_folder / "VXLOG.LOG").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoReader, 0);
    std::string reason;
    EXPECT_FALSE(appendAccessLogLine({m_drive, "VXLOG.LOG"}, "line", reason));
    EXPECT_NE(reason.find("no regular file"), std::string::npos) << reason;
    char byte = 0;
    EXPECT_LE(::read(fifoReader, &byte, 1), 0) << "nothing reached the reader";
    ::close(fifoReader);
}

// A small file system of its own, mounted for the test (root only) and detached again.
class SmallMount {
public:
    explicit SmallMount(const char* options)
    {
        m_mounted = ::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallMount()
    {
        if (m_mounted)
            ::umount2(m_folder.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::filesystem::path& path() const { return m_folder.path(); }

private:
    test::TempFolder m_folder;
    bool m_mounted = false;
};

// Lines appended until the drive is full are each whole: the one that did not fit leaves nothing
// behind, and the line written once there is room again starts on a line of its own.
TEST(AccessLog, AFullDriveLeavesNoTornLine)
{
    SmallMount drive("size=64k,mode=0700");
    if (!drive.mounted())
        GTEST_SKIP() << "needs the right to mount a file system";
    auto folder = std::make_shared<const FolderHandle>(drive.path());
    const LogTarget target{folder, "VXLOG.LOG"};
    std::string reason;
    const std::string first = "2027-01-03;20:35:40;OpFi;FIRST;C:\\A.TXT";
    ASSERT_TRUE(appendAccessLogLine(target, first, reason)) << reason;
    {
        // Every page but the log's own is taken.
        std::ofstream filler(drive.path() / "FILLER", std::ios::binary);
        const std::string page(4096, 'F');
        while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
        }
    }
    std::vector<std::string> expected{first};
    const std::string refusal = "2027-01-03;20:35:41;OpFi;REFUSE;C:\\GESPERRT\\GEHEIM.TXT";
    while (appendAccessLogLine(target, refusal, reason))
        expected.push_back(refusal);
    EXPECT_NE(reason.find(std::strerror(ENOSPC)), std::string::npos) << reason;
    EXPECT_GT(expected.size(), 2u) << "the log's page took lines until it was full";

    std::filesystem::remove(drive.path() / "FILLER");
    const std::string after = "2027-01-03;20:35:42;OpFi;AFTER;C:\\B.TXT";
    ASSERT_TRUE(appendAccessLogLine(target, after, reason)) << reason;
    expected.push_back(after);
    const std::vector<std::string> lines = linesOfFile(drive.path() / "VXLOG.LOG");
    EXPECT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

// A folder on the log's way replaced by a link after the log was given: the line is refused
// instead of being written where the link leads, also when the link points inside the drive.
TEST_F(FileLockDriverTest, TheLogIsNeverWrittenThroughALink)
{
    test::TempFolder elsewhere;
    std::filesystem::create_directory(m_folder / "LOGS");
    std::filesystem::create_directory(m_folder / "OTHER");
    LogTarget target{m_drive, "LOGS/VXLOG.LOG"};
    std::string reason;
    // This append has to succeed first; it shows that the refusals below come from the link and
    // not from the target.
    ASSERT_TRUE(appendAccessLogLine(target, "first", reason)) << reason;

    for (const std::filesystem::path& destination : {elsewhere.path(), m_folder / "OTHER"}) {
        // In the second round LOGS is already a link. remove_all then deletes the link itself and
        // does not follow it to the destination.
        std::filesystem::remove_all(m_folder / "LOGS");
        std::filesystem::create_directory_symlink(destination, m_folder / "LOGS");
        EXPECT_FALSE(appendAccessLogLine(target, "second", reason)) << destination;
        EXPECT_NE(reason.find("link"), std::string::npos) << reason;
        EXPECT_TRUE(std::filesystem::is_empty(destination)) << destination;
    }
    // A name that climbs out of the drive folder with .. is refused without any link being
    // involved.
    EXPECT_FALSE(appendAccessLogLine({m_drive, "../escape.log"}, "x", reason));
}

} // namespace
} // namespace vx::filelock
