// An access path read for matching against the rule table: the folder and the entry's name,
// upper-cased by the Windows-1252 rules, in a buffer of its own so that reading a path allocates
// nothing. Folders take one form per place:
//   "C:"            the root of drive C (a rule may write it "C:" or "C:\")
//   "C:\A\B"        a folder of a drive, without a closing backslash
//   "/"             the root of a network share, server and share dropped
//   "/A\B"          a folder below a share
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::filelock {

class AccessPath {
public:
    static constexpr std::size_t kMaxLength = 4096;
    // Zero bytes kept behind the text, so that it can be read in whole 8-byte words.
    static constexpr std::size_t kPadding = 8;

    // Reads an absolute path: "C:\A\NAME", "\\SERVER\SHARE\A\NAME" or the network form "/A\NAME".
    // A drive whose bit is set in `remoteDrives` (bit 0 = A:) is a network drive and reads in the
    // network form. False, and an empty path, for anything else: a relative path, an empty name,
    // a "." or ".." component, a "/" inside a drive path, or a path longer than kMaxLength.
    bool read(std::string_view path, std::uint32_t remoteDrives = 0);

    bool valid() const { return m_length > 0; }
    bool isNetwork() const { return m_buffer[0] == '/'; }
    // A root has no entry of its own and no name.
    bool isRoot() const { return m_nameStart == m_length; }
    // The whole path in its read form: "C:\A\NAME", "C:\NAME", "/A\NAME", "/NAME".
    std::string_view text() const { return {m_buffer.data(), m_length}; }
    std::string_view folder() const { return {m_buffer.data(), m_folderLength}; }
    std::string_view name() const { return {m_buffer.data() + m_nameStart, m_length - m_nameStart}; }
    // The length of the folder's root: 2 for "C:", 1 for "/". Every "\" behind it ends an ancestor.
    std::size_t rootLength() const { return isNetwork() ? 1 : 2; }

private:
    std::array<char, kMaxLength + kPadding> m_buffer; // not cleared: read() writes what it uses
    std::size_t m_length = 0;
    std::size_t m_folderLength = 0;
    std::size_t m_nameStart = 0;

    bool appendComponents(std::string_view rest);
    bool componentAcceptable() const;
};

// The canonical upper-case form of a rule line's folder, read like an access path: "C:" for "C:"
// and "C:\", no closing backslash, "\\SERVER\SHARE\A" and a network drive's "N:\A" as "/A".
// False for a folder that no access path can have ("*" is no folder form: the caller handles it).
bool canonicalFolder(std::string_view folder, std::uint32_t remoteDrives, std::string& canonical);

// The path as the access log writes it: a local path as given, a network path (UNC or on a
// network drive) as "/" and the path below the share. The path as given when it is not absolute.
std::string logPathOf(std::string_view path, std::uint32_t remoteDrives);

// Upper case of one Windows-1252 byte, from a table.
extern const std::array<char, 256> kUpperBytes;
inline char upperByte(char c)
{
    return kUpperBytes[static_cast<unsigned char>(c)];
}

} // namespace vx::filelock
