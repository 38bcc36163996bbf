/*
 * Picks the machine on first use and keeps it, so that commands asking this context work on one
 * and the same object. Commands that need a machine already made go through existingMachine(),
 * while settings() makes do with defaults. The account check reads the user database anew on each
 * call and turns a failure to read it into a reason text, which requireAccount() throws as an
 * error.
 */
#include "tools/varnex/CommandContext.h"

#include "core/Daten.h"
#include "core/UserFile.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <cstdlib>

namespace vx::cli {

Machine& CommandContext::machine()
{
    // machineOption counts up to this point: once the machine is selected, a later change of the
    // option has no effect.
    if (!m_machine) {
        m_machine = std::make_unique<Machine>(Machine::select(machineOption));
    }
    return *m_machine;
}

Machine& CommandContext::existingMachine()
{
    Machine& chosen = machine();
    if (!chosen.exists())
        throw Error("no machine at " + chosen.root().string() + " (make one with: varnex machine init)");
    return chosen;
}

SystemSettings CommandContext::settings()
{
    Machine& chosen = machine();
    return chosen.exists() ? SystemSettings::fromMachine(chosen) : SystemSettings::defaults();
}

std::string machineText(const std::string& utf8)
{
    std::string text;
    if (!cp1252::fromUtf8(utf8, text))
        throw Error("'" + utf8 + "' has a character that Windows-1252 cannot hold");
    return text;
}

std::string missingAccountReason(Machine& machine, const std::string& account)
{
    const std::string shownName = cp1252::toUtf8(account);
    // Stands in until file->name() has answered, so that the catch below can name a file even when
    // the failure comes earlier.
    std::string fileName = "VXPWD.DB";
    try {
        auto file = std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                      [&machine] { return machineProgramFolders(machine); });
        fileName = cp1252::toUtf8(file->name());
        if (!file->exists())
            return shownName + " is not an account: the machine has no user database " + fileName;
        TVXData data(ProgramKind::Setup, {SystemSettings::fromMachine(machine), file, {}, &machine.registry()});
        data.LoadUsers();
        TUserRecord record;
        if (data.FindUser(account, record) >= 0)
            return {};
    } catch (const std::exception& e) {
        return "the user database " + fileName + " cannot be read (" + e.what() + "), so " + shownName +
               " is not known as an account";
    }
    return shownName + " is not an account of " + fileName;
}

void requireAccount(Machine& machine, const std::string& account)
{
    if (const std::string reason = missingAccountReason(machine, account); !reason.empty())
        throw Error(reason + "; nothing was written (accounts: varnex db list)");
}

} // namespace vx::cli
