// The logon dialog and the silent password calls of the logon library.
#include "logon/LogonEntry.h"

#include "core/Daten.h"
#include "core/UserRecord.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "platform/Log.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

// Remembers the open logon dialog for the silent calls, however its modal showing ends.
class OpenDialog {
public:
    explicit OpenDialog(TVX98Logon& dialog) { LogonLibrary::instance().openLogonDialog = &dialog; }
    ~OpenDialog() { LogonLibrary::instance().openLogonDialog = nullptr; }
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;
};

std::int32_t dialogMode(char* name, char* password, std::uintptr_t parent)
{
    ScopedApplication application;
    try {
        TVX98Logon dialog(widgetOf(parent));
        OpenDialog open(dialog);
        dialog.ui.Edit1->setText(fromCp1252(name ? name : ""));
        dialog.exec();
        // Only a quitting application ends the modal loop without a logon; nothing is handed back.
        if (!dialog.LoggedOn)
            return 0;
        if (name)
            copyOut(name, toCp1252(dialog.ui.Edit1->text()));
        if (password)
            copyOut(password, toCp1252(dialog.ui.Edit2->text()));
        return 1;
    } catch (const std::exception& e) {
        showErrorBox(e.what());
        return 0;
    }
}

// The data module of an open logon dialog, else one made for this call and freed after it.
class SilentData {
public:
    SilentData()
    {
        LogonLibrary& library = LogonLibrary::instance();
        if (!library.currentData) {
            m_own = library.createDataModule();
            library.currentData = m_own.get();
        }
        m_data = library.currentData;
    }
    ~SilentData()
    {
        LogonLibrary& library = LogonLibrary::instance();
        if (m_own && library.currentData == m_own.get())
            library.currentData = nullptr;
    }
    SilentData(const SilentData&) = delete;
    SilentData& operator=(const SilentData&) = delete;

    TVXData& data() const { return *m_data; }

private:
    std::unique_ptr<TVXData> m_own;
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
        if (library.openLogonDialog)
            library.openLogonDialog->ui.Edit2->setText(fromCp1252(record.Password));
        return 1;
    }
    return index >= 0 && record.Password == typed ? 1 : 0;
}

} // namespace

std::int32_t logonEntry(char* name, char* password, std::uintptr_t argument3, std::uint32_t mode) noexcept
{
    try {
        LogonLibrary::instance().fetchLanguage();
        if ((mode & 0xFF) == 0)
            return dialogMode(name, password, argument3);
        return silentMode(name, password, argument3);
    } catch (const std::exception& e) {
        // A password that could not be stored is refused, never reported as set.
        log::error(std::string("VX98LogonDialog: ") + e.what());
        return 0;
    }
}

} // namespace vx
