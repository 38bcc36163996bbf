// What every sub-command of varnex shares: the chosen machine and the exit codes.
#pragma once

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

    int exitCode = kExitOk;

private:
    std::unique_ptr<Machine> m_machine;
};

// Each area adds its sub-command; the handlers store their exit code in the context.
void addMachineCommands(CLI::App& app, CommandContext& context);
void addTextCommands(CLI::App& app, CommandContext& context);
void addLnkCommands(CLI::App& app, CommandContext& context);

} // namespace vx::cli
