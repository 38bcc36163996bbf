// The state of the logon library in a process that uses it: the machine, the current data
// module, the open dialogs, the program folder used to find VXPWD.DB and the language of the
// texts. The mutex "Wardvale" belongs to the loaded shared library (Exports.cpp).
#pragma once

#include "core/Daten.h"
#include "platform/Machine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TVX98Logon;
class TVX98NoUserForm;

class LogonLibrary {
public:
    static LogonLibrary& instance();

    // The machine chosen by $VARNEX_MACHINE (or the default) when the library is first used.
    Machine& machine();

    // A new data module of the logon library. It loads the users; an error of that load goes to
    // the error box and the data module is made all the same.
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
    LogonLibrary() = default;
    std::unique_ptr<Machine> m_machine;
};

} // namespace vx
