// One sync cycle: pull what is newer than the last sequence seen, then push what differs from what
// was last synced.
#include "lab/LabSync.h"

#include "core/SystemSettings.h"
#include "lab/LabFields.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "platform/FileRewrite.h"
#include "platform/Log.h"
#include "platform/WholeFile.h"

#include <charconv>

namespace vx::lab {
namespace {

// Takes the result of takeField() as it comes, so a field that is missing, not a number, negative
// or too large for 64 bits ends in the same error.
std::uint64_t number(const std::optional<std::string>& text)
{
    std::uint64_t value = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc())
        throw Error("the PC's lab state does not read");
    return value;
}

// Any number, the same for every member.
constexpr const char* kSendLock = "7301937";

// The digest covers the plain text with its kind and key, not the sealed body, so push() can tell
// whether a record changed before it seals anything.
std::string digestOf(const Membership& membership, const RecordKey& key, const std::string& plain)
{
    return recordDigest(membership.key, key.first, key.second, plain);
}

// One object serves one cycle. The constructor loads the state file, so the caller must hold the
// PC's lab lock before it makes a Cycle.
class Cycle {
public:
    Cycle(Machine& machine, const Membership& membership, PgConnection& db)
        : m_machine(machine), m_membership(membership), m_db(db),
          m_stores(machine, SystemSettings::fromMachine(machine)), m_state(loadSyncState(machine.root()))
    {
    }

    CycleCount run(Contact contact)
    {
        // The snapshot comes first because take() compares the lab's rows with it. The pull
        // precedes the push, so that a newly joined PC has taken the lab's records before it looks
        // for what to send.
        m_local = m_stores.snapshot();
        pull();
        push();
        m_state.fresh = false;
        saveSyncState(m_machine.root(), m_state);
        // Comes after the state is saved, so the member's row does not name a sequence that the
        // PC's own file lacks.
        if (contact == Contact::Always || m_count.taken + m_count.sent > 0)
            recordContact(m_db, m_membership, m_state, holdings(m_local));
        return m_count;
    }

private:
    Machine& m_machine;
    const Membership& m_membership;
    PgConnection& m_db;
    LocalStores m_stores;
    SyncState m_state;
    Snapshot m_local;
    CycleCount m_count;

    // A record never synced and one synced as deleted both read as "-", so a record absent on both
    // sides compares as equal.
    std::string syncedDigest(const RecordKey& key) const
    {
        const auto found = m_state.synced.find(key);
        return found == m_state.synced.end() ? std::string(kDeletedDigest) : found->second;
    }
    // Absence is "-" here too: an account synced as "ab12" and then removed on this PC gives "-"
    // against "ab12", which marks a change not sent yet.
    std::string localDigest(const RecordKey& key) const
    {
        const auto found = m_local.find(key);
        return found == m_local.end() ? std::string(kDeletedDigest) : digestOf(m_membership, key, found->second);
    }

    void pull()
    {
        PgResult rows =
            m_db.exec("SELECT kind, key, seq, digest, body FROM records WHERE seq > $1::bigint ORDER BY seq",
                      {std::to_string(m_state.seq)});
        for (int row = 0; row < rows.rows(); ++row) {
            const RecordKey key{rows.text(row, 0), rows.text(row, 1)};
            const std::string digest = rows.text(row, 3);
            // The NULL test must come before text(), which gives "" for NULL: a deletion and an
            // empty body would otherwise look alike.
            take(key, digest, rows.isNull(row, 4) ? std::nullopt : std::optional(rows.text(row, 4)));
            // Moves on even when take() returned early, so a row that needed no work is not
            // fetched again by the next cycle.
            m_state.seq = std::max(m_state.seq, rows.integer(row, 2));
        }
    }

