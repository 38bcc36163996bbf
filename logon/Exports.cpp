// The entry points of the logon library. No exception leaves them.
#include "core/Daten.h"
#include "core/UserRecord.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <cstring>

namespace {

using vx::LogonLibrary;

constexpr std::uint32_t kSetPassword = 0;
constexpr std::uint32_t kCheckPassword = 1;

void copyOut(char* buffer, const std::string& text)
{
    std::size_t length = std::min(text.size(), vx::kNameChars);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

std::int32_t dialogMode(char* name, char* password, std::uintptr_t parent)
{
    LogonLibrary& library = LogonLibrary::instance();
    vx::ScopedApplication application;
    vx::TVX98Logon dialog(vx::widgetOf(parent));
    library.openLogonDialog = &dialog;
    dialog.ui.Edit1->setText(vx::fromCp1252(name ? name : ""));
    dialog.exec();
    library.openLogonDialog = nullptr;
    if (name)
        copyOut(name, vx::toCp1252(dialog.ui.Edit1->text()));
    if (password)
        copyOut(password, vx::toCp1252(dialog.ui.Edit2->text()));
    return 1;
}

std::int32_t silentMode(const char* name, const char* password, std::uint32_t function)
{
    LogonLibrary& library = LogonLibrary::instance();
    std::unique_ptr<vx::TVXData> own;
    if (!library.currentData) {
        own = library.createDataModule();
        library.currentData = own.get();
    }
    struct Release {
        LogonLibrary& library;
        vx::TVXData* own;
        ~Release()
        {
            if (own && library.currentData == own)
                library.currentData = nullptr;
        }
    } release{library, own.get()};

    vx::TVXData& data = *library.currentData;
    vx::TUserRecord record;
    int index = data.FindUser(name ? name : "", record);
    std::string typed = password ? password : "";
    if (function == kSetPassword) {
        if (index < 0)
            return 0;
        record.Password = typed.substr(0, vx::kPasswordChars);
        data.StoreUser(record, index);
        if (library.openLogonDialog)
            library.openLogonDialog->ui.Edit2->setText(vx::fromCp1252(record.Password));
        return 1;
    }
    if (function == kCheckPassword)
        return index >= 0 && record.Password == typed ? 1 : 0;
    return 1;
}

} // namespace

VX_EXPORT std::int32_t VX98LogonDialog(char* name, char* password, std::uintptr_t parent, std::uint32_t mode)
{
    try {
        LogonLibrary::instance().fetchLanguage();
        if ((mode & 0xFF) == 0)
            return dialogMode(name, password, parent);
        return silentMode(name, password, static_cast<std::uint32_t>(parent));
    } catch (const std::exception& e) {
        vx::log::error(std::string("VX98LogonDialog: ") + e.what());
        return 0;
    }
}
