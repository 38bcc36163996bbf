// A small INI file: sections of "key = value" lines, read and written whole. Section and key
// names compare without regard to case; order is kept. Used for the machine's configuration.
#pragma once

#include "platform/FileRewrite.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

class IniFile {
public:
    // Parses INI text; ';' and '#' start comment lines. Throws vx::Error naming the line of
    // a line that is neither a section, a key = value pair, a comment nor blank.
    static IniFile parse(std::string_view text, const std::string& origin = "configuration");
    // Loads a file; a missing file is an empty configuration. Throws vx::Error when it cannot be read.
    static IniFile load(const std::filesystem::path& file);

    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::string get(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Keys and values of a section in file order; empty when the section is absent.
    std::vector<std::pair<std::string, std::string>> section(std::string_view name) const;
    void set(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;
    // Writes the file through the whole-file rewrite; throws vx::Error on failure.
    void save(const std::filesystem::path& file, FileAccess access = FileAccess::Shared) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    std::vector<Section> m_sections;

    const Section* find(std::string_view name) const;
    Section* find(std::string_view name);
};

} // namespace vx