    // Weighs three digests. With synced A and local A, a lab digest B is applied; with synced A
    // and local C, the lab's B is left alone and push() sends C.
    void take(const RecordKey& key, const std::string& digest, const std::optional<std::string>& sealed)
    {
        // push() does not raise m_state.seq, so what it sent comes back in the next pull; the
        // digest it stored in `synced` stops the row here.
        if (digest == syncedDigest(key))
            return; // this PC's own change, or one it took already
        // A fresh PC has nothing in `synced`, so each record it holds would look like an unsent
        // change. Without the test of `fresh` it would send its own version over the lab's.
        if (!m_state.fresh && localDigest(key) != syncedDigest(key))
            return; // changed here and not sent yet: the push below sends it, and it wins
        std::optional<std::string> plain;
        if (sealed) {
            plain = unseal(m_membership.key, *sealed);
            if (!plain) {
                log::warning("a record of the lab (" + key.first + ") is not sealed with this PC's lab key; skipped");
                return;
            }
        }
        // The store is changed first, so a failing apply() does not mark the record as taken.
        // m_local has to follow, or push() would see the old text as a local change and send it
        // back.
        m_stores.apply(key, plain);
        if (plain)
            m_local[key] = *plain;
        else
            m_local.erase(key);
        m_state.synced[key] = digest;
        ++m_count.taken;
    }

    // A `sealed` of nullopt is bound as NULL, which the records table reads as a deletion.
    struct Outgoing {
        RecordKey key;
        std::string digest;
        std::optional<std::string> sealed;
    };

    // Collects and seals everything before the transaction, which keeps the time under the
    // lab-wide lock short.
    void push()
    {
        std::vector<Outgoing> outgoing;
        for (const auto& [key, plain] : m_local)
            if (std::string digest = digestOf(m_membership, key, plain); digest != syncedDigest(key))
                outgoing.push_back({key, std::move(digest), seal(m_membership.key, plain)});
        // Finds deletions: records synced once and now gone from the snapshot. Those already
        // marked "-" are left out, so a deletion is sent once.
        for (const auto& [key, digest] : m_state.synced)
            if (digest != kDeletedDigest && !m_local.contains(key))
                outgoing.push_back({key, std::string(kDeletedDigest), std::nullopt});
        if (outgoing.empty())
            return;
        // The lab's changes are numbered and committed one sender at a time, so numbers are committed
        // in their order: a member that has seen number N has seen every change before it.
        m_db.transaction([&] {
            // Must precede the first nextval(). Otherwise one sender could draw 8 and another draw
            // 9 and commit first; a member that pulled 9 would then ask for numbers above 9 and
            // miss 8. PostgreSQL releases the lock at COMMIT or ROLLBACK.
            m_db.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kSendLock});
            for (const Outgoing& change : outgoing)
                send(change);
        });
        // Runs only once COMMIT has succeeded; after a failed transaction the old digests still
        // differ, so the next cycle finds the same changes again.
        for (const Outgoing& change : outgoing)
            m_state.synced[change.key] = change.digest;
        m_count.sent += static_cast<int>(outgoing.size());
    }

    // A record whose digest the server holds already keeps its sequence: sending it again is no change.
    void send(const Outgoing& change)
    {
        // The nextval() in VALUES is used up even when the row exists already, so the numbers have
        // gaps. Readers may rely on their order, not on their being consecutive.
        m_db.exec("INSERT INTO records (kind, key, seq, origin, digest, body)"
                  " VALUES ($1, $2, nextval('record_seq'), $3, $4, $5)"
                  " ON CONFLICT (kind, key) DO UPDATE SET seq = nextval('record_seq'), origin = EXCLUDED.origin,"
                  " digest = EXCLUDED.digest, body = EXCLUDED.body WHERE records.digest <> EXCLUDED.digest",
                  {change.key.first, change.key.second, m_membership.pc, change.digest, change.sealed});
    }
};

// These words are the file format: each one tells loadSyncState() how many fields follow. A
// changed word makes the state files already written unreadable.
constexpr std::string_view kSeq = "seq";
constexpr std::string_view kFresh = "fresh";
constexpr std::string_view kRecord = "rec";
constexpr std::string_view kLog = "log";

} // namespace

