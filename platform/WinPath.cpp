// Windows path parsing.
#include "platform/WinPath.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <array>

namespace vx {
namespace {

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Windows drops trailing dots and blanks of a name ("a." is "a").
std::string_view stripTrailing(std::string_view name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}

// Every path of a rule-table build comes through here: the names are taken from the text in
// place, into parts reserved once.
WinError appendParts(WinPath& path, std::string_view text)
{
    path.parts.reserve(path.parts.size() + std::count_if(text.begin(), text.end(), isSeparator) + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i]))
            continue;
        std::string_view part = text.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (path.parts.empty())
                return WinError::AccessDenied;
            path.parts.pop_back();
            continue;
        }
        std::string_view name = stripTrailing(part);
        if (name.empty() || !isValidName(name))
            return WinError::InvalidName;
        path.parts.emplace_back(name);
    }
    return WinError::Success;
}

// Takes "\\SERVER\SHARE" off the front of `text`.
WinError parseUncRoot(std::string_view& text, WinPath& path)
{
    std::string_view rest = text.substr(2);
    std::size_t serverEnd = rest.find_first_of("\\/");
    if (serverEnd == std::string_view::npos)
        return WinError::BadPathname;
    std::string_view server = rest.substr(0, serverEnd);
    rest.remove_prefix(serverEnd + 1);
    std::size_t shareEnd = rest.find_first_of("\\/");
    std::string_view share = rest.substr(0, shareEnd);
    if (!isValidName(server) || !isValidName(share) || stripTrailing(server).empty() || stripTrailing(share).empty())
        return WinError::BadPathname;
    path.drive = 0;
    path.server = std::string(server);
    path.share = std::string(share);
    path.parts.clear();
    text = shareEnd == std::string_view::npos ? std::string_view() : rest.substr(shareEnd);
    return WinError::Success;
}

} // namespace

bool isValidName(std::string_view name)
{
    // A table of the bytes a name may not hold: every name of every path goes through here.
    static constexpr auto kRefused = [] {
        std::array<bool, 256> refused{};
        for (int byte = 0; byte < 0x20; ++byte)
            refused[byte] = true;
        for (unsigned char c : std::string_view("<>:\"|?*\\/"))
            refused[c] = true;
        return refused;
    }();
    if (name.empty())
        return false;
    for (char c : name)
        if (kRefused[static_cast<unsigned char>(c)])
            return false;
    return true;
}

std::string WinPath::root() const
{
    return isUnc() ? "\\\\" + server + "\\" + share + "\\" : std::string(1, drive) + ":\\";
}

std::string WinPath::text() const
{
    std::string result = root();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += '\\';
        result += parts[i];
    }
    return result;
}

WinPath WinPath::parent() const
{
    WinPath result = *this;
    if (!result.parts.empty())
        result.parts.pop_back();
    return result;
}

WinPath WinPath::child(std::string_view name) const
{
    WinPath result = *this;
    result.parts.emplace_back(name);
    return result;
}

WinError parseWinPath(std::string_view text, const WinPath& current, WinPath& path)
{
    if (text.empty())
        return WinError::InvalidName;
    WinPath result;
    if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
        if (WinError e = parseUncRoot(text, result); e != WinError::Success)
            return e;
    } else if (text.size() >= 2 && isLetter(text[0]) && text[1] == ':') {
        result.drive = cp1252::toUpper(text[0]);
        text.remove_prefix(2);
        // "C:name" is relative to the current folder when that is on the same drive.
        if (!text.empty() && !isSeparator(text[0]) && current.drive == result.drive)
            result.parts = current.parts;
    } else if (isSeparator(text[0])) {
        if (current.drive == 0 && current.server.empty())
            return WinError::InvalidName;
        result = current;
        result.parts.clear();
    } else {
        if (current.drive == 0 && current.server.empty())
            return WinError::InvalidName;
        result = current;
    }
    if (WinError e = appendParts(result, text); e != WinError::Success)
        return e;
    path = std::move(result);
    return WinError::Success;
}

WinError parseWinPath(std::string_view text, WinPath& path)
{
    return parseWinPath(text, WinPath{}, path);
}

} // namespace vx
