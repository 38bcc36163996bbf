// Operation names and bits, and the formats of the FILELOCK codes of our own.
#include "core/FileLockControl.h"

#include <gtest/gtest.h>

namespace vx::filelock {
namespace {

using namespace std::string_literals;

TEST(FileLockOperations, NamesAndBitsFollowTheRightsMask)
{
    struct Case {
        const char* name;
        Operation operation;
        std::uint32_t bit;
    };
    // The bits double from one operation to the next except at the end: 0x1000 belongs to none of
    // them, so Exec is 0x2000. A bit therefore cannot be worked out by counting along this list.
    const Case cases[] = {
        {"DelFi", Operation::DelFi, 0x0001}, {"MkFi", Operation::MkFi, 0x0002},   {"OpFi", Operation::OpFi, 0x0004},
        {"RenFi", Operation::RenFi, 0x0008}, {"WrFi", Operation::WrFi, 0x0010},   {"RdFi", Operation::RdFi, 0x0020},
        {"ChAt", Operation::ChAt, 0x0040},   {"ConFo", Operation::ConFo, 0x0080}, {"OptFo", Operation::OptFo, 0x0100},
        {"DelFo", Operation::DelFo, 0x0200}, {"MkFo", Operation::MkFo, 0x0400},   {"OpFo", Operation::OpFo, 0x0800},
        {"Exec", Operation::Exec, 0x2000},   {"List", Operation::List, 0x4000},
    };
    for (const Case& c : cases) {
        Operation parsed = Operation::List;
        ASSERT_TRUE(parseOperation(c.name, parsed)) << c.name;
        EXPECT_EQ(parsed, c.operation);
        EXPECT_EQ(operationName(c.operation), c.name);
        EXPECT_EQ(operationBit(c.operation), c.bit) << c.name;
    }
    Operation parsed = Operation::List;
    // Names are matched without regard to case, but must be complete.
    EXPECT_TRUE(parseOperation("wrfi", parsed));
    EXPECT_EQ(parsed, Operation::WrFi);
    EXPECT_FALSE(parseOperation("Write", parsed));
    EXPECT_FALSE(parseOperation("", parsed));
}

TEST(FileLockQueries, RoundTrip)
{
    DecideRequest request{Operation::Exec, "\\\\SERVER\\SHARE\\APP.EXE", "explorer", true};
    DecideRequest readRequest;
    ParseError fault;
    ASSERT_TRUE(unpackDecideRequest(packDecideRequest(request), readRequest, fault)) << fault.describe();
    EXPECT_EQ(readRequest, request);

    DecideAnswer answer{Verdict::Refuse, Verdict::Allow, Reason::Rule, true, 42, {0xF07F, "*", "*.EXE"}};
    DecideAnswer readAnswer;
    ASSERT_TRUE(unpackDecideAnswer(packDecideAnswer(answer), readAnswer, fault)) << fault.describe();
    EXPECT_EQ(readAnswer, answer);
    DecideAnswer none{Verdict::Allow, Verdict::Allow, Reason::NoRule, false, -1, {}};
    ASSERT_TRUE(unpackDecideAnswer(packDecideAnswer(none), readAnswer, fault));
    EXPECT_EQ(readAnswer, none);

    DriverStatus status{true, false, true, true, 1300, 12, 4711, "C:\\VXLOG.LOG", {}, 0, 0, 0, {}};
    DriverStatus readStatus;
    ASSERT_TRUE(unpackStatus(packStatus(status), readStatus, fault)) << fault.describe();
    EXPECT_EQ(readStatus, status);
}

TEST(FileLockQueries, RefuseMalformedMessages)
{
    const std::string good = packDecideRequest({Operation::OpFi, "C:\\A", "P", false});
    // A request is the operation and the access flag, four bytes each, then the path and the
    // process name with their NULs. The cuts fall inside the flag and just before the last NUL,
    // and the X is one byte too many.
    const std::string bad[] = {
        "",
        good.substr(0, 6),
        good.substr(0, good.size() - 1),
        good + "X",
        "\x0E\0\0\0\0\0\0\0C:\0P\0"s, // operation 14 does not exist
        "\0\0\0\0\2\0\0\0C:\0P\0"s,   // the access flag is 0 or 1
    };
    for (const std::string& bytes : bad) {
        // The values are set beforehand so that the check on the path can tell that a refused
        // message did not touch it.
        DecideRequest request{Operation::List, "keep", "keep", true};
        ParseError fault;
        EXPECT_FALSE(unpackDecideRequest(bytes, request, fault)) << bytes.size();
        EXPECT_EQ(request.path, "keep");
    }
    DecideAnswer answer;
    DriverStatus status;
    ParseError fault;
    EXPECT_FALSE(unpackDecideAnswer("\3\0\0\0"s + std::string(20, '\0') + "\0\0"s, answer, fault));
    // The status has four switches, and 0x10 is the first bit beyond the low four.
    EXPECT_FALSE(unpackStatus("\x10\0\0\0"s + std::string(12, '\0') + "\0"s, status, fault));
}

} // namespace
} // namespace vx::filelock