std::filesystem::path syncStateFile(const std::filesystem::path& machineRoot)
{
    return machineRoot / "lab-state";
}

SyncState loadSyncState(const std::filesystem::path& machineRoot)
{
    SyncState state;
    const std::optional<std::string> bytes = readWholeFile(syncStateFile(machineRoot));
    if (!bytes)
        return state;
    std::string_view in = *bytes;
    while (!in.empty()) {
        const std::optional<std::string> word = takeField(in);
        if (!word)
            throw Error("the PC's lab state does not read");
        if (*word == kSeq)
            state.seq = static_cast<long long>(number(takeField(in)));
        else if (*word == kFresh)
            state.fresh = number(takeField(in)) != 0;
        else if (*word == kRecord) {
            // Declarators in one statement are initialized from left to right, so the fields are
            // read in the order in which saveSyncState() writes them.
            std::optional<std::string> kind = takeField(in), name = takeField(in), digest = takeField(in);
            if (!digest)
                throw Error("the PC's lab state does not read");
            state.synced[{std::move(*kind), std::move(*name)}] = std::move(*digest);
        } else if (*word == kLog) {
            state.logAcked = number(takeField(in));
            state.spooledSize = number(takeField(in));
            state.tailInode = number(takeField(in));
            state.tailEnd = number(takeField(in));
        } else
            throw Error("the PC's lab state does not read");
    }
    return state;
}

void saveSyncState(const std::filesystem::path& machineRoot, const SyncState& state)
{
    std::string out;
    appendField(out, kSeq);
    appendField(out, std::to_string(state.seq));
    appendField(out, kFresh);
    appendField(out, state.fresh ? "1" : "0");
    appendField(out, kLog);
    // The order of these four must match the reads in loadSyncState(), since the values carry no
    // names of their own.
    for (std::uint64_t value : {state.logAcked, state.spooledSize, state.tailInode, state.tailEnd})
        appendField(out, std::to_string(value));
    for (const auto& [key, digest] : state.synced) {
        appendField(out, kRecord);
        appendField(out, key.first);
        appendField(out, key.second);
        appendField(out, digest);
    }
    if (std::error_code error = rewriteFile(syncStateFile(machineRoot), out, {FileAccess::OwnerOnly, {}}))
        throw Error("cannot write " + syncStateFile(machineRoot).string() + ": " + error.message());
}

CycleCount syncCycle(Machine& machine, const Membership& membership, PgConnection& db, Contact contact)
{
    // Taken before the Cycle loads the state and held until run() has saved it, so two cycles
    // cannot start from the same state.
    ExclusiveFileLock lock(syncStateFile(machine.root()));
    return Cycle(machine, membership, db).run(contact);
}

std::string holdings(const Snapshot& snapshot)
{
    std::map<std::string, int> counts;
    // A kind seen for the first time starts at 0, and the lookups below likewise give 0 for a kind
    // the PC does not hold.
    for (const auto& [key, plain] : snapshot)
        ++counts[key.first];
    return std::to_string(counts[std::string(kAccountKind)]) + " accounts, " +
           std::to_string(counts[std::string(kProfileKind)]) + " profile parts, " +
           std::to_string(counts[std::string(kSettingKind)]) + " lab settings";
}

void recordContact(PgConnection& db, const Membership& membership, const SyncState& state, const std::string& holds)
{
    // For a member already listed, joined_at keeps its value. The time is the server's now(), so
    // the PCs' clocks do not matter.
    db.exec("INSERT INTO members (name, last_contact, applied_seq, holds) VALUES ($1, now(), $2::bigint, $3)"
            " ON CONFLICT (name) DO UPDATE SET last_contact = now(), applied_seq = EXCLUDED.applied_seq,"
            " holds = EXCLUDED.holds",
            {membership.pc, std::to_string(state.seq), holds});
}

} // namespace vx::lab
