// Whether the host's boot loader keeps a frozen PC frozen: nobody may boot around the machine or
// change the kernel's command line without the boot loader's password. Read-only: the check looks
// at the generated GRUB configuration and changes nothing.
//
// In place means: `set superusers=` names at least one user, each of them has a password line
// (password_pbkdf2, or password), the first menu entry (the normal start) carries --unrestricted
// so that the PC starts without a password, and no other entry does (the recovery start and every
// entry of a submenu ask the password before they start or can be edited).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vx {

// Where GRUB's configuration lies on a Debian-like host.
inline constexpr const char* kHostGrubConfig = "/boot/grub/grub.cfg";

struct GrubLockState {
    bool readable = false;
    std::vector<std::string> superusers;
    bool passwordForEachSuperuser = false;
    bool normalEntryUnrestricted = false;
    std::vector<std::string> otherUnrestricted; // titles of entries beyond the first with --unrestricted
    std::size_t entries = 0;

    bool inPlace() const;
    // One line: "in place" or what is missing.
    std::string describe() const;
};

GrubLockState readGrubLock(const std::filesystem::path& config);
// The same, from the text of a configuration.
GrubLockState parseGrubLock(const std::string& text);

} // namespace vx
