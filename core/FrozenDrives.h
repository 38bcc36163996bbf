// Frozen drives: what the administrator chose for each drive of the machine. A frozen drive shows
// a session's changes while they last and loses them at the end chosen (log-off or restart); the
// retained folders of a frozen drive keep what is written there. The choice lives in machine.ini's
// [freeze] section, the privileged side's own configuration: it is read at the machine's start,
// before any driver or registry service runs, and it names drives as machine.ini's [drives] does.
//
//   [freeze]
//   C = restart               ; thawed (the default), logoff or restart
//   C.Retain = \DATEN;\TAUSCH ; folders of the drive that keep their changes
//   C.Upper = memory          ; where the session's changes wait: memory (tmpfs) or disk
//   C.UpperSize = 512         ; MiB a memory upper layer may hold
//   C.Commit = yes            ; the administrator asked to keep the changes at the drive's next end
#pragma once

#include "platform/Machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

enum class FreezeState { Thawed, UntilLogOff, UntilRestart };

// Where the changes of a frozen drive's session wait until its end.
enum class UpperPlace { Memory, Disk };

inline constexpr std::uint64_t kDefaultUpperMiB = 512;

struct DriveFreeze {
    char letter = 'C';
    FreezeState state = FreezeState::Thawed;
    std::vector<std::string> retained; // folders below the drive's root, "DATEN" or "DATEN/ALT"
    UpperPlace upper = UpperPlace::Memory;
    std::uint64_t upperMiB = kDefaultUpperMiB;
    bool commitAsked = false;

    bool frozen() const { return state != FreezeState::Thawed; }
};

// "thawed", "logoff", "restart"; and back (nullopt for anything else, without regard to case).
std::string freezeStateName(FreezeState state);
std::optional<FreezeState> parseFreezeState(const std::string& name);
std::string upperPlaceName(UpperPlace place);
std::optional<UpperPlace> parseUpperPlace(const std::string& name);

// A folder of a drive as the administrator names it ("D:\DATEN", "\DATEN\ALT", "daten") as a path
// below the drive's root ("DATEN", "daten/ALT"); nullopt for the root itself, a ".." or a folder
// of another drive than `letter`.
std::optional<std::string> retainedFolderOf(char letter, const std::string& windowsFolder);

// The choice for every fixed drive of the machine's drive table, in its order (a drive the section
// does not name is thawed). Throws vx::Error naming the bad entry.
std::vector<DriveFreeze> readDriveFreezes(Machine& machine);
// The choice for one drive; throws vx::Error for a letter that is no fixed drive of the machine.
DriveFreeze readDriveFreeze(Machine& machine, char letter);
// Writes the choice of one drive into machine.ini (and its public copy). Throws vx::Error when it
// cannot.
void writeDriveFreeze(Machine& machine, const DriveFreeze& freeze);

// True when the kernel's overlay stands over the drive's folder (beneath its view or not): the
// drive is frozen now, and its sessions' changes wait in the upper layer.
bool overlayRaised(Machine& machine, char letter);

// The administrator's commit: the changes waiting on the frozen drive `letter` are written onto the
// drive at its next end, with the overlay down (the kernel forbids changing a layer under it).
// Throws vx::Error, with nothing changed, for a thawed drive or one whose overlay is down.
void askCommit(Machine& machine, char letter);

// Throws vx::Error unless this process is the privileged side of the machine: the freeze is the
// administrator's, and machine.ini is that side's file anyway.
void requireFreezeAdministrator(Machine& machine);

} // namespace vx
