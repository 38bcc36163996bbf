// INI reading and writing for the machine configuration.
#include "platform/IniFile.h"

#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/FileRewrite.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace vx {
namespace {

// The result is a view into the caller's text, so it must not outlive it. CR is stripped at the
// end alone: it is what a CR LF line keeps after the split at LF.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

IniFile IniFile::parse(std::string_view text, const std::string& origin)
{
    IniFile ini;
    int number = 0;
    std::size_t start = 0;
    // A last line without LF is still read, while an LF at the very end opens no further line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = trim(text.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // A lone "[" fails the test on its last character, so the line has at least two characters
        // and the length below cannot wrap. A repeated name opens a second section, which find
        // never reaches.
        if (line.front() == '[' && line.back() == ']') {
            ini.m_sections.push_back({std::string(trim(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        // The first '=' splits the line: "a = b=c" gives key "a" and value "b=c". An empty value
        // is accepted, an empty key is not.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || ini.m_sections.empty() || trim(line.substr(0, equals)).empty())
            throw Error(origin + ": line " + std::to_string(number) + " is not a 'key = value' line in a section");
        ini.m_sections.back().entries.emplace_back(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    }
    return ini;
}

IniFile IniFile::load(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A stream that did not open does not tell why, so existence separates the empty
        // configuration from the error.
        if (!std::filesystem::exists(file))
            return {};
        throw Error("cannot read " + file.string());
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse(text, file.string());
}

const IniFile::Section* IniFile::find(std::string_view name) const
{
    for (const Section& s : m_sections)
        if (cp1252::equalsIgnoreCase(s.name, name))
            return &s;
    return nullptr;
}

IniFile::Section* IniFile::find(std::string_view name)
{
    return const_cast<Section*>(std::as_const(*this).find(name));
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const
{
    if (const Section* s = find(section))
        for (const auto& [k, v] : s->entries)
            if (cp1252::equalsIgnoreCase(k, key))
                return v;
    return std::nullopt;
}

std::string IniFile::get(std::string_view section, std::string_view key, std::string_view fallback) const
{
    return get(section, key).value_or(std::string(fallback));
}

std::vector<std::pair<std::string, std::string>> IniFile::section(std::string_view name) const
{
    const Section* s = find(name);
    return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value)
{
    Section* s = find(section);
    if (!s) {
        m_sections.push_back({std::string(section), {}});
        // Taken only after push_back, which may move the sections and leave older pointers
        // dangling.
        s = &m_sections.back();
    }
    for (auto& [k, v] : s->entries) {
        // The first matching key is replaced and keeps its stored spelling and place; a new one
        // goes last.
        if (cp1252::equalsIgnoreCase(k, key)) {
            v = value;
            return;
        }
    }
    s->entries.emplace_back(key, value);
}

// Comment lines are not kept by parse, so text written back over a loaded file loses them.
std::string IniFile::text() const
{
    std::string out;
    for (const Section& s : m_sections) {
        if (!out.empty())
            out += "\n";
        out += "[" + s.name + "]\n";
        for (const auto& [k, v] : s.entries)
            out += k + " = " + v + "\n";
    }
    return out;
}

void IniFile::save(const std::filesystem::path& file, FileAccess access) const
{
    if (std::error_code error = rewriteFile(file, text(), {access, {}}))
        throw Error("cannot write " + file.string() + ": " + error.message());
}

} // namespace vx
