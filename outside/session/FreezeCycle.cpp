/*
 * Decides at each end of a run which frozen drives are dropped, committed or raised again, and
 * leaves the mounting itself to DriveOverlay. Both entry points read the configuration afresh
 * through currentFreezes and ask endsAt which drives are concerned. actOnFreezes then takes each
 * drive through drop before raise, and a failure on one drive is logged without stopping the next.
 */
#include "outside/session/FreezeCycle.h"

#include "core/FrozenDrives.h"
#include "outside/session/DriveOverlay.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <string>
#include <vector>

namespace vx {
namespace {

std::string driveName(char letter)
{
    return std::string(1, letter) + ":";
}

// What the machine.ini of now says; nothing (reported) when it cannot be read.
std::vector<DriveFreeze> currentFreezes(Machine& machine)
{
    try {
        machine.reloadConfig();
        return readDriveFreezes(machine);
    } catch (const Error& e) {
        log::error("frozen drives: " + std::string(e.what()) + "; every drive runs thawed");
        // With an empty list freezeActsAt answers false and actOnFreezes touches no drive.
        return {};
    }
}

bool endsAt(const DriveFreeze& freeze, FreezeEnd end)
{
    switch (end) {
    case FreezeEnd::LogOff:
        return freeze.state == FreezeState::UntilLogOff;
    case FreezeEnd::MachineStop:
    case FreezeEnd::MachineStart:
        break;
    }
    // Both machine ends take in thawed drives too, so leftovers of an earlier freeze are still
    // found.
    return true;
}

void drop(Machine& machine, DriveFreeze& freeze, FreezeEnd end)
{
    DriveOverlay overlay(machine, freeze.letter);
    // A commit asked for in a run that ended unexpectedly is not made: the drive stays as frozen.
    // One asked for before a thaw is made at the end that drops the overlay.
    const bool commit = freeze.commitAsked && end != FreezeEnd::MachineStart;
    // Must come before the drop below: a commit whose copy was complete is moved onto the drive
    // first, an incomplete copy is deleted.
    if (end == FreezeEnd::MachineStart)
        overlay.finishCommit();
    // After a power cut the mount is gone but an upper layer on disk remains, hence the second
    // test.
    if (overlay.raised() || overlay.upperLeft())
        overlay.drop(commit);
    // Cleared only once the drop has returned; if it throws, the request stays recorded.
    if (freeze.commitAsked) {
        freeze.commitAsked = false;
        writeDriveFreeze(machine, freeze);
    }
    if (commit)
        log::info("frozen drive " + driveName(freeze.letter) + ": the changes were written onto the drive");
}

void raise(Machine& machine, const DriveFreeze& freeze)
{
    try {
        DriveOverlay(machine, freeze.letter).raise(freeze);
        log::info("frozen drive " + driveName(freeze.letter) + ": frozen until " +
                  (freeze.state == FreezeState::UntilLogOff ? "log-off" : "restart"));
    } catch (const std::exception& e) {
        log::error("frozen drive " + driveName(freeze.letter) + " runs thawed: " + e.what());
    }
}

} // namespace

bool freezeActsAt(Machine& machine, FreezeEnd end)
{
    for (const DriveFreeze& freeze : currentFreezes(machine)) {
        const DriveOverlay overlay(machine, freeze.letter);
        if (end == FreezeEnd::MachineStart ? freeze.frozen() || overlay.raised() || overlay.upperLeft()
                                           : endsAt(freeze, end) && (overlay.raised() || freeze.frozen()))
            return true;
    }
    return false;
}

void actOnFreezes(Machine& machine, FreezeEnd end)
{
    for (DriveFreeze& freeze : currentFreezes(machine)) {
        if (!endsAt(freeze, end))
            continue;
        try {
            drop(machine, freeze, end);
        } catch (const std::exception& e) {
            log::error("frozen drive " + driveName(freeze.letter) + ": " + e.what());
            // Raising over an overlay that is still mounted would throw.
            continue;
        }
        if (end != FreezeEnd::MachineStop && freeze.frozen())
            raise(machine, freeze);
    }
}

} // namespace vx
