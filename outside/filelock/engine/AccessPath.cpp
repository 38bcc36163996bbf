// Reading access paths and rule folders into the one form the rule table compares.
#include "outside/filelock/engine/AccessPath.h"

#include "platform/Cp1252.h"

#include <cstring>

namespace vx::filelock {
namespace {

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
        parts.drive = upperByte(path[0]);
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

const std::array<char, 256> kUpperBytes = [] {
    std::array<char, 256> bytes{};
    for (int i = 0; i < 256; ++i)
        bytes[i] = cp1252::toUpper(static_cast<char>(i));
    return bytes;
}();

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
    // An entry of the root lies in the root folder itself: "C:" (whose separator ends at the root),
    // "/" (whose first component has no separator).
    std::size_t lastSeparator = root;
    m_nameStart = root;
    if (!rest.empty()) {
        if (root == 2)
            m_buffer[m_length++] = '\\';
        m_nameStart = m_length;
        for (char c : rest) {
            if (c == '\\') {
                if (!componentAcceptable())
                    return false;
                lastSeparator = m_length;
                m_buffer[m_length++] = '\\';
                m_nameStart = m_length;
            } else if (c == '/') {
                return false;
            } else {
                m_buffer[m_length++] = upperByte(c);
            }
        }
        if (!componentAcceptable())
            return false;
    }
    m_folderLength = lastSeparator;
    // Zeros behind the text let the hash read whole words.
    std::memset(m_buffer.data() + m_length, 0, kPadding);
    return true;
}

// The component from m_nameStart on: not empty, and no "." or "..", which would let a path walk
// around the rule of the folder it names.
bool AccessPath::componentAcceptable() const
{
    std::size_t length = m_length - m_nameStart;
    const char* c = m_buffer.data() + m_nameStart;
    return length > 0 && !(length == 1 && c[0] == '.') && !(length == 2 && c[0] == '.' && c[1] == '.');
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
