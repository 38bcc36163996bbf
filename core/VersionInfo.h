// The version information of a program image (an applet, a library, a program). On the machine an
// image file may carry it on the lines after its first, one query path and its value per line:
//   \VarFileInfo\Translation=0409 04E4
//   \StringFileInfo\040904E4\FileDescription=Display
// Translation lists language and code page pairs in hexadecimal, separated by commas.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

struct VersionTranslation {
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
};

class VersionInfo {
public:
    // The version information of an image file's bytes; nullopt when it carries none.
    static std::optional<VersionInfo> parse(std::string_view imageBytes);

    // VerQueryValue: the value of a query path ("\StringFileInfo\040904E4\FileDescription"),
    // compared without regard to case; nullopt when the information has no such value.
    std::optional<std::string> query(std::string_view subBlock) const;
    // The translations of "\VarFileInfo\Translation"; empty when it is missing or unreadable.
    std::vector<VersionTranslation> translations() const;

    void set(std::string subBlock, std::string value);
    void setTranslation(VersionTranslation translation);
    // The lines that follow an image file's first line.
    std::string lines() const;

private:
    std::vector<std::pair<std::string, std::string>> m_values;
};

inline constexpr const char* kTranslationBlock = "\\VarFileInfo\\Translation";
// The query path of a string of a translation's table: "\StringFileInfo\%.4X%.4X\<name>".
std::string stringFileInfoBlock(VersionTranslation translation, std::string_view name);

// The file description of an image as the Control panel lists it: the description of the first
// translation's table, or of the US English table 040904E4 when the image lists no translation.
// nullopt when the file cannot be read, carries no version information or no such description.
std::optional<std::string> ReadFileDescription(const FileSystem& files, std::string_view path);

} // namespace vx
