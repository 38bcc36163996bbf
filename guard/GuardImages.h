// The guard's four tray pictures, drawn at run time: a shield, closed and green while security is
// on (Image1, and a lighter frame Image2 for the start animation), open and grey while it is off
// (Image3), amber with a magnifier in scan mode (Image4).
#pragma once

#include "guard/PolicySwitch.h"

#include <QIcon>

namespace vx {

QIcon trayImage(TrayPicture picture);

} // namespace vx
