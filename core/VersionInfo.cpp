// Version information of program images.
#include "core/VersionInfo.h"

#include "platform/Cp1252.h"

#include <charconv>
#include <cstdio>

namespace vx {
namespace {

// Holds an image's version information as an ordered list of query path and value pairs.
// VersionInfo::parse fills the list from the text lines after the first, set replaces or appends
// one pair, and lines writes the list out in the form parse reads. Lookups go through query, which
// ignores case, and translations decodes the value it gets from there. ReadFileDescription chains
// these steps: read the file, parse it, pick the first translation, build the path into that
// string table and query it.
constexpr VersionTranslation kUsEnglishWindows{0x0409, 0x04E4};

std::optional<std::uint16_t> hexWord(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    std::uint16_t word = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), word, 16);
    // from_chars stops at the first character that is no hexadecimal digit and still reports
    // success, so the end is compared too: "04E4x" is refused, and "12345" fails because it does
    // not fit 16 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return word;
}

} // namespace

std::optional<VersionInfo> VersionInfo::parse(std::string_view imageBytes)
{
    std::vector<std::string> lines = splitLines(imageBytes);
    VersionInfo info;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The first "=" splits the line, so a value may itself hold "=". Lines of another form are
        // skipped and do not fail the parse.
        std::size_t equals = line.find('=');
        if (!line.starts_with('\\') || equals == std::string::npos)
            continue;
        // Duplicates are kept as they come; query then returns the first of them.
        info.m_values.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    if (info.m_values.empty())
        return std::nullopt;
    return info;
}

std::optional<std::string> VersionInfo::query(std::string_view subBlock) const
{
    for (const auto& [block, value] : m_values)
        if (cp1252::equalsIgnoreCase(block, subBlock))
            return value;
    return std::nullopt;
}

std::vector<VersionTranslation> VersionInfo::translations() const
{
    std::vector<VersionTranslation> found;
    std::optional<std::string> value = query(kTranslationBlock);
    if (!value)
        return found;
    std::string_view rest = *value;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // The blank searched for next must be the one between language and code page. In "0409
        // 04E4, 0407 04E4" the second pair starts with a blank that would otherwise split it into
        // an empty language.
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        std::size_t blank = pair.find(' ');
        // One unreadable pair voids the whole list, including pairs already read. A comma at the
        // very end does no harm, as the rest is then empty and the loop ends.
        if (blank == std::string_view::npos)
            return {};
        std::optional<std::uint16_t> language = hexWord(pair.substr(0, blank));
        std::optional<std::uint16_t> codePage = hexWord(pair.substr(blank + 1));
        if (!language || !codePage)
            return {};
        found.push_back({*language, *codePage});
    }
    return found;
}

void VersionInfo::set(std::string subBlock, std::string value)
{
    for (auto& [block, old] : m_values) {
        if (cp1252::equalsIgnoreCase(block, subBlock)) {
            // The pair keeps its position and the spelling of its path; only the value changes.
            old = std::move(value);
            return;
        }
    }
    m_values.emplace_back(std::move(subBlock), std::move(value));
}

void VersionInfo::setTranslation(VersionTranslation translation)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X %04X", translation.language, translation.codePage);
    set(kTranslationBlock, text);
}

std::string VersionInfo::lines() const
{
    std::string text;
    for (const auto& [block, value] : m_values)
        text += block + "=" + value + "\r\n";
    return text;
}

std::string stringFileInfoBlock(VersionTranslation translation, std::string_view name)
{
    char block[40];
    // The precision pads each number to four digits, so 0x409 and 0x4E4 give "040904E4". The name
    // is appended outside the buffer, whose size therefore need not allow for it.
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%.4X%.4X\\", translation.language, translation.codePage);
    return block + std::string(name);
}

std::optional<std::string> ReadFileDescription(const FileSystem& files, std::string_view path)
{
    std::string bytes;
    if (files.readFile(path, bytes) != WinError::Success)
        return std::nullopt;
    std::optional<VersionInfo> info = VersionInfo::parse(bytes);
    if (!info)
        return std::nullopt;
    // Without a readable translation the description is looked for in the US English table.
    std::vector<VersionTranslation> translations = info->translations();
    // Only the first translation counts: when its table has no description the result is nullopt,
    // even if a later table has one.
    const VersionTranslation table = translations.empty() ? kUsEnglishWindows : translations.front();
    return info->query(stringFileInfoBlock(table, "FileDescription"));
}

} // namespace vx
