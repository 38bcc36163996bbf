// The state of the logon library in a process that loads it: the machine, the current data
// module, the open dialogs, the program folder used to find VXPWD.DB, the language of the texts,
// and the mutex "Wardvale" held while the library is loaded.
#pragma once

#include "core/Daten.h"
#include "platform/Machine.h"
#include "platform/NamedMutex.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TVX98Logon;
class TVX98NoUserForm;

class LogonLibrary {
public:
    static LogonLibrary& instance();

    Machine& machine() { return *m_machine; }

    // A new data module of the logon library (it loads the users; errors go to the error box).
    std::unique_ptr<TVXData> createDataModule();

    TVXData* currentData = nullptr;
    TVX98Logon* openLogonDialog = nullptr;
    TVX98NoUserForm* openNewUserDialog = nullptr;
    // With a trailing backslash; empty until VX98NewUser or the wizard sets it.
    std::string programFolder;
    std::uint16_t language = 1033;

    // The text of a catalogue number in the library's language.
    std::string text(int number) const;
    // Fetches the system default language for the texts (done at every entry point).
    void fetchLanguage();

private:
    LogonLibrary();
    std::unique_ptr<Machine> m_machine;
    std::unique_ptr<NamedMutex> m_wardvale;
};

} // namespace vx
