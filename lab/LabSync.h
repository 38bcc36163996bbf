// Keeping a PC's stores and the lab in step, one cycle at a time: what the lab changed since the
// last cycle is applied to the PC, and what changed on the PC is sent to the lab.
//
// The rule for one record changed on two PCs while they were apart: every change sent gets the
// next number of the server's sequence, and the change with the higher number wins, record by
// record (an account, one profile part, one setting). So the change that reaches the server last
// wins; a PC does not take the lab's version of a record over a change of its own that it has not
// sent yet, it sends it. A PC that has just joined takes the lab's version of every record the lab
// has, and sends only what the lab lacks.
//
// What the PC sent or took last is kept, per record, as a digest in <machine root>/lab-state
// (owner-only, rewritten whole), so a change of any program on the PC is found by comparing the
// stores with it: VXAdmin, the wizard, the log viewer and the command line need not tell anyone.
#pragma once

#include "lab/LabMembership.h"
#include "lab/LabRecords.h"
#include "lab/PgConnection.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace vx::lab {

struct SyncState {
    long long seq = 0;                       // the highest sequence of the lab this PC has seen
    bool fresh = true;                       // joined, no cycle done yet
    std::map<RecordKey, std::string> synced; // digest of each record as last sent or taken; "-" deleted
    // The access log's spool (see LabLog.h).
    std::uint64_t logAcked = 0;    // spool bytes the server has
    std::uint64_t spooledSize = 0; // the spool's size when `tail` was taken
    std::uint64_t tailInode = 0;
    std::uint64_t tailEnd = 0; // bytes of the access log already spooled
};

inline constexpr std::string_view kDeletedDigest = "-";

std::filesystem::path syncStateFile(const std::filesystem::path& machineRoot);
// A missing file is a fresh state; throws vx::Error for one that does not read.
SyncState loadSyncState(const std::filesystem::path& machineRoot);
void saveSyncState(const std::filesystem::path& machineRoot, const SyncState& state);

struct CycleCount {
    int taken = 0; // records of the lab applied to the PC
    int sent = 0;  // records of the PC sent to the lab
};

// When a cycle notes the PC's contact in the lab's list of members: always, or only when it took or
// sent something (a cycle for a write on the PC that the lab does not keep then writes nothing on
// the server).
enum class Contact { Always, WhenChanged };

// One cycle under the PC's lab lock (one at a time per PC, whoever runs it). Throws vx::Error
// when the server or a store fails; what was done before stays done and is kept in the state.
CycleCount syncCycle(Machine& machine, const Membership& membership, PgConnection& db,
                     Contact contact = Contact::Always);

// What a PC holds, for the lab's list of members: "3 accounts, 24 profile parts, 1 lab settings".
std::string holdings(const Snapshot& snapshot);

// Records that the PC reached the server now, with what it holds.
void recordContact(PgConnection& db, const Membership& membership, const SyncState& state, const std::string& holds);

} // namespace vx::lab
