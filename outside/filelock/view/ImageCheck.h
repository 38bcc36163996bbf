// Whether a process runs the machine program it says it is: the image file named in its
// environment is read underneath the view, and the executable the kernel gives for the process
// must be the host file that image stands for.
//   - an image of a build program ("VARNEX-IMAGE program vxadmin"): the build's bin/vxadmin;
//   - a host executable kept on a drive: that very file;
//   - an image of a host program ("VARNEX-IMAGE host /bin/sh") proves nothing, since anybody can
//     run /bin/sh with any environment: such a process counts under its executable's name.
#pragma once

#include "outside/filelock/view/DriveView.h"

#include <string>
#include <vector>

namespace vx::filelock {

bool runsImage(const std::vector<ViewPlace>& places, const std::string& windowsImage, const std::string& executable);

} // namespace vx::filelock
