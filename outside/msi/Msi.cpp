// "MSI.dll" of the machine: the two installer functions behind advertised shortcuts. An
// advertised shortcut carries the descriptor "{PRODUCT}FEATURE{COMPONENT}"; installed components
// are listed in the registry under kInstalledComponentsKey, each product code naming the file.
#include "core/ShellLinkFormat.h"
#include "core/Shortcuts.h"
#include "platform/Guarded.h"
#include "platform/LibraryApi.h"
#include "platform/Machine.h"
#include "platform/WinError.h"

#include <cstring>
#include <exception>

namespace {

constexpr std::uint32_t kSuccess = vx::code(vx::WinError::Success);
constexpr std::uint32_t kFileNotFound = vx::code(vx::WinError::FileNotFound);
constexpr std::uint32_t kInvalidParameter = vx::code(vx::WinError::InvalidParameter);
constexpr std::uint32_t kMoreData = 234;
constexpr std::uint32_t kUnknownComponent = 1607;
constexpr std::uint32_t kFailed = 1603;

// Product and component keep their braces, as the registry lookup by these codes expects plain
// text; the feature is what stands between them and may be empty.
struct Descriptor {
    std::string product, feature, component;
};

// 38 is 36 characters of a GUID and its two braces. Only length and braces are tested, not the
// digits or dashes between.
bool isGuid(const std::string& text)
{
    return text.size() == 38 && text.front() == '{' && text.back() == '}';
}

// Cuts at the first closing and the last opening brace. With two 38-character codes around "Main",
// productEnd is 37 and componentStart 42, so the feature is the 4 characters from position 38. `d`
// may already be filled when the result is false.
bool splitDescriptor(const std::string& text, Descriptor& d)
{
    std::size_t productEnd = text.find('}');
    std::size_t componentStart = text.rfind('{');
    // A single code such as "{PRODUCT}" has its last opening brace before the closing one and is
    // rejected here, which also keeps the length computed below from wrapping around.
    if (productEnd == std::string::npos || componentStart == std::string::npos || componentStart <= productEnd)
        return false;
    d = {text.substr(0, productEnd + 1), text.substr(productEnd + 1, componentStart - productEnd - 1),
         text.substr(componentStart)};
    // The feature must stay below kMsiGuidChars so that it fits a buffer of that many characters
    // together with its terminating null.
    return isGuid(d.product) && isGuid(d.component) && d.feature.size() < vx::api::kMsiGuidChars;
}

} // namespace

// The caller passes no buffer sizes: each buffer given must hold kMsiGuidChars characters, the
// limit the feature is checked against, and the codes take 39 bytes with their null.
VX_EXPORT std::uint32_t MsiGetShortcutTargetA(const char* shortcut, char* productCode, char* featureId,
                                              char* componentCode)
{
    return vx::guarded("MsiGetShortcutTargetA", kFailed, [&]() -> std::uint32_t {
        if (!shortcut)
            return kInvalidParameter;
        vx::Machine machine(vx::Machine::locate());
        std::string bytes;
        if (machine.files().readFile(shortcut, bytes) != vx::WinError::Success)
            return kFileNotFound;
        vx::ShellLinkData link;
        vx::ParseError error;
        Descriptor d;
        if (!vx::parseShellLink(bytes, link, error) || !link.darwinId || !splitDescriptor(*link.darwinId, d))
            return kInvalidParameter;
        // Reached only after all checks, so a failed call leaves the buffers untouched. A null
        // pointer means that the caller does not want that part.
        for (auto [out, text] : {std::pair{productCode, &d.product}, std::pair{featureId, &d.feature},
                                 std::pair{componentCode, &d.component}})
            if (out)
                std::memcpy(out, text->c_str(), text->size() + 1);
        return kSuccess;
    });
}

// The feature and the install mode are ignored: component and product code alone find the file.
// `pathSize` is required even when `path` is null.
VX_EXPORT std::uint32_t MsiProvideComponentA(const char* product, const char*, const char* component, std::uint32_t,
                                             char* path, std::uint32_t* pathSize)
{
    return vx::guarded("MsiProvideComponentA", kFailed, [&]() -> std::uint32_t {
        if (!product || !component || !pathSize)
            return kInvalidParameter;
        vx::Machine machine(vx::Machine::locate());
        vx::RegValue value;
        std::string key = std::string(vx::kInstalledComponentsKey) + "\\" + component;
        if (machine.registry().readValue(vx::RegRoot::LocalMachine, key, product, value) != vx::RegStatus::Ok ||
            !value.asText())
            return kUnknownComponent;
        const std::string file = *value.asText();
        if (!machine.files().exists(file))
            return kFileNotFound;
        // The capacity has to be saved first, because the same variable then returns the length,
        // without the terminating null.
        std::uint32_t capacity = *pathSize;
        *pathSize = static_cast<std::uint32_t>(file.size());
        // The capacity must exceed the length to leave room for the null: a path of 10 characters
        // needs 11, and with 10 the caller gets kMoreData and the length 10. A null `path` gives
        // the same answer, so it can serve to ask for the length.
        if (!path || capacity <= file.size())
            return kMoreData;
        std::memcpy(path, file.c_str(), file.size() + 1);
        return kSuccess;
    });
}
