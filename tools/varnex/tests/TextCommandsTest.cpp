// varnex text as a user runs it: output form, languages, the whole table, exit codes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace vx {
namespace {

// Runs "varnex text" through a shell pipe and compares what it prints and the exit code it ends
// with. Each call of varnexText starts a new process and returns both in one Result, so the cases
// are independent of each other. The tests cover single texts, the whole table and refused
// arguments.
struct Result {
    // Stays -1 when the pipe cannot be opened, a value no exit code can take.
    int status = -1;
    std::string output;
};

Result varnexText(const std::string& arguments)
{
    // Error text is dropped, so output holds only what goes to standard output.
    std::string command = std::string(VARNEX_PROGRAM) + " text " + arguments + " 2>/dev/null";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> chunk;
    // fread returns 0 at the end of the output, which ends the loop. The chunk has no terminating
    // zero, so the count must go along to append.
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        result.output.append(chunk.data(), n);
    // The pipe is read to its end before it is closed, so the program can finish writing. pclose
    // gives a wait status, not an exit code; a program ended by a signal yields -1.
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Counts line breaks, so a last line without one is not counted: "a\nb" gives 1.
std::size_t lineCount(const std::string& text)
{
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST(VarnexText, ShowsTextsWithBlanksAndBreaksVisible)
{
    struct Case {
        std::string arguments, output;
    };
    // Without a language number a text is printed in both languages, 1033 before 1031. Quotes and
    // line breaks inside a text appear as backslash sequences, which keeps every record on one
    // line. The umlauts are expected as UTF-8 bytes, and the language number printed is the one
    // asked for.
    const Case cases[] = {
        {"0 1031", "0 1031 \"  Hilfe  \"\n"},
        {"0", "0 1033 \"  Help  \"\n0 1031 \"  Hilfe  \"\n"},
        {"1 4103", "1 4103 \"Varnex - Login\"\n"},
        {"56 2055", "56 2055 \"\\\" NICHT aktivieren.\"\n"},
        {"6 3079", "6 3079 \"&Kennwort \xC3\xA4ndern\"\n"},
        {"307 1031", "307 1031 \"Sie melden sich zum ersten Mal an! Bitte best\xC3\xA4tigen Sie Ihr Windows-Kennwort, "
                     "um das Kennwort f\xC3\xBCr Varnex einzurichten!\\r\\nSollten Sie noch kein Windows-Kennwort "
                     "besitzen, geben Sie ein leeres Kennwort an.\"\n"},
        {"14 1033", "14 1033 \"ATTENTION!\\n\\rThe Administrator account is: \\\"vxadmin\\\"\\n\\rThe Standard "
                    "Administrator password is: \\\"quintal\\\"\"\n"},
    };
    for (const Case& c : cases) {
        Result result = varnexText(c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments;
        EXPECT_EQ(result.output, c.output) << c.arguments;
    }
}

TEST(VarnexText, AllShowsTheWholeTable)
{
    Result both = varnexText("--all");
    Result german = varnexText("--all 1031");
    ASSERT_EQ(both.status, 0);
    ASSERT_EQ(german.status, 0);
    // Holds because each text takes one line per language, with its own line breaks escaped.
    EXPECT_EQ(lineCount(both.output), 2 * lineCount(german.output));
    EXPECT_TRUE(german.output.starts_with("0 1031 \"  Hilfe  \"\n1 1031 \"Varnex - Anmeldung\"\n"));
    EXPECT_TRUE(german.output.ends_with("270001 1031 \"RuredoVazu-&Kennwort \xC3\xA4ndern\"\n"));
    EXPECT_NE(both.output.find("\n5000 1033 \"&New User\"\n5000 1031 \"&Neuer Benutzer\"\n"), std::string::npos);
}

TEST(VarnexText, ExitCodes)
{
    struct Case {
        std::string arguments;
        int status;
    };
    // Well-formed numbers without a text give 1, and so does -1 as a text number. Arguments that
    // cannot be taken give 2: none at all, words, too many, or a language outside 16 bits such as
    // 65536 or -5.
    const Case cases[] = {
        {"--help", 0}, {"16", 1},    {"-1", 1},           {"100000 1031", 1},
        {"", 2},       {"abc", 2},   {"1 x", 2},          {"1 65536", 2},
        {"1 -5", 2},   {"1 2 3", 2}, {"--all 1031 1", 2}, {"--all 70000", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(varnexText(c.arguments).status, c.status) << c.arguments;
}

} // namespace
} // namespace vx
