#include "tools/varnex/CommandContext.h"

#include "platform/Error.h"

namespace vx::cli {

Machine& CommandContext::machine()
{
    if (!m_machine)
        m_machine = std::make_unique<Machine>(Machine::locate(machineOption));
    return *m_machine;
}

Machine& CommandContext::existingMachine()
{
    Machine& chosen = machine();
    if (!chosen.exists())
        throw Error("no machine at " + chosen.root().string() + " (make one with: varnex machine init)");
    return chosen;
}

} // namespace vx::cli
