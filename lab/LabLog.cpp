// The access log's spool and its way to the server.
#include "lab/LabLog.h"

#include "core/AccessLog.h"
#include "lab/LabFields.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/FullWrite.h"
#include "platform/Session.h"
#include "platform/SessionControl.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::lab {
namespace {

// One spooled line: when it was spooled (seconds since 1970), the account, the line.
struct Spooled {
    std::uint64_t offset = 0; // where it starts in the spool
    std::uint64_t end = 0;
    std::string time, account, line;
};

std::string spoolRecord(std::string_view account, std::string_view line)
{
    std::string out;
    appendField(out, std::to_string(std::time(nullptr)));
    appendField(out, account);
    appendField(out, line);
    out += '\n';
    return out;
}

// The whole records from `from` on; a torn record at the end (the PC stopped while appending) ends the list.
std::vector<Spooled> readSpool(const std::string& bytes, std::uint64_t from)
{
    std::vector<Spooled> records;
    std::string_view in = std::string_view(bytes).substr(std::min<std::uint64_t>(from, bytes.size()));
    std::uint64_t offset = from;
    while (!in.empty()) {
        const std::size_t before = in.size();
        Spooled record;
        std::optional<std::string> time = takeField(in), account = takeField(in), line = takeField(in);
        if (!line || in.empty() || in.front() != '\n')
            break;
        in.remove_prefix(1);
        record.offset = offset;
        offset += before - in.size();
        record.end = offset;
        record.time = std::move(*time);
        record.account = std::move(*account);
        record.line = std::move(*line);
        records.push_back(std::move(record));
    }
    return records;
}

std::filesystem::path accessLogHostPath(Machine& machine)
{
    HostEntry entry;
    const std::string path = accessLogPath(Session(machine).windowsFolder());
    if (machine.files().hostPath(path, entry) != WinError::Success)
        throw Error("cannot find the access log " + path);
    return entry.host;
}

std::uint64_t fileSize(const std::filesystem::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Where the spool ends after the records written since the state was saved (a torn one cut off).
std::uint64_t recoverSpool(const std::filesystem::path& spool, SyncState& state)
{
    const std::uint64_t size = fileSize(spool);
    if (size == state.spooledSize)
        return size;
    const std::string bytes = readWholeFile(spool).value_or("");
    const std::vector<Spooled> after = readSpool(bytes, state.spooledSize);
    const std::uint64_t end = after.empty() ? state.spooledSize : after.back().end;
    if (end < size && ::truncate(spool.c_str(), static_cast<off_t>(end)) != 0)
        throw Error("cannot mend " + spool.string() + ": " + std::strerror(errno));
    return end;
}

} // namespace

std::filesystem::path spoolFile(const std::filesystem::path& machineRoot)
{
    return machineRoot / "lab-spool";
}

std::size_t spoolAccessLog(Machine& machine)
{
    ExclusiveFileLock lock(syncStateFile(machine.root()));
    SyncState state = loadSyncState(machine.root());
    const std::filesystem::path spool = spoolFile(machine.root());
    state.spooledSize = recoverSpool(spool, state);

    const std::filesystem::path log = accessLogHostPath(machine);
    UniqueFd source(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!source.valid() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0; // no log yet: nothing refused
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (info.st_ino != state.tailInode || size < state.tailEnd) {
        state.tailInode = info.st_ino;
        state.tailEnd = 0;
    }
    if (size == state.tailEnd) {
        saveSyncState(machine.root(), state);
        return 0;
    }
    std::string added(size - state.tailEnd, '\0');
    const ssize_t got = ::pread(source.get(), added.data(), added.size(), static_cast<off_t>(state.tailEnd));
    if (got <= 0)
        return 0;
    added.resize(static_cast<std::size_t>(got));
    const std::size_t whole = added.rfind('\n');
    if (whole == std::string::npos)
        return 0;

    const std::string account = loggedOnUser(machine);
    std::string records;
    std::size_t lines = 0;
    for (std::size_t start = 0; start <= whole;) {
        std::size_t end = added.find('\n', start);
        std::string_view line(added.data() + start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty()) {
            records += spoolRecord(account, line);
            ++lines;
        }
        start = end + 1;
    }
    UniqueFd out(::open(spool.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!out.valid() || writeAll(out.get(), records) || ::fdatasync(out.get()) != 0)
        throw Error("cannot write " + spool.string() + ": " + std::strerror(errno));
    state.spooledSize += records.size();
    state.tailEnd += whole + 1;
    saveSyncState(machine.root(), state);
    return lines;
}

std::size_t sendSpool(Machine& machine, const Membership& membership, PgConnection& db)
{
    ExclusiveFileLock lock(syncStateFile(machine.root()));
    SyncState state = loadSyncState(machine.root());
    const std::string bytes = readWholeFile(spoolFile(machine.root())).value_or("");
    const std::vector<Spooled> records = readSpool(bytes, state.logAcked);
    if (records.empty())
        return 0;
    db.transaction([&] {
        for (const Spooled& record : records) {
            const AccessLogEntry entry = splitAccessLogLine(record.line);
            db.exec("INSERT INTO access_log (member, spool_offset, logged_at, account, program, path, line)"
                    " VALUES ($1, $2::bigint, to_timestamp($3::bigint), $4, $5, $6, $7)"
                    " ON CONFLICT (member, spool_offset) DO NOTHING",
                    {membership.pc, std::to_string(record.offset), record.time, record.account, entry.program,
                     entry.path, record.line});
        }
    });
    state.logAcked = records.back().end;
    saveSyncState(machine.root(), state);
    return records.size();
}

std::vector<LogRow> queryLog(PgConnection& db, const LogFilter& filter)
{
    PgResult rows =
        db.exec("SELECT id, to_char(logged_at, 'YYYY-MM-DD HH24:MI:SS'), member, account, line FROM ("
                " SELECT * FROM access_log WHERE ($1::text IS NULL OR member = $1)"
                " AND ($2::text IS NULL OR upper(account) = upper($2))"
                " AND ($3::text IS NULL OR strpos(upper(program), upper($3)) > 0)"
                " AND ($4::timestamptz IS NULL OR logged_at >= $4::timestamptz)"
                " AND ($5::timestamptz IS NULL OR logged_at <= $5::timestamptz)"
                " ORDER BY id DESC LIMIT $6::bigint) AS newest ORDER BY id",
                {filter.pc, filter.account, filter.program, filter.since, filter.until, std::to_string(filter.limit)});
    std::vector<LogRow> result;
    for (int row = 0; row < rows.rows(); ++row)
        result.push_back(
            {rows.integer(row, 0), rows.text(row, 1), rows.text(row, 2), rows.text(row, 3), rows.text(row, 4)});
    return result;
}

std::optional<LogRow> logRow(PgConnection& db, long long id)
{
    PgResult rows = db.exec("SELECT id, to_char(logged_at, 'YYYY-MM-DD HH24:MI:SS'), member, account, line"
                            " FROM access_log WHERE id = $1::bigint",
                            {std::to_string(id)});
    if (rows.rows() == 0)
        return std::nullopt;
    return LogRow{rows.integer(0, 0), rows.text(0, 1), rows.text(0, 2), rows.text(0, 3), rows.text(0, 4)};
}

} // namespace vx::lab
