// "VarnexDLL.dll" of the machine: the password prompt ShowBox.
#include "lang/Lang.h"
#include "outside/prompt/PromptDialog.h"
#include "platform/Guarded.h"
#include "platform/Language.h"
#include "platform/LibraryApi.h"
#include "platform/Machine.h"
#include "platform/Session.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

std::uint16_t systemLanguage()
{
    vx::Machine machine(vx::Machine::locate());
    return vx::Session(machine).systemDefaultLangId();
}

// Writes a length byte, then the text without a terminating null, so the buffer needs maxLength +
// 1 bytes. One byte limits the length to 255. With maxLength 4, "secret" becomes 4 and "secr"; a
// negative maxLength writes just a 0.
void writeLengthPrefixed(unsigned char* buffer, std::int32_t maxLength, const std::string& text)
{
    auto length = static_cast<std::size_t>(std::clamp<std::int32_t>(maxLength, 0, 255));
    length = std::min(length, text.size());
    buffer[0] = static_cast<unsigned char>(length);
    std::memcpy(buffer + 1, text.data(), length);
}

} // namespace

VX_EXPORT bool ShowBox(std::int32_t kind, unsigned char*, std::int32_t, unsigned char* password,
                       std::int32_t passwordMax, unsigned char* choice)
{
    return vx::guarded("ShowBox", false, [&] {
        if (!vx::isPromptKind(kind) || !password)
            return false;
        vx::ScopedApplication application;
        const std::uint16_t language = systemLanguage();
        vx::useButtonTexts(vx::lang::buttonTexts(language));
        vx::PromptDialog dialog(static_cast<vx::PromptKind>(kind), vx::language::isGerman(language));
        bool confirmed = dialog.exec() == QDialog::Accepted;
        writeLengthPrefixed(password, passwordMax, confirmed ? vx::toCp1252(dialog.password()) : std::string());
        if (choice)
            *choice = confirmed && dialog.startAdministration() ? 1 : 0;
        return confirmed;
    });
}
