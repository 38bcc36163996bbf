/*
 * Checks the writing and reading of .pif files down to single bytes. What the writer produces is
 * compared at fixed offsets before it goes to the reader, so a mistake shared by both would still
 * show. The reader also gets buffers built by hand, good and bad, and on failure it has to leave
 * the caller's string alone and report an offset. The last test covers the field lengths at which
 * the writer refuses.
 */
#include "core/PifFormat.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(PifFormat, WrittenProgramIsReadBack)
{
    const PifData pif{"Installation", "C:\\SPIELE\\INSTALL.EXE", "C:\\SPIELE", "/Q"};
    const std::string bytes = writePif(pif);
    // The size is the basic section of 0x171 (369) bytes, a 16-byte signature and 6 bytes after
    // it: 0x171 + 0x10 + 6 = 0x187. The lengths given to std::string below are needed because the
    // literals contain NULs.
    ASSERT_EQ(bytes.size(), 0x187u);
    EXPECT_EQ(bytes.substr(0x171, 16), std::string("MICROSOFT PIFEX\0", 16));
    EXPECT_EQ(bytes.substr(0x181, 6), std::string("\xFF\xFF\x00\x00\x71\x01", 6));
    // The title is filled up with blanks to 30 bytes (12 + 18), unlike the path fields, which end
    // with a NUL.
    EXPECT_EQ(bytes.substr(0x02, 30), "Installation" + std::string(18, ' '));
    EXPECT_EQ(bytes.substr(0x65, 10), std::string("C:\\SPIELE\0", 10));
    EXPECT_EQ(bytes.substr(0xA5, 3), std::string("/Q\0", 3));
    unsigned sum = 0;
    // The checksum covers offsets 2 to 0x170. It leaves out its own byte at offset 1 and
    // everything from the signature on, and only the low byte of the sum is stored.
    for (std::size_t i = 2; i < 0x171; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), sum & 0xFF);

    std::string program;
    ParseError error;
    ASSERT_TRUE(readPifProgram(bytes, program, error)) << error.describe();
    EXPECT_EQ(program, "C:\\SPIELE\\INSTALL.EXE");
}

// The head of a .pif made by Windows for INSTALL.EXE, as published in file-format references.
TEST(PifFormat, ReadsAPublishedSample)
{
    std::string bytes(0x171, '\0');
    bytes.replace(0, 2, "\x00\x78", 2);
    bytes.replace(2, 30, "INSTALL" + std::string(23, ' '));
    bytes.replace(0x20, 4, "\x80\x02\x00\x00", 4);
    bytes.replace(0x24, 25, "C:\\temp\\temp3\\INSTALL.EXE");
    std::string program;
    ParseError error;
    // These bytes add up to 0xDD0 from offset 2 on, while the stored checksum is 0x78. The reader
    // accepts them, so a checksum that differs is no reason to refuse a file.
    ASSERT_TRUE(readPifProgram(bytes, program, error)) << error.describe();
    EXPECT_EQ(program, "C:\\temp\\temp3\\INSTALL.EXE");
}

TEST(PifFormat, ProgramFieldCases)
{
    struct Case {
        const char* what;
        std::string field; // bytes placed at 0x24
        std::size_t fileSize;
        bool ok;
        std::string expected; // the program, or a part of the error
        std::size_t offset;
    };
    // The program field has 63 bytes, 0x24 to 0x62, so 62 characters and a NUL just fit. With 63
    // characters the next byte of the file is zero, but it lies outside the field and does not
    // count as the end. A field error carries offset 0x24, a file that is too short offset 0.
    const Case cases[] = {
        {"trailing blanks", "C:\\X.EXE   ", 0x187, true, "C:\\X.EXE", 0},
        {"Windows-1252 name", "C:\\\xDC\\\xC4.COM", 0x187, true, "C:\\\xDC\\\xC4.COM", 0},
        {"62 characters", "C:\\" + std::string(59, 'A'), 0x187, true, "C:\\" + std::string(59, 'A'), 0},
        {"old 369-byte file", "C:\\X.EXE", 0x171, true, "C:\\X.EXE", 0},
        {"no NUL in the field", std::string(63, 'A'), 0x187, false, "not terminated", 0x24},
        {"empty field", "", 0x187, false, "no program path", 0x24},
        {"only blanks", "   ", 0x187, false, "no program path", 0x24},
        {"shorter than the basic section", "C:\\X.EXE", 0x170, false, "shorter", 0},
        {"empty file", "", 0, false, "shorter", 0},
    };
    for (const Case& c : cases) {
        // The buffer is first made large enough for the field, as replace() throws when its
        // position lies past the end, and is then cut to the size wanted. This is how the cases of
        // 0x170 and 0 bytes are built.
        std::string bytes(std::max<std::size_t>(c.fileSize, 0x24 + c.field.size()), '\0');
        bytes.replace(0x24, c.field.size(), c.field);
        bytes.resize(c.fileSize);
        std::string program = "untouched";
        ParseError error;
        EXPECT_EQ(readPifProgram(bytes, program, error), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(program, c.expected) << c.what;
        } else {
            EXPECT_EQ(program, "untouched") << c.what;
            EXPECT_EQ(error.offset, c.offset) << c.what;
            EXPECT_NE(error.message.find(c.expected), std::string::npos) << c.what << ": " << error.describe();
        }
    }
}

TEST(PifFormat, WriterRejectsFieldsThatDoNotFit)
{
    // The first four cases are each one character too long: title 31, program 63, directory 64 and
    // parameters 64. The last has a NUL inside the path, where a reader would stop at "C:\X".
    const PifData cases[] = {
        {std::string(31, 'T'), "C:\\X.EXE", "", ""}, {"", "C:\\" + std::string(60, 'A'), "", ""},
        {"", "C:\\X.EXE", std::string(64, 'D'), ""}, {"", "C:\\X.EXE", "", std::string(64, 'P')},
        {"", std::string("C:\\X\0Y", 6), "", ""},
    };
    for (const PifData& pif : cases)
        EXPECT_THROW(writePif(pif), Error) << pif.program;
    // The longest title, program and directory that fit, all in one call: 30, 62 and 63
    // characters.
    EXPECT_NO_THROW(writePif({std::string(30, 'T'), "C:\\" + std::string(59, 'A'), std::string(63, 'D'), ""}));
}

} // namespace
} // namespace vx
