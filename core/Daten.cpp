// The data module of VXAdmin, VXPWP and VXSetup.
#include "core/Daten.h"

#include "platform/Error.h"

#include <utility>

namespace vx {
namespace {

ProgramKind notGuard(ProgramKind program)
{
    if (program == ProgramKind::Guard)
        throw Error("VXGuard's data module is TVXDataMain");
    return program;
}

} // namespace

TVXData::TVXData(ProgramKind program, DataModuleContext context) : DataModule(notGuard(program), std::move(context)) {}

} // namespace vx
