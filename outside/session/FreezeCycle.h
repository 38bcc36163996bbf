// The frozen drives over the machine's life: raised at its start, dropped (or written down, where
// the administrator asked for a commit) at the end each drive was frozen until, always with the
// FILELOCK driver down, since its views hold the overlays.
#pragma once

#include "platform/Machine.h"

namespace vx {

enum class FreezeEnd {
    MachineStart, // whatever an earlier run left (a crash, a power cut) is discarded; every frozen drive raised
    LogOff,       // the drives frozen until log-off are dropped and raised afresh
    MachineStop,  // every frozen drive is dropped
};

// True when a drive has to be dropped or raised at `end` (the FILELOCK driver must be down then).
bool freezeActsAt(Machine& machine, FreezeEnd end);

// Drops and raises the drives as `end` asks. Never throws: a drive that cannot be raised stays
// thawed and is reported; one that cannot be dropped keeps its overlay and is reported.
void actOnFreezes(Machine& machine, FreezeEnd end);

} // namespace vx
