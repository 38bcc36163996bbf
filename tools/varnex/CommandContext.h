// What every sub-command of varnex shares: the chosen machine and the exit codes.
#pragma once

#include "core/SystemSettings.h"
#include "platform/Machine.h"

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace vx::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class CommandContext {
public:
    // Set by --machine; empty means $VARNEX_MACHINE or the default folder.
    std::string machineOption;

    // The chosen machine, located on first use.
    Machine& machine();
    // The chosen machine; throws vx::Error naming `varnex machine init` when it was never made.
    Machine& existingMachine();

    // The settings every program of the chosen machine shares (its machine.ini), or their
    // defaults when there is no machine. Throws vx::Error for a bad setting.
    SystemSettings settings();

    int exitCode = kExitOk;

private:
    std::unique_ptr<Machine> m_machine;
};

// Command-line text is UTF-8; the machine's texts are Windows-1252. Throws vx::Error for a
// character that Windows-1252 cannot hold.
std::string machineText(const std::string& utf8);

// Empty when `account` (machine text) is an account of the machine's VXPWD.DB; else why it is
// not one, as a sentence part in UTF-8, ready to print ("Anna is not an account of
// C:\...\VXPWD.DB"). Never throws for a missing or damaged file: that is the reason then.
std::string missingAccountReason(Machine& machine, const std::string& account);
// For commands that write an account's lists: only an account of VXPWD.DB logs on, so a list
// written for another name would never be used. Throws vx::Error naming the reason.
void requireAccount(Machine& machine, const std::string& account);

// Each area adds its sub-command; the handlers store their exit code in the context.
void addMachineCommands(CLI::App& app, CommandContext& context);
void addTextCommands(CLI::App& app, CommandContext& context);
void addLnkCommands(CLI::App& app, CommandContext& context);
void addProfileCommands(CLI::App& app, CommandContext& context);
void addCplCommands(CLI::App& app, CommandContext& context);
void addAllowedCommands(CLI::App& app, CommandContext& context);
void addCipherCommands(CLI::App& app, CommandContext& context);
void addDbCommands(CLI::App& app, CommandContext& context);
void addFileLockCommands(CLI::App& app, CommandContext& context);
void addCryptDiskCommands(CLI::App& app, CommandContext& context);
void addRulesCommands(CLI::App& app, CommandContext& context);
void addBootLockCommands(CLI::App& app, CommandContext& context);
void addFreezeCommands(CLI::App& app, CommandContext& context);
void addSessionCommand(CLI::App& app, CommandContext& context);
void addXSessionCommand(CLI::App& app, CommandContext& context);
// The session host of the machine in place of this process (`program`, else vxsession beside
// varnex); throws vx::Error when it cannot be started.
void runSessionHost(Machine& machine, const std::string& program);
// `varnex session --handover`: the display from the connection on standard input, then the host.
void takeHandover(CommandContext& context, const std::string& host);
void addGuardCommands(CLI::App& app, CommandContext& context);
void addDemoCommand(CLI::App& app, CommandContext& context);
void addRunCommand(CLI::App& app, CommandContext& context);
void addStartMenuCommands(CLI::App& app, CommandContext& context);
void addUserCommands(CLI::App& app, CommandContext& context);
void addLabCommands(CLI::App& app, CommandContext& context);
void addUserImportCommand(CLI::App& user, CommandContext& context);

} // namespace vx::cli
