// VXGuard's data module.
#include "core/DatenMain.h"

#include <utility>

namespace vx {

TVXDataMain::TVXDataMain(DataModuleContext context) : DataModule(ProgramKind::Guard, std::move(context)) {}

} // namespace vx
