// The lab's one access log. Each member copies the refusals its FILELOCK driver appends to
// VXLog.log into a spool of its own (<machine root>/lab-spool, owner-only, appended and flushed),
// each with the account logged on at the time and the place in VXLog.log it came from; the spool
// is sent to the server from the offset the server last acknowledged. So nothing is lost while the
// server is away or when the log viewer empties VXLog.log after the line was spooled, and a line
// sent twice (the PC stopped between the server's commit and the new offset) is kept once, by its
// place in the spool.
#pragma once

#include "lab/LabMembership.h"
#include "lab/LabSync.h"
#include "lab/PgConnection.h"
#include "platform/Machine.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::lab {

std::filesystem::path spoolFile(const std::filesystem::path& machineRoot);

// Appends what the driver added to VXLog.log since the last call to the spool, under the PC's lab
// lock, and returns the number of lines spooled. A log shorter than what was spooled, or another
// file, was emptied or replaced: it is read from its start. A line is taken once it is whole (ends
// in a line end). Throws vx::Error when the spool cannot be written.
std::size_t spoolAccessLog(Machine& machine);

// Sends the spooled lines the server lacks; returns how many were sent. Throws vx::Error when the
// server fails (the offset stays where the server last acknowledged it).
std::size_t sendSpool(Machine& machine, const Membership& membership, PgConnection& db);

struct LogFilter {
    std::optional<std::string> pc, account, program, since, until; // since/until: PostgreSQL timestamps
    long long limit = 1000;
};

struct LogRow {
    long long id = 0;
    std::string at, pc, account, line;
};

// The lab's log, oldest first (the newest `limit` of those the filter keeps). Account and program
// match without regard to case; the program matches as a part of the program's path.
std::vector<LogRow> queryLog(PgConnection& db, const LogFilter& filter);

// The row of the log with this id; nothing when there is none.
std::optional<LogRow> logRow(PgConnection& db, long long id);

} // namespace vx::lab
