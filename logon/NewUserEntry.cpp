// The new-user wizard's entry point.
#include "logon/NewUserEntry.h"

#include "lang/Lang.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98NetPForm.h"
#include "platform/Guarded.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <string>

namespace vx {

// Runs the new-user wizard for one call: the length-prefixed folder becomes the library's program
// folder, a data module is made and registered as current, and both live until the modal wizard
// ends.
void newUserEntry(const unsigned char* programFolder) noexcept
{
    if (!programFolder)
        return;
    guarded("VX98NewUser", 0, [&] {
        LogonLibrary& library = LogonLibrary::instance();
        std::string folder(reinterpret_cast<const char*>(programFolder + 1), programFolder[0]);
        if (!folder.empty() && folder.back() != '\\')
            folder += '\\';
        library.setProgramFolder(folder);
        library.fetchLanguage();
        ScopedApplication application;
        useButtonTexts(lang::buttonTexts(library.language));
        runShowingErrors([&library] {
            std::unique_ptr<TVXData> data = library.createDataModule();
            // Declared between the data and the wizard: on leaving, the wizard goes first, then
            // the slot is restored, and only then is the module freed.
            LogonLibrary::Registration<TVXData> current(*data);
            TVX98NetPForm wizard(library.machine(), *data, library.language);
            wizard.exec();
        });
        return 0;
    });
}

} // namespace vx
