// Reading access paths and rule folders into the one form the rule table compares.
#include "outside/filelock/engine/AccessPath.h"

#include "platform/Cp1252.h"

namespace vx::filelock {
namespace {

struct UpperTable {
    std::array<char, 256> bytes{};
    UpperTable()
    {
        for (int i = 0; i < 256; ++i)
            bytes[i] = cp1252::toUpper(static_cast<char>(i));
    }
};

const UpperTable kUpper;

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The parts of an absolute path: whether it is a network path, and what follows its root.
struct PathParts {
    bool network = false;
    std::string_view rest;
    char drive = 0;
};

bool splitRoot(std::string_view path, std::uint32_t remoteDrives, PathParts& parts)
{
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
        parts.drive = kUpper.bytes[static_cast<unsigned char>(path[0])];
        parts.network = (remoteDrives >> (parts.drive - 'A')) & 1u;
        parts.rest = path.substr(2);
        if (parts.rest.empty())
            return true;
        if (parts.rest[0] != '\\')
            return false; // "C:NAME" is relative to drive C's current folder
        parts.rest.remove_prefix(1);
        return true;
    }
    parts.network = true;
    if (path.starts_with("\\\\")) {
        std::string_view rest = path.substr(2);
        std::size_t server = rest.find('\\');
        if (server == 0 || server == std::string_view::npos)
            return false;
        rest.remove_prefix(server + 1);
        std::size_t share = rest.find('\\');
        if (share == 0 || rest.empty())
            return false;
        parts.rest = share == std::string_view::npos ? std::string_view() : rest.substr(share + 1);
        return true;
    }
    if (path.starts_with('/')) {
        parts.rest = path.substr(1);
        return true;
    }
    return false;
}

} // namespace

char upperByte(char c)
{
    return kUpper.bytes[static_cast<unsigned char>(c)];
}

bool AccessPath::read(std::string_view path, std::uint32_t remoteDrives)
{
    m_length = m_folderLength = m_nameStart = 0;
    PathParts parts;
    if (path.size() >= kMaxLength || !splitRoot(path, remoteDrives, parts))
        return false;
    if (parts.network) {
        m_buffer[m_length++] = '/';
    } else {
        m_buffer[m_length++] = parts.drive;
        m_buffer[m_length++] = ':';
    }
    if (!appendComponents(parts.rest)) {
        m_length = m_folderLength = m_nameStart = 0;
        return false;
    }
    return true;
}

bool AccessPath::appendComponents(std::string_view rest)
{
    const std::size_t root = m_length;
    if (rest.ends_with('\\'))
        rest.remove_suffix(1);
    m_folderLength = m_nameStart = root;
    std::size_t lastSeparator = root;
    bool first = true;
    while (!rest.empty()) {
        std::size_t end = rest.find('\\');
        std::string_view component = rest.substr(0, end);
        // A "." or ".." would let a path walk around the rule of the folder it names.
        if (component.empty() || component == "." || component == ".." || component.find('/') != std::string_view::npos)
            return false;
        if (!first || root == 2) {
            lastSeparator = m_length;
            m_buffer[m_length++] = '\\';
        }
        m_nameStart = m_length;
        for (char c : component)
            m_buffer[m_length++] = kUpper.bytes[static_cast<unsigned char>(c)];
        first = false;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
        if (rest.empty())
            return false;
    }
    // An entry of the root lies in the root folder itself: "C:" (whose separator ends at the root),
    // "/" (whose first component has no separator).
    m_folderLength = lastSeparator;
    return true;
}

bool canonicalFolder(std::string_view folder, std::uint32_t remoteDrives, std::string& canonical)
{
    AccessPath path;
    if (!path.read(folder, remoteDrives))
        return false;
    canonical.assign(path.text());
    return true;
}

std::string logPathOf(std::string_view path, std::uint32_t remoteDrives)
{
    PathParts parts;
    if (!splitRoot(path, remoteDrives, parts) || !parts.network)
        return std::string(path);
    return "/" + std::string(parts.rest);
}

} // namespace vx::filelock
