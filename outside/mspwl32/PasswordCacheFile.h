// The machine's Windows password caches: one file NAME.PWL per account in the Windows folder,
// holding a salted, deliberately slow hash of the password (PBKDF2-HMAC-SHA256), never the
// password itself.
#pragma once

#include <string>

namespace vx {

class Machine;

enum class CacheCheck { Accepted, WrongPassword, NoCache, Failed };

class PasswordCacheFile {
public:
    PasswordCacheFile(Machine& machine, const std::string& name);

    // The cache's Windows path; empty when the name cannot be a file name.
    const std::string& path() const { return m_path; }

    CacheCheck check(const std::string& password) const;
    // Writes a new cache for `password` (a fresh salt); false when it cannot be written.
    bool create(const std::string& password);
    // False when there is no cache or it cannot be deleted.
    bool remove();

private:
    Machine& m_machine;
    std::string m_path;
};

} // namespace vx
