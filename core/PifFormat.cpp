// The basic section of a .pif:
//   0x000 reserved   0x001 checksum of bytes 0x002..0x170   0x002 title (30, blank-padded)
//   0x020 maximum memory (16)   0x022 minimum memory (16)   0x024 program path (63, NUL-terminated)
//   0x063 close-on-exit flag   0x064 default drive   0x065 working folder (64)   0x0A5 parameters (64)
//   0x0E5 .. 0x170 screen, interrupt and memory fields and flags
// followed at 0x171 by section headings of 22 bytes: name (16), next heading offset (16, 0xFFFF for
// the last), data offset (16), data length (16).
#include "core/PifFormat.h"

#include "platform/Error.h"

namespace vx {
namespace {

constexpr std::size_t kBasicSectionSize = 0x171;
constexpr std::size_t kTitleOffset = 0x02;
constexpr std::size_t kTitleSize = 30;
constexpr std::size_t kMaxMemoryOffset = 0x20;
constexpr std::size_t kProgramOffset = 0x24;
constexpr std::size_t kProgramSize = 63;
constexpr std::size_t kWorkingDirOffset = 0x65;
constexpr std::size_t kParametersOffset = 0xA5;
constexpr std::size_t kTextFieldSize = 64;
constexpr std::string_view kBasicHeading = "MICROSOFT PIFEX";
constexpr std::size_t kHeadingNameSize = 16;
constexpr std::uint16_t kLastHeading = 0xFFFF;

void place(std::string& out, std::size_t offset, std::string_view text, std::size_t fieldSize)
{
    if (text.find('\0') != std::string_view::npos)
        throw Error("pif: a field holds a NUL character");
    if (text.size() >= fieldSize)
        throw Error("pif: \"" + std::string(text) + "\" is too long for its field");
    out.replace(offset, text.size(), text);
}

} // namespace

bool readPifProgram(std::string_view bytes, std::string& program, ParseError& error)
{
    if (bytes.size() < kBasicSectionSize) {
        error = {0, "pif: the file is shorter than the 369-byte basic section"};
        return false;
    }
    const std::string_view field = bytes.substr(kProgramOffset, kProgramSize);
    const std::size_t end = field.find('\0');
    if (end == std::string_view::npos) {
        error = {kProgramOffset, "pif: program path not terminated inside its field"};
        return false;
    }
    std::string_view path = field.substr(0, end);
    while (!path.empty() && path.back() == ' ')
        path.remove_suffix(1);
    if (path.empty()) {
        error = {kProgramOffset, "pif: no program path"};
        return false;
    }
    program = std::string(path);
    return true;
}

std::string writePif(const PifData& pif)
{
    std::string out(kBasicSectionSize, '\0');
    if (pif.title.size() > kTitleSize || pif.title.find('\0') != std::string::npos)
        throw Error("pif: the title is longer than 30 characters or holds a NUL");
    out.replace(kTitleOffset, kTitleSize, std::string(kTitleSize, ' '));
    out.replace(kTitleOffset, pif.title.size(), pif.title);
    out[kMaxMemoryOffset] = static_cast<char>(0x80); // 640 KB, little-endian 0x0280
    out[kMaxMemoryOffset + 1] = 0x02;
    place(out, kProgramOffset, pif.program, kProgramSize);
    place(out, kWorkingDirOffset, pif.workingDir, kTextFieldSize);
    place(out, kParametersOffset, pif.parameters, kTextFieldSize);

    unsigned checksum = 0;
    for (std::size_t i = kTitleOffset; i < kBasicSectionSize; ++i)
        checksum += static_cast<unsigned char>(out[i]);
    out[1] = static_cast<char>(checksum & 0xFF);

    std::string heading(kBasicHeading);
    heading.resize(kHeadingNameSize, '\0');
    putLe16(heading, kLastHeading);
    putLe16(heading, 0);
    putLe16(heading, static_cast<std::uint16_t>(kBasicSectionSize));
    return out + heading;
}

} // namespace vx
