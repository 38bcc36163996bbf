// What makes a PC a member of a lab, kept on its privileged side alone: the database's URL (which
// may hold the database password), the PC's name in the lab, and the lab key. The lab key seals
// every record before it leaves the PC, so the server and the wire carry no account's password
// and no profile in clear; the server never holds the key, only a check value to refuse a wrong one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::lab {

struct Membership {
    std::string url;
    std::string pc;
    std::string key; // kKeyBytes raw bytes
};

inline constexpr std::size_t kKeyBytes = 32;

// <machine root>/lab.ini, mode 0600.
std::filesystem::path membershipFile(const std::filesystem::path& machineRoot);
// Nothing when the PC is no member; throws vx::Error for a file that does not read.
std::optional<Membership> readMembership(const std::filesystem::path& machineRoot);
// Replaces the file (owner-only); throws vx::Error when it cannot be written.
void writeMembership(const std::filesystem::path& machineRoot, const Membership& membership);

// The URL with its password (user:PASSWORD@ or password=...) replaced by "***", for messages.
std::string redactedUrl(std::string_view url);

// A new random lab key.
std::string newLabKey();
// The key as text (hexadecimal) and back; nothing for text that is no key.
std::string keyText(std::string_view key);
std::optional<std::string> keyOfText(std::string_view text);
// What the server keeps to tell the right key from a wrong one; it reveals nothing of the key.
std::string keyCheck(std::string_view key);

// Sealed text (Base64 of nonce and authenticated cipher text) and back; nothing when the sealed
// text was not made with this key or was changed.
std::string seal(std::string_view key, std::string_view plain);
std::optional<std::string> unseal(std::string_view key, std::string_view sealed);
// A keyed digest of a record (its kind, key and plain body): equal digests, equal records. The
// server compares them without learning anything of the bodies.
std::string recordDigest(std::string_view key, std::string_view kind, std::string_view name, std::string_view plain);

} // namespace vx::lab
