// Defaults of the shared settings and reading them from the machine's configuration.
#include "core/SystemSettings.h"

#include "core/UserRecord.h"
#include "core/Wipe.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Machine.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace vx {
namespace {

constexpr char kFirstKeyCharacter = '!';
constexpr char kLastKeyCharacter = '~';
constexpr unsigned kKeyAlphabetSize = kLastKeyCharacter - kFirstKeyCharacter + 1;
// The largest multiple of the alphabet's size that a byte holds: bytes above it are drawn again,
// so that every character is as likely as any other.
constexpr unsigned kUnbiasedBytes = 256 / kKeyAlphabetSize * kKeyAlphabetSize;

void fillRandom(std::array<unsigned char, 32>& bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw Error(std::string("no random bytes for a new LineKey: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(got);
    }
}

} // namespace

SystemSettings SystemSettings::defaults()
{
    // Filled by position: LineKey, then InitialAdminPassword. Both are strings, so swapping the
    // members would still compile.
    return {"&% 58kq3$$//=!", "quintal"};
}

std::string SystemSettings::newLineKey()
{
    const std::size_t length = defaults().LineKey.size();
    std::string key;
    std::array<unsigned char, 32> bytes{};
    while (key.size() < length) {
        fillRandom(bytes);
        for (unsigned char byte : bytes)
            if (byte < kUnbiasedBytes && key.size() < length)
                key += static_cast<char>(kFirstKeyCharacter + byte % kKeyAlphabetSize);
    }
    wipeBytes(bytes.data(), bytes.size());
    return key;
}

std::string SystemSettings::withInitialAdminPassword(std::string text) const
{
    const std::string quotedDefault = "\"" + defaults().InitialAdminPassword + "\"";
    const std::string quoted = "\"" + InitialAdminPassword + "\"";
    // The search resumes behind the inserted text, so a replacement is never searched again. With
    // a 5-character password, a match at 10 puts 7 characters there and the search goes on at 17.
    for (std::size_t at = text.find(quotedDefault); at != std::string::npos;
         at = text.find(quotedDefault, at + quoted.size()))
        text.replace(at, quotedDefault.size(), quoted);
    return text;
}

SystemSettings SystemSettings::read(const SettingLookup& lookup)
{
    SystemSettings settings = defaults();
    // Calling an empty std::function would throw, so no lookup means defaults throughout.
    if (!lookup)
        return settings;
    if (auto value = lookup(kLineKeyName))
        settings.LineKey = std::move(*value);
    if (auto value = lookup(kInitialAdminPasswordName)) {
        // An empty value that is set passes this test and replaces the default. Sizes are in
        // bytes, which fromMachine has already converted to Windows-1252, one per character.
        if (value->size() > kPasswordChars || !isStorableText(*value))
            throw Error("The setting InitialAdminPassword must have at most 20 characters and no BEL, CR or LF");
        settings.InitialAdminPassword = std::move(*value);
    }
    return settings;
}

SystemSettings SystemSettings::fromMachine(Machine& machine)
{
    const IniFile& config = machine.config();
    return read([&config](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> text = config.get(kMachineSection, name);
        if (!text)
            return std::nullopt;
        std::string bytes;
        // Throwing inside the lookup passes straight through read, so no partly filled settings
        // are returned.
        if (!cp1252::fromUtf8(*text, bytes))
            throw Error("The setting " + std::string(name) + " in machine.ini has characters outside Windows-1252");
        return bytes;
    });
}

} // namespace vx
