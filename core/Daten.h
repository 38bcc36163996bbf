// TVXData: the data module of VXAdmin, VXPWP and VXSetup, with the text cipher and the user
// database; the program it serves chooses the variants (where VXPWD.DB lies, whether a missing
// one is created, whether DecryptText forgives).
#pragma once

#include "core/DataModule.h"

namespace vx {

class TVXData : public DataModule {
public:
    // Throws vx::Error for ProgramKind::Guard, whose data module is TVXDataMain. Errors of the
    // load at creation go to the context's error box; the data module is created all the same.
    TVXData(ProgramKind program, DataModuleContext context);
};

} // namespace vx
