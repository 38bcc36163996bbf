/*
 * Keeps a password as a text file of four lines: format mark, iteration count, salt and hash, the
 * last two in hex. Creating a cache derives the hash from a random salt; checking one derives it
 * again with the salt and count read from the file and compares the results. The constructor
 * settles the path once, and an empty path makes each of the operations fail without touching the
 * file system. Writer and reader must agree on the order of the lines.
 */
#include "outside/mspwl32/PasswordCacheFile.h"

#include "platform/FileSystem.h"
#include "platform/Machine.h"
#include "platform/Session.h"
#include "platform/WinPath.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

namespace vx {
namespace {

constexpr std::string_view kMagic = "VARNEX-PWL 1";
// Applies to new caches only. The count is stored in each file, so changing it here leaves
// existing caches readable.
constexpr int kIterations = 200000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string toHex(const unsigned char* bytes, std::size_t size)
{
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

// Turns two digits at a time into a byte, "0aff" into 0x0a and 0xff. An odd length fails before
// `bytes` is changed; a pair that is no number fails with the earlier bytes already in it.
bool fromHex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1)
            return false;
        bytes += static_cast<char>(value);
    }
    return true;
}

// `out` must have room for kHashBytes.
bool derive(const std::string& password, const std::string& salt, int iterations, unsigned char* out)
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                             iterations, EVP_sha256(), kHashBytes, out) == 1;
}

} // namespace

// A name with a dot is refused as well, so ".PWL" is the only extension; the path then stays
// empty.
PasswordCacheFile::PasswordCacheFile(Machine& machine, const std::string& name) : m_machine(machine)
{
    if (isValidName(name) && name.find('.') == std::string::npos)
        m_path = Session(machine).windowsFolder() + "\\" + name + ".PWL";
}

CacheCheck PasswordCacheFile::check(const std::string& password) const
{
    std::vector<std::string> lines;
    if (m_path.empty())
        return CacheCheck::Failed;
    WinError e = m_machine.files().readLines(m_path, lines);
    // Only a missing file counts as NoCache; other read errors and damaged contents end as Failed,
    // never as a wrong password.
    if (e == WinError::FileNotFound)
        return CacheCheck::NoCache;
    std::string salt, stored;
    // The line count is tested before any line is indexed, and the hash size before the comparison
    // reads kHashBytes from it.
    if (e != WinError::Success || lines.size() != 4 || lines[0] != kMagic || !fromHex(lines[2], salt) ||
        !fromHex(lines[3], stored) || stored.size() != kHashBytes)
        return CacheCheck::Failed;
    // atoi gives 0 for text without a number, which the next test rejects.
    int iterations = std::atoi(lines[1].c_str());
    unsigned char hash[kHashBytes];
    if (iterations <= 0 || !derive(password, salt, iterations, hash))
        return CacheCheck::Failed;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of the hash matched.
    return CRYPTO_memcmp(hash, stored.data(), kHashBytes) == 0 ? CacheCheck::Accepted : CacheCheck::WrongPassword;
}

bool PasswordCacheFile::create(const std::string& password)
{
    unsigned char salt[kSaltBytes];
    unsigned char hash[kHashBytes];
    // The order matters: the salt is used only once RAND_bytes has filled it.
    if (m_path.empty() || RAND_bytes(salt, sizeof salt) != 1 ||
        !derive(password, std::string(reinterpret_cast<char*>(salt), sizeof salt), kIterations, hash))
        return false;
    std::vector<std::string> lines = {std::string(kMagic), std::to_string(kIterations), toHex(salt, sizeof salt),
                                      toHex(hash, sizeof hash)};
    return m_machine.files().writeLines(m_path, lines, FileAccess::OwnerOnly) == WinError::Success;
}

bool PasswordCacheFile::remove()
{
    return !m_path.empty() && m_machine.files().deleteFile(m_path) == WinError::Success;
}

} // namespace vx
