// The settings that every program of a machine shares: the key text of the user database lines
// and of the enciphered product settings, and the password that a new user database gives the
// built-in administrator. This file's source holds their defaults, the only copy of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

class Machine;

// Looks a setting up by name in the machine's configuration; nullopt when it is not set there.
using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct SystemSettings {
    std::string LineKey;              // Windows-1252 bytes, no terminator
    std::string InitialAdminPassword; // at most 20 characters

    static constexpr std::string_view kLineKeyName = "LineKey";
    static constexpr std::string_view kInitialAdminPasswordName = "InitialAdminPassword";

    static SystemSettings defaults();

    // A key text of its own for a new machine: as many characters as the default has, each drawn
    // from the kernel's random source among the printable ASCII characters but the space (the same
    // bytes in UTF-8 and Windows-1252, and nothing machine.ini would trim or read as a comment).
    // Throws vx::Error when the kernel gives no random bytes.
    static std::string newLineKey();

    // Each setting from `lookup`, or its default where the lookup has none. Throws vx::Error
    // naming the setting when InitialAdminPassword is longer than 20 characters or contains a
    // BEL, CR or LF (it could not be stored in a user record).
    static SystemSettings read(const SettingLookup& lookup);

    // The settings of a machine: the [settings] section of its machine.ini, whose text is UTF-8.
    // Throws vx::Error naming the setting for a value that has no Windows-1252 form, or as read.
    static SystemSettings fromMachine(Machine& machine);

    static constexpr std::string_view kMachineSection = "settings";

    // A catalogue text that quotes the built-in administrator password in double quotes (texts 14
    // and 206) as this machine shows it: the quoted default becomes the configured password.
    // Every other text comes back as it is.
    std::string withInitialAdminPassword(std::string text) const;
};

} // namespace vx
