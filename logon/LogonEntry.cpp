// The logon dialog and the silent password calls of the logon library.
#include "logon/LogonEntry.h"

#include "core/Daten.h"
#include "core/UserRecord.h"
#include "lang/Lang.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "platform/Guarded.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace vx {
namespace {

constexpr std::uint32_t kSetPassword = 0;
constexpr std::uint32_t kCheckPassword = 1;

void copyOut(char* buffer, const std::string& text)
{
    std::size_t length = std::min(text.size(), kNameChars);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

std::int32_t dialogMode(char* name, char* password, std::uintptr_t parent)
{
    ScopedApplication application;
    useButtonTexts(lang::buttonTexts(LogonLibrary::instance().language));
    bool loggedOn = false;
    runShowingErrors([&] {
        TVX98Logon dialog(widgetOf(parent));
        // Registered for the silent calls, however its modal showing ends.
        LogonLibrary::Registration<TVX98Logon> open(dialog);
        dialog.setUserName(name ? name : "");
        dialog.exec();
        // Only a quitting application ends the modal loop without a logon; nothing is handed back.
        loggedOn = dialog.loggedOn();
        if (!loggedOn)
            return;
        if (name)
            copyOut(name, dialog.userName());
        if (password)
            copyOut(password, dialog.password());
    });
    return loggedOn ? 1 : 0;
}

// The data module of an open logon dialog, else one made for this call and freed after it.
class SilentData {
public:
    SilentData()
    {
        LogonLibrary& library = LogonLibrary::instance();
        if (!library.currentData()) {
            m_own = library.createDataModule();
            m_registration.emplace(*m_own);
        }
        m_data = library.currentData();
    }
    SilentData(const SilentData&) = delete;
    SilentData& operator=(const SilentData&) = delete;

    TVXData& data() const { return *m_data; }

private:
    std::unique_ptr<TVXData> m_own;
    std::optional<LogonLibrary::Registration<TVXData>> m_registration;
    TVXData* m_data = nullptr;
};

std::int32_t silentMode(const char* name, const char* password, std::uintptr_t function)
{
    if (function != kSetPassword && function != kCheckPassword)
        return 1;
    // A missing text is no empty password: setting one would open the account to everybody.
    if (!name || !password)
        return 0;
    LogonLibrary& library = LogonLibrary::instance();
    SilentData silent;
    TVXData& data = silent.data();
    TUserRecord record;
    int index = data.FindUser(name, record);
    const std::string typed = password;
    if (function == kSetPassword) {
        if (index < 0)
            return 0;
        record.Password = typed.substr(0, kPasswordChars);
        data.StoreUser(record, index);
        if (TVX98Logon* dialog = library.openLogonDialog())
            dialog->setPassword(record.Password);
        return 1;
    }
    return index >= 0 && record.Password == typed ? 1 : 0;
}

} // namespace

std::int32_t logonEntry(char* name, char* password, std::uintptr_t argument3, std::uint32_t mode) noexcept
{
    // A password that could not be stored is refused (0), never reported as set.
    return guarded("VX98LogonDialog", std::int32_t{0}, [&] {
        LogonLibrary::instance().fetchLanguage();
        if ((mode & 0xFF) == 0)
            return dialogMode(name, password, argument3);
        return silentMode(name, password, argument3);
    });
}

} // namespace vx
