// The migrations of the lab's schema, oldest first. A migration once released is never edited:
// a change of the schema is a new migration at the end.
#include "lab/LabSchema.h"

#include "platform/Error.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace vx::lab {
namespace {

using Migration = std::vector<const char*>;

// Records: one row per kind and key (an account, a part of a profile, a lab setting) holding the
// latest version; `seq` orders every change of the lab, and a member asks for what is newer than
// the last one it applied. The body is sealed by the members (the server cannot read it); a NULL
// body is a deletion. The access log has one row per refused access, unique per member and place
// in that member's spool, so that a line sent twice is kept once.
const Migration kRecordsAndLog = {
    "CREATE TABLE lab (id integer PRIMARY KEY CHECK (id = 1), key_check text NOT NULL,"
    " made_at timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE members (name text PRIMARY KEY, joined_at timestamptz NOT NULL DEFAULT now(),"
    " last_contact timestamptz, applied_seq bigint NOT NULL DEFAULT 0, holds text NOT NULL DEFAULT '')",
    "CREATE SEQUENCE record_seq",
    "CREATE TABLE records (kind text NOT NULL, key text NOT NULL, seq bigint NOT NULL, origin text NOT NULL,"
    " digest text NOT NULL, body text, PRIMARY KEY (kind, key))",
    "CREATE INDEX records_by_seq ON records (seq)",
    "CREATE TABLE access_log (id bigserial PRIMARY KEY, member text NOT NULL, spool_offset bigint NOT NULL,"
    " logged_at timestamptz NOT NULL, account text NOT NULL, program text NOT NULL, path text NOT NULL,"
    " line text NOT NULL, UNIQUE (member, spool_offset))",
    "CREATE INDEX access_log_by_time ON access_log (logged_at)",
};

// Every change of a record is announced on the change channel, in the transaction that made it.
const Migration kChangeNotices = {
    "CREATE FUNCTION varnex_record_changed() RETURNS trigger LANGUAGE plpgsql AS"
    " $$BEGIN PERFORM pg_notify('varnex_lab', NEW.seq::text); RETURN NULL; END$$",
    "CREATE TRIGGER records_changed AFTER INSERT OR UPDATE ON records FOR EACH ROW"
    " EXECUTE FUNCTION varnex_record_changed()",
};

const std::vector<const Migration*>& migrations()
{
    static const std::vector<const Migration*> all = {&kRecordsAndLog, &kChangeNotices};
    return all;
}

// Any number; the same in every release, so that two inits of any releases wait for each other.
constexpr const char* kMigrationLock = "7301936";

} // namespace

int latestSchemaVersion()
{
    return static_cast<int>(migrations().size());
}

int schemaVersion(PgConnection& db)
{
    PgResult exists = db.exec("SELECT to_regclass('lab_schema_version') IS NOT NULL");
    if (exists.text(0, 0) != "t")
        return 0;
    return static_cast<int>(db.exec("SELECT coalesce(max(version), 0) FROM lab_schema_version").integer(0, 0));
}

int migrateSchema(PgConnection& db, int upTo)
{
    const int target = upTo <= 0 ? latestSchemaVersion() : upTo;
    int version = 0;
    db.transaction([&] {
        db.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kMigrationLock});
        db.exec("CREATE TABLE IF NOT EXISTS lab_schema_version (version integer PRIMARY KEY,"
                " applied_at timestamptz NOT NULL DEFAULT now())");
        version = schemaVersion(db);
        if (version > latestSchemaVersion())
            throw Error("the lab's schema has version " + std::to_string(version) + ", newer than this release's " +
                        std::to_string(latestSchemaVersion()) + ": update this PC first");
        for (; version < target; ++version) {
            for (const char* statement : *migrations()[static_cast<std::size_t>(version)])
                db.exec(statement);
            db.exec("INSERT INTO lab_schema_version (version) VALUES ($1::integer)", {std::to_string(version + 1)});
        }
    });
    return version;
}

} // namespace vx::lab
