// The machine's two drivers, and its registry service where the privilege line is drawn, over its
// life: up and clean when the machine starts, clean again between two sessions, down when it shuts
// down. A driver that dies inside a running machine is started again by the session's start and
// comes back with its kept state; only these calls clear it.
#pragma once

#include "platform/Machine.h"

namespace vx {

// Starts the registry service where the line is drawn (the session side's only way to the
// registry), CRYPTDSK and FILELOCK where they do not serve, then clears FILELOCK (clearFileLock), so
// that a machine start inherits no protection of an earlier run. The frozen drives are raised
// before FILELOCK holds the drive folders, each with an empty upper layer: what a run before left
// (a killed host, a power cut) is discarded, with FILELOCK stopped first when it still ran. A
// driver that cannot start is reported (the machine runs without it, as a PC whose driver failed
// to load); throws vx::Error when FILELOCK runs but cannot be cleared.
void startMachineDrivers(Machine& machine);

// FILELOCK where it does not serve, then cleared.
void startFileLock(Machine& machine);

// Between two sessions: FILELOCK cleared; where drives are frozen until log-off, FILELOCK is
// stopped, those drives dropped and raised again, and FILELOCK started again and cleared.
void endSessionOnDrivers(Machine& machine);

// Protection, scan mode and the access log off, the rule table and the exempt processes empty:
// the state a driver has before any session. Throws vx::Error when the driver does not take it.
void clearFileLock(Machine& machine);

// Ends both drivers (each closes what it holds: FILELOCK takes its views down, CRYPTDSK closes
// every disk) and the registry service, and waits until they are gone; every frozen drive is
// dropped once FILELOCK is down. Never throws; what does not stop is reported.
void stopMachineDrivers(Machine& machine);

} // namespace vx
