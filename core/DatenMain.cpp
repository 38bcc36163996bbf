// VXGuard's data module.
#include "core/DatenMain.h"

#include <utility>

namespace vx {

// Fixes the program kind to ProgramKind::Guard and deletes registry values, answering false when
// registry() yields none to work on.
TVXDataMain::TVXDataMain(DataModuleContext context) : DataModule(ProgramKind::Guard, std::move(context)) {}

bool TVXDataMain::DeleteRegValue(RegRoot root, std::string_view key, std::string_view name)
{
    return registry() && vx::DeleteRegValue(*registry(), root, key, name);
}

} // namespace vx
