// The registry service's wire form: what is packed comes back, and nothing short or padded does.
#include "platform/RegistryWire.h"

#include <gtest/gtest.h>

namespace vx::regwire {
namespace {

TEST(RegistryWire, ACallAndAnAnswerComeBackWholeAndNoCutOrPaddedFormIsTaken)
{
    // The two roots and the two paths differ, so fields packed or read in the wrong order would
    // show.
    const Request request = {Call::CopyKey,      RegRoot::CurrentUser, "Software\\A", "Name",
                             RegValue::dword(7), RegRoot::Users,       ".DEFAULT\\B"};
    const std::string input = packRequest(request);
    Request back;
    // The call's number travels beside the packed bytes and is handed in separately.
    ASSERT_TRUE(unpackRequest(static_cast<std::uint32_t>(Call::CopyKey), input, back));
    EXPECT_EQ(back.call, Call::CopyKey);
    EXPECT_EQ(back.root, RegRoot::CurrentUser);
    EXPECT_EQ(back.path, "Software\\A");
    EXPECT_EQ(back.name, "Name");
    EXPECT_EQ(back.value, RegValue::dword(7));
    EXPECT_EQ(back.toRoot, RegRoot::Users);
    EXPECT_EQ(back.toPath, ".DEFAULT\\B");
    // The same good bytes are refused under a number that is no registry call, 0 or the shutdown
    // word.
    EXPECT_FALSE(unpackRequest(0, input, back));
    EXPECT_FALSE(unpackRequest(kShutdown, input, back));

    Answer answer;
    answer.status = RegStatus::NotFound;
    answer.reason = "why";
    answer.names = {"A", "B"};
    // An empty name and a NUL inside the data show that lengths are carried, not terminators.
    answer.values = {{"", RegValue::text("x")}, {"n", RegValue{regtype::Binary, std::string("\0\1", 2)}}};
    answer.tree = {{"", {}}, {"A", {{"v", RegValue::dword(1)}}}};
    const std::string output = packAnswer(answer);
    Answer got;
    ASSERT_TRUE(unpackAnswer(output, got));
    EXPECT_EQ(got.status, RegStatus::NotFound);
    EXPECT_EQ(got.reason, "why");
    EXPECT_EQ(got.names, answer.names);
    EXPECT_EQ(got.values, answer.values);
    // Ends the test on a wrong size, because the next lines index the second entry.
    ASSERT_EQ(got.tree.size(), 2u);
    EXPECT_EQ(got.tree[1].path, "A");
    EXPECT_EQ(got.tree[1].values, answer.tree[1].values);

    // Tries each shorter length from 0 up, so a cut at any field's edge is refused as well as one
    // inside a field.
    for (std::size_t size = 0; size < input.size(); ++size)
        EXPECT_FALSE(unpackRequest(static_cast<std::uint32_t>(Call::CopyKey), input.substr(0, size), back)) << size;
    for (std::size_t size = 0; size < output.size(); ++size)
        EXPECT_FALSE(unpackAnswer(output.substr(0, size), got)) << size;
    // One byte too many is refused too: the form must use up its input exactly.
    EXPECT_FALSE(unpackAnswer(output + '\0', got));
    EXPECT_FALSE(unpackRequest(static_cast<std::uint32_t>(Call::CopyKey), input + '\0', back));
}

TEST(RegistryWire, ACountLargerThanItsBytesIsRefusedBeforeAnythingIsMade)
{
    Answer answer;
    answer.status = RegStatus::Ok;
    std::string output = packAnswer(answer);
    // The names' count: 4 status bytes and 4 of an empty reason before it.
    output[8] = '\xFF';
    // With the lowest byte first, bytes 8 to 11 now read 0x7FFFFFFF, over two thousand million
    // names, while only a few bytes follow. Reserving room for that count before checking it would
    // ask for a huge amount of memory.
    output[9] = '\xFF';
    output[10] = '\xFF';
    output[11] = '\x7F';
    Answer got;
    EXPECT_FALSE(unpackAnswer(output, got));
}

} // namespace
} // namespace vx::regwire
