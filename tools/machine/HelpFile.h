// The administration's help file Varnex.chm (admin/help), built into the machine builder, which
// installs it into the program folder of every new machine for the help viewer.
#pragma once

namespace vx {

extern const char* const kAdministrationHelp;

} // namespace vx
