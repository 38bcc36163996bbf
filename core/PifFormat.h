// Program information files (.pif): shortcuts to MS-DOS programs. We read the program path of the
// basic section, the 369-byte block at the start of every .pif, and write small files for tests.
#pragma once

#include "core/ByteCursor.h"

#include <string>
#include <string_view>

namespace vx {

// The fields of the basic section that we write; Windows-1252 text.
struct PifData {
    std::string title;      // at most 30 characters, blank-padded
    std::string program;    // at most 62 characters: the 63-byte field keeps a NUL
    std::string workingDir; // at most 63 characters
    std::string parameters; // at most 63 characters
};

// The program path of a .pif: the NUL-terminated field at offset 0x24 of the basic section, with
// trailing blanks removed. Returns false with the fault's offset, leaving `program` alone, for a
// file shorter than the basic section, a field without its NUL, or an empty field. Never throws.
bool readPifProgram(std::string_view bytes, std::string& program, ParseError& error);

// A .pif of the basic section (with its checksum) and the "MICROSOFT PIFEX" heading that closes
// it. Throws vx::Error when a field is too long for its place or holds a NUL.
std::string writePif(const PifData& pif);

} // namespace vx
