// The lab's schema in its PostgreSQL database: ordered migrations, each applied once and counted
// in lab_schema_version, so that a database made by an older release is brought up to this one.
#pragma once

#include "lab/PgConnection.h"

namespace vx::lab {

// Subscribes a connection to the channel on which the schema's trigger tells that a record changed
// (payload: its sequence number).
inline constexpr std::string_view kListenForChanges = "LISTEN varnex_lab";

// The version this release's schema has.
int latestSchemaVersion();

// The version the database holds; 0 when it holds no lab.
int schemaVersion(PgConnection& db);

// Applies, in one transaction under an advisory lock (two inits at once wait for each other), the
// migrations after the database's version up to `upTo` (0: the latest). Returns the version the
// database holds afterwards; throws vx::Error, and changes nothing, when a migration fails or the
// database is newer than this release.
int migrateSchema(PgConnection& db, int upTo = 0);

} // namespace vx::lab
