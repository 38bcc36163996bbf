// The state of the logon library in a process that uses it: the machine, the current data
// module, the open dialogs and the language of the texts. The data module and the dialogs are
// registered by scoped registrations whose lifetime is the registration. The mutex "Wardvale"
// belongs to the loaded shared library (Exports.cpp).
#pragma once

#include "core/Daten.h"
#include "lang/TextNumbers.h"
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
    // the error box and the data module is made all the same. VXPWD.DB lies in the program
    // folder, or, while the library has none, in the current folder.
    std::unique_ptr<TVXData> createDataModule();

    // The program folder (Windows path with a trailing backslash), set by VX98NewUser and by the
    // wizard; "" until then.
    const std::string& programFolder() const { return m_programFolder; }
    void setProgramFolder(std::string folder) { m_programFolder = std::move(folder); }

    // The registered objects; null while none is registered.
    TVXData* currentData() const { return m_currentData; }
    TVX98Logon* openLogonDialog() const { return m_openLogonDialog; }
    TVX98NoUserForm* openNewUserDialog() const { return m_openNewUserDialog; }

    // Registers `object` as the library's current data module or open dialog of its type for the
    // registration's lifetime; afterwards the slot holds again what it held before.
    template <typename T> class Registration {
    public:
        explicit Registration(T& object) : m_slot(instance().slotOf(&object)), m_object(&object), m_previous(m_slot)
        {
            m_slot = m_object;
        }
        ~Registration()
        {
            if (m_slot == m_object)
                m_slot = m_previous;
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        T*& m_slot;
        T* m_object;
        T* m_previous;
    };

    std::uint16_t language = 1033;

    // The text of a catalogue number in the library's language.
    std::string text(lang::TextId number) const;
    // Fetches the system default language for the texts (done at every entry point).
    void fetchLanguage();

private:
    LogonLibrary() = default;
    std::unique_ptr<Machine> m_machine;
    std::string m_programFolder;
    TVXData* m_currentData = nullptr;
    TVX98Logon* m_openLogonDialog = nullptr;
    TVX98NoUserForm* m_openNewUserDialog = nullptr;

    TVXData*& slotOf(TVXData*) { return m_currentData; }
    TVX98Logon*& slotOf(TVX98Logon*) { return m_openLogonDialog; }
    TVX98NoUserForm*& slotOf(TVX98NoUserForm*) { return m_openNewUserDialog; }
};

} // namespace vx
