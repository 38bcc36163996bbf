// The registry's calls, each handed to its store, and the store in the machine's SQLite database.
// Keys form a tree of rows (parent, name, folded name); values hang off their key. Row ids give
// creation order. Folded names are the Windows-1252 upper case.
#include "platform/Registry.h"

#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/RegistryStore.h"
#include "platform/UniqueFd.h"

#include <sqlite3.h>

#include <map>

#include <fcntl.h>
#include <sys/stat.h>

namespace vx {
namespace {

// Resolves registry paths to row ids and reads or changes the rows beneath them inside SQLite
// transactions. Registry passes a call to its RegistryStore; SqliteStore splits the path, finds
// the root's row and lets Database walk down one name at a time. Database throws on SQL errors,
// and the store's key and value calls turn an exception into RegStatus::Failed, while NotFound
// stays a plain result. Calls made inside an open transaction join it through the shared depth
// counter, so a group of calls commits or rolls back as one. Lookups compare folded names, and
// listings return the names as first written.
constexpr std::int64_t kLocalMachineId = 1;
// Both ids also stand as literal numbers in kSchema's inserts and in hasSchema, so a change must
// be made in all three places.
constexpr std::int64_t kUsersId = 2;

// Each statement can be repeated without harm: when two processes create the database at once, the
// second finds the tables and root rows there and adds nothing. The roots have parent 0, which is
// no row's id here and so ends an upward walk. UNIQUE on the folded name keeps "Abc" and "ABC"
// from being two keys under one parent.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
    id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,
    UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS reg_values(
    id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,
    type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));
INSERT OR IGNORE INTO reg_keys(id, parent, name, fold) VALUES (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');
INSERT OR IGNORE INTO reg_keys(id, parent, name, fold) VALUES (2, 0, 'HKEY_USERS', 'HKEY_USERS');
)sql";

// The database holds the privileged side's secrets: it is born owner-only, and SQLite gives its
// -wal and -shm files the database's mode. A looser file of an older machine is tightened by
// whoever opens it and may (its owner, root); for anybody else the chmod fails and changes nothing.
void keepOwnerOnly(const std::filesystem::path& file)
{
    // O_EXCL makes this open succeed just when the file is new, so an existing database is not
    // touched here. The mode is given at creation, which leaves no moment when a new file is
    // readable by others.
    UniqueFd born(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string name = file.string() + suffix;
        struct stat st {};
        // Only regular files with some group or other permission are changed, and the owner's bits
        // are kept: 0644 becomes 0600. A missing -wal or -shm file fails the lstat and is passed
        // over.
        if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(name.c_str(), st.st_mode & 0700);
    }
}

// Splits a key path into views of its names; they point into `path` and must not outlive it.
// Backslashes at either end are dropped, so "\A\B\" gives A and B, while "A\\B" with an empty name
// inside gives false. An empty path, or one of backslashes alone, gives no parts and means the
// root itself. After false, `parts` may hold the names before the fault.
bool splitPath(std::string_view path, std::vector<std::string_view>& parts)
{
    parts.clear();
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    if (path.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty())
            return false;
        parts.push_back(part);
        if (end == std::string_view::npos)
            return true;
        // Nothing was trimmed between names, so two backslashes in a row make the next part empty
        // and end the loop with false.
        start = end + 1;
    }
}

} // namespace

// Returns the first fault as text for the user, or an empty string when the path keeps the limits.
// Depth counts the names below the root, so "Software\Classes" is 2 levels deep and the root's own
// path is 0.
std::string keyPathFault(std::string_view path)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return "a key name is empty";
    if (parts.size() > reglimit::kKeyDepth)
        return "the key is " + std::to_string(parts.size()) + " levels deep; the registry allows " +
               std::to_string(reglimit::kKeyDepth);
    // size() counts bytes, which equals characters because names are Windows-1252, one byte each.
    for (std::string_view part : parts)
        if (part.size() > reglimit::kKeyNameChars)
            return "a key name has " + std::to_string(part.size()) + " characters; the registry allows " +
                   std::to_string(reglimit::kKeyNameChars);
    return {};
}

std::string valueNameFault(std::string_view name)
{
    if (name.size() > reglimit::kValueNameChars)
        return "the value name has " + std::to_string(name.size()) + " characters; the registry allows " +
               std::to_string(reglimit::kValueNameChars);
    return {};
}

// Stores the number as four bytes, lowest first, whatever the host's byte order: 0x12345678
// becomes 78 56 34 12. asDword reads the same order back.
RegValue RegValue::dword(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return {regtype::Dword, bytes};
}

// Gives the data of the two string types just as stored; variables in an ExpandSz value are not
// expanded here. Other types give nullopt instead of a conversion.
std::optional<std::string> RegValue::asText() const
{
    if (type != regtype::Sz && type != regtype::ExpandSz)
        return std::nullopt;
    return data;
}

// A Dword value whose data is not exactly four bytes counts as no number, so the loop below cannot
// read past the data.
std::optional<std::uint32_t> RegValue::asDword() const
{
    if (type != regtype::Dword || data.size() != 4)
        return std::nullopt;
    std::uint32_t value = 0;
    // Goes from the highest byte down, the reverse of dword(). The cast to unsigned char matters:
    // where char is signed, a byte of 0x80 or more would otherwise be sign-extended and set all
    // the bits above it.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    return value;
}

// A statement that resets itself when the caller is done with it.
class Statement {
public:
    // Borrows the statement; Database's cache owns it and finalizes it. Two Statement objects for
    // the same SQL must not be alive together, since they would share one cursor and one set of
    // bindings.
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Statement()
    {
        // A statement that has been stepped must be reset before it can be bound again, so the
        // next user of the cached statement depends on this. Reset keeps the bound values, hence
        // the separate clearing.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    // A copy's destructor would reset the statement under the other object. prepare() can still
    // return one by value, because the result is built directly in the caller's variable.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view bytes)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Callers rely on it: they
        // pass the temporary string from cp1252::toUpper, which is gone before step() runs.
        sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }
    std::int64_t integer(int column) { return sqlite3_column_int64(m_stmt, column); }
    std::string bytes(int column)
    {
        // SQLite gives a null pointer for a zero-length blob, so empty data comes back as an empty
        // string. The bytes are copied because the pointer is good only until the next step or
        // reset.
        const void* data = sqlite3_column_blob(m_stmt, column);
        int size = sqlite3_column_bytes(m_stmt, column);
        return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
    }

private:
    sqlite3_stmt* m_stmt;
};

// One SQLite connection with its cache of prepared statements, working on row ids rather than
// paths. The query methods throw Error on a database fault, so an empty result means that the row
// is not there. It opens no transaction around its queries; SqliteStore does that.
class Database {
public:
    Database(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
        : m_file(file.string()), m_busyTimeout(busyTimeout)
    {
        // Must come before SQLite opens the file, which would otherwise create it with its own
        // default mode.
        keepOwnerOnly(file);
        // NOMUTEX means SQLite does not lock the connection itself, so two threads must not use
        // one Database at the same time.
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite hands out a handle even when opening fails, except when it has no memory for
            // one; without a handle there is no error text to ask for. The destructor does not run
            // for a constructor that throws, so the handle is closed here.
            std::string message = m_db ? fault() : "Registry " + m_file + ": out of memory";
            sqlite3_close(m_db);
            throw Error(message);
        }
        // Set before the first query, so that the schema check and creation already wait for
        // another process's lock.
        sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
        // A database made before needs no write to be used: it opens while another process
        // writes, and from a file that cannot be written (its writes then fail).
        if (!(hasSchema() ||
              (exec("PRAGMA journal_mode=WAL") && exec("BEGIN IMMEDIATE") && exec(kSchema) && exec("COMMIT")))) {
            // The message is taken before the close, which would take the error text with it.
            // Closing also rolls back a schema transaction left open by a failed step.
            std::string message = fault();
            sqlite3_close(m_db);
            throw Error(message);
        }
        // In WAL mode this syncs less often: a power cut may lose the last commits but does not
        // corrupt the database. A failure is logged and the connection is used all the same.
        exec("PRAGMA synchronous=NORMAL");
    }
    ~Database()
    {
        // sqlite3_close refuses to close a connection that still has prepared statements, so these
        // go first.
        for (auto& [sql, stmt] : m_statements)
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }

    // Parses and runs SQL that may hold several statements, such as kSchema. Errors are logged and
    // returned as false, not thrown, which lets the constructor chain its steps with &&.
    bool exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        log::warning(fault());
        return false;
    }

    // What the last call ran into, with the database file, in words a user can act on.
    std::string fault() const
    {
        std::string text = "Registry " + m_file + ": ";
        // The mask reduces an extended code to its primary one: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF
        // is 5, SQLITE_BUSY.
        switch (sqlite3_errcode(m_db) & 0xFF) {
        case SQLITE_READONLY:
            text += "the database file cannot be written, nothing was changed (";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            text += "another program kept the database busy for longer than " + std::to_string(m_busyTimeout.count()) +
                    " ms, nothing was changed (";
            break;
        case SQLITE_CANTOPEN:
            text += "the database file or its folder cannot be opened (";
            break;
        default:
            return text + sqlite3_errmsg(m_db);
        }
        return text + sqlite3_errmsg(m_db) + ")";
    }

    // Returns the cached statement for `sql`, compiling it on first use. The cache is keyed by the
    // pointer, not the text, so callers must pass string literals or other strings that keep their
    // address and content as long as the Database lives.
    Statement prepare(const char* sql)
    {
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
                throw Error(fault());
            it = m_statements.emplace(sql, stmt).first;
        }
        return Statement(it->second);
    }

    // Finds a direct subkey by its folded name, so case does not matter; nullopt when there is
    // none.
    std::optional<std::int64_t> child(std::int64_t parent, std::string_view name)
    {
        Statement st = prepare("SELECT id FROM reg_keys WHERE parent = ?1 AND fold = ?2");
        st.bind(1, parent).bind(2, cp1252::toUpper(name));
        return checkedRow(st) ? std::optional(st.integer(0)) : std::nullopt;
    }

    // The caller must have seen that no such child exists: a name with the same folded form breaks
    // the UNIQUE rule and throws. The name is stored as written beside its fold.
    std::int64_t addChild(std::int64_t parent, std::string_view name)
    {
        Statement st = prepare("INSERT INTO reg_keys(parent, name, fold) VALUES (?1, ?2, ?3)");
        st.bind(1, parent).bind(2, name).bind(3, cp1252::toUpper(name));
        checkedDone(st);
        return sqlite3_last_insert_rowid(m_db);
    }

    // Follows `parts` down from `key`; with no parts it returns `key` itself. With `create` the
    // missing levels are added on the way, so a later failure leaves some behind unless the
    // surrounding transaction rolls back.
    std::optional<std::int64_t> walk(std::int64_t key, const std::vector<std::string_view>& parts, bool create)
    {
        for (std::string_view part : parts) {
            std::optional<std::int64_t> next = child(key, part);
            if (!next && !create)
                return std::nullopt;
            key = next ? *next : addChild(key, part);
        }
        return key;
    }

    // Reads the whole list before returning, which frees the cached statement. That is what lets
    // copyTree and walkTree ask for the next level while they go through this one.
    std::vector<std::pair<std::int64_t, std::string>> children(std::int64_t parent)
    {
        Statement st = prepare("SELECT id, name FROM reg_keys WHERE parent = ?1 ORDER BY id");
        st.bind(1, parent);
        std::vector<std::pair<std::int64_t, std::string>> result;
        while (checkedRow(st))
            result.emplace_back(st.integer(0), st.bytes(1));
        return result;
    }

    std::vector<NamedValue> values(std::int64_t key)
    {
        Statement st = prepare("SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id");
        st.bind(1, key);
        std::vector<NamedValue> result;
        while (checkedRow(st))
            result.emplace_back(st.bytes(0), RegValue{static_cast<std::uint32_t>(st.integer(1)), st.bytes(2)});
        return result;
    }

    std::optional<RegValue> value(std::int64_t key, std::string_view name)
    {
        Statement st = prepare("SELECT type, data FROM reg_values WHERE key = ?1 AND fold = ?2");
        st.bind(1, key).bind(2, cp1252::toUpper(name));
        if (!checkedRow(st))
            return std::nullopt;
        return RegValue{static_cast<std::uint32_t>(st.integer(0)), st.bytes(1)};
    }

    void setValue(std::int64_t key, std::string_view name, const RegValue& value)
    {
        // Writing over an existing value changes just type and data. It keeps its row id, and so
        // its place in values(), and its first spelling: writing "PATH" over "Path" still lists
        // "Path".
        Statement st = prepare("INSERT INTO reg_values(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                               "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        st.bind(1, key).bind(2, name).bind(3, cp1252::toUpper(name)).bind(4, value.type).bind(5, value.data);
        checkedDone(st);
    }

    bool removeValue(std::int64_t key, std::string_view name)
    {
        Statement st = prepare("DELETE FROM reg_values WHERE key = ?1 AND fold = ?2");
        st.bind(1, key).bind(2, cp1252::toUpper(name));
        checkedDone(st);
        // Tells whether a row was deleted, from which deleteValue makes Ok or NotFound.
        return sqlite3_changes(m_db) > 0;
    }

    void removeTree(std::int64_t key)
    {
        // The values must go before the keys: the recursion finds the subtree through reg_keys,
        // and once those rows are deleted the values could no longer be reached. `key` itself is
        // part of `sub`.
        Statement values = prepare("WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k "
                                   "JOIN sub ON k.parent = sub.id) DELETE FROM reg_values WHERE key IN sub");
        values.bind(1, key);
        checkedDone(values);
        Statement keys = prepare("WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k "
                                 "JOIN sub ON k.parent = sub.id) DELETE FROM reg_keys WHERE id IN sub");
        keys.bind(1, key);
        checkedDone(keys);
    }

    // Levels below `key` to its deepest subkey (0 for a key without subkeys).
    std::size_t height(std::int64_t key)
    {
        Statement st = prepare("WITH RECURSIVE sub(id, level) AS (SELECT ?1, 0 UNION ALL SELECT k.id, sub.level + 1 "
                               "FROM reg_keys k JOIN sub ON k.parent = sub.id) SELECT max(level) FROM sub");
        st.bind(1, key);
        return checkedRow(st) ? static_cast<std::size_t>(st.integer(0)) : 0;
    }

    // Climbs from `key` by parent ids until it meets `ancestor` or passes a root, whose parent is
    // 0. A key counts as being at or below itself.
    bool isAtOrBelow(std::int64_t key, std::int64_t ancestor)
    {
        for (std::int64_t at = key; at != 0;) {
            if (at == ancestor)
                return true;
            // Declared inside the loop so that it is reset before the next turn binds the same
            // cached statement.
            Statement st = prepare("SELECT parent FROM reg_keys WHERE id = ?1");
            st.bind(1, at);
            at = checkedRow(st) ? st.integer(0) : 0;
        }
        return false;
    }

    // Merges `from` into `to`: values of the same name are overwritten, subkeys of the same name
    // are merged in turn, and whatever else `to` holds stays. `to` must not lie at or below
    // `from`, or the copy would keep finding the keys it has just made and never end.
    void copyTree(std::int64_t from, std::int64_t to)
    {
        for (const auto& [name, value] : values(from))
            setValue(to, name, value);
        for (const auto& [id, name] : children(from)) {
            std::optional<std::int64_t> target = child(to, name);
            copyTree(id, target ? *target : addChild(to, name));
        }
    }

    // Runs a short statement such as "BEGIN" from the statement cache (no parse per call).
    bool run(const char* sql)
    {
        Statement st = prepare(sql);
        if (st.step() == SQLITE_DONE)
            return true;
        log::warning(fault());
        return false;
    }

    // 0 outside a transaction and 1 inside one. Nested calls do not raise it; inTransaction only
    // tests whether it is above 0.
    int depth = 0;

private:
    // True on a row, false at the end of the rows. Anything else throws, so that a busy or damaged
    // database is not taken for a missing key. The fault text is built before unwinding resets the
    // statement.
    bool checkedRow(Statement& st)
    {
        int rc = st.step();
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw Error(fault());
        return false;
    }
    void checkedDone(Statement& st)
    {
        if (st.step() != SQLITE_DONE)
            throw Error(fault());
    }

    // Both tables and both roots are there: the database was made before.
    bool hasSchema()
    {
        sqlite3_stmt* stmt = nullptr;
        // On a new database the query names a table that does not exist, so preparing it fails,
        // which also counts as "not made yet". This goes around prepare() because that would
        // throw.
        const char* sql = "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                          "('reg_keys', 'reg_values')) = 2 AND (SELECT count(*) FROM reg_keys WHERE id IN (1, 2)) = 2";
        bool made = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1;
        sqlite3_finalize(stmt);
        return made;
    }

    std::string m_file;
    std::chrono::milliseconds m_busyTimeout;
    sqlite3* m_db = nullptr;
    // Compares the addresses of the SQL strings, not their text; the statements are owned here.
    std::map<const char*, sqlite3_stmt*> m_statements;
};

// The registry in the machine's database.
class SqliteStore final : public RegistryStore {
public:
    SqliteStore(const std::filesystem::path& file, std::string currentUserHive, std::chrono::milliseconds busyTimeout)
        : m_db(std::make_unique<Database>(file, busyTimeout)), m_currentUserHive(std::move(currentUserHive))
    {
    }

    bool keyExists(RegRoot root, std::string_view path) override;
    RegStatus createKey(RegRoot root, std::string_view path) override;
    RegStatus deleteKey(RegRoot root, std::string_view path) override;
    RegStatus copyKey(RegRoot fromRoot, std::string_view from, RegRoot toRoot, std::string_view to) override;
    RegStatus subkeyNames(RegRoot root, std::string_view path, std::vector<std::string>& names) override;
    RegStatus values(RegRoot root, std::string_view path, std::vector<NamedValue>& values) override;
    RegStatus walkTree(RegRoot root, std::string_view path, const RegTreeVisitor& visit) override;
    RegStatus readValue(RegRoot root, std::string_view path, std::string_view name, RegValue& value) override;
    RegStatus writeValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value) override;
    RegStatus deleteValue(RegRoot root, std::string_view path, std::string_view name) override;
    RegStatus transaction(const std::function<RegStatus()>& body) override;
    RegStatus readTogether(const std::function<RegStatus()>& body) override;

private:
    std::unique_ptr<Database> m_db;
    std::string m_currentUserHive;

    // Empty only for HKEY_CURRENT_USER when its hive does not exist and `create` is false.
    std::optional<std::int64_t> rootId(RegRoot root, bool create);
    std::optional<std::int64_t> findKey(RegRoot root, std::string_view path);
    std::optional<std::int64_t> findOrCreateKey(RegRoot root, std::string_view path);
    // One transaction around each call: a write locks the database for its whole body (BEGIN
    // IMMEDIATE); a read sees one snapshot and takes the file locks once instead of per statement.
    RegStatus write(const std::function<RegStatus()>& body);
    RegStatus read(const std::function<RegStatus()>& body);
    // Runs `body` between `begin` and COMMIT, or ROLLBACK when it fails or throws; inside an open
    // transaction it just runs.
    RegStatus inTransaction(const char* begin, const std::function<RegStatus()>& body);
};

namespace {

// Runs a registry operation, turning any database error into Failed.
template <typename Body> RegStatus guarded(Body&& body)
{
    // Stands outside the transaction in each caller, so the ROLLBACK has been tried by the time
    // the exception is caught here.
    try {
        return body();
    } catch (const std::exception& e) {
        log::warning(e.what());
        return RegStatus::Failed;
    }
}

} // namespace

std::optional<std::int64_t> SqliteStore::rootId(RegRoot root, bool create)
{
    switch (root) {
    case RegRoot::LocalMachine:
        return kLocalMachineId;
    case RegRoot::Users:
        return kUsersId;
    case RegRoot::CurrentUser:
        // HKEY_CURRENT_USER has no row of its own: it is the subkey of HKEY_USERS named by the
        // hive. The hive is passed as one name and is not split at backslashes.
        return m_db->walk(kUsersId, {m_currentUserHive}, create);
    }
    return std::nullopt;
}

// Throws on a malformed path so that callers report Failed rather than NotFound.
std::optional<std::int64_t> SqliteStore::findKey(RegRoot root, std::string_view path)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        throw Error("Registry: invalid key path");
    // A current user whose hive has not been created yet gives nullopt, so reads report NotFound
    // and do not create it.
    std::optional<std::int64_t> start = rootId(root, false);
    return start ? m_db->walk(*start, parts, false) : std::nullopt;
}

std::optional<std::int64_t> SqliteStore::findOrCreateKey(RegRoot root, std::string_view path)
{
    // Checks the whole path before the first key is made. It also covers the malformed paths,
    // which is why the result of splitPath below is not looked at.
    if (std::string fault = keyPathFault(path); !fault.empty())
        throw Error("Registry: " + fault);
    std::vector<std::string_view> parts;
    splitPath(path, parts);
    // With `create` set both calls return an id or throw, so the root can be dereferenced. For
    // HKEY_CURRENT_USER this also creates a missing hive.
    return m_db->walk(*rootId(root, true), parts, true);
}

RegStatus SqliteStore::inTransaction(const char* begin, const std::function<RegStatus()>& body)
{
    // A nested call neither commits nor rolls back. When it fails, the outer body must return a
    // failure itself, or its commit keeps whatever was written before.
    if (m_db->depth > 0)
        return body();
    if (!m_db->run(begin))
        return RegStatus::Failed;
    ++m_db->depth;
    RegStatus status = RegStatus::Failed;
    try {
        status = body();
    } catch (...) {
        // The depth is lowered before ROLLBACK, so that the next call opens a transaction of its
        // own even if the rollback fails.
        --m_db->depth;
        m_db->run("ROLLBACK");
        throw;
    }
    --m_db->depth;
    // Only Ok commits; any other status, NotFound included, rolls back and is handed on unchanged.
    // A COMMIT that fails, for instance because the database is busy, is rolled back too and
    // reported as Failed.
    if (status == RegStatus::Ok && m_db->run("COMMIT"))
        return RegStatus::Ok;
    m_db->run("ROLLBACK");
    return status == RegStatus::Ok ? RegStatus::Failed : status;
}

RegStatus SqliteStore::write(const std::function<RegStatus()>& body)
{
    return inTransaction("BEGIN IMMEDIATE", body);
}

RegStatus SqliteStore::read(const std::function<RegStatus()>& body)
{
    return inTransaction("BEGIN", body);
}

// Not wrapped in guarded(), unlike the single calls: an exception thrown by `body` itself goes on
// to the caller after the rollback. Registry calls within `body` join this transaction.
RegStatus SqliteStore::transaction(const std::function<RegStatus()>& body)
{
    return write(body);
}

RegStatus SqliteStore::readTogether(const std::function<RegStatus()>& body)
{
    return read(body);
}

bool SqliteStore::keyExists(RegRoot root, std::string_view path)
{
    // False also stands for a malformed path or a database error, since every status but Ok gives
    // false.
    return guarded([&] { return read([&] { return findKey(root, path) ? RegStatus::Ok : RegStatus::NotFound; }); }) ==
           RegStatus::Ok;
}

RegStatus SqliteStore::createKey(RegRoot root, std::string_view path)
{
    // A key that exists already is Ok as well: the walk then only passes over it.
    return guarded([&] { return write([&] { return findOrCreateKey(root, path), RegStatus::Ok; }); });
}

RegStatus SqliteStore::deleteKey(RegRoot root, std::string_view path)
{
    return guarded([&] {
        return write([&] {
            std::optional<std::int64_t> key = findKey(root, path);
            if (!key)
                return RegStatus::NotFound;
            // An empty path names the root itself, which must stay; for HKEY_CURRENT_USER that is
            // the hive's key, caught by the comparison with rootId.
            if (*key == kLocalMachineId || *key == kUsersId || key == rootId(root, false))
                return RegStatus::Failed;
            m_db->removeTree(*key);
            return RegStatus::Ok;
        });
    });
}

RegStatus SqliteStore::copyKey(RegRoot fromRoot, std::string_view from, RegRoot toRoot, std::string_view to)
{
    return guarded([&] {
        return write([&] {
            std::optional<std::int64_t> source = findKey(fromRoot, from);
            if (!source)
                return RegStatus::NotFound;
            std::vector<std::string_view> parts;
            // The deepest copied key lies at the target's depth plus the source's height: a target
            // 3 levels deep and a source with 2 levels below it need 5. This is tested before
            // anything is created.
            if (!splitPath(to, parts) || parts.size() + m_db->height(*source) > reglimit::kKeyDepth)
                return RegStatus::Failed;
            std::optional<std::int64_t> target = findOrCreateKey(toRoot, to);
            // Refuses a copy onto the source or into its own subtree. The target's row is needed
            // for the test, so it may just have been created; returning Failed makes the
            // transaction opened by this call drop it again.
            if (m_db->isAtOrBelow(*target, *source))
                return RegStatus::Failed;
            m_db->copyTree(*source, *target);
            return RegStatus::Ok;
        });
    });
}

RegStatus SqliteStore::subkeyNames(RegRoot root, std::string_view path, std::vector<std::string>& names)
{
    return guarded([&] {
        return read([&] {
            std::optional<std::int64_t> key = findKey(root, path);
            if (!key)
                return RegStatus::NotFound;
            // Cleared only once the key is found, so NotFound leaves the caller's list as it was.
            names.clear();
            for (auto& [id, name] : m_db->children(*key))
                names.push_back(std::move(name));
            return RegStatus::Ok;
        });
    });
}

RegStatus SqliteStore::values(RegRoot root, std::string_view path, std::vector<NamedValue>& result)
{
    return guarded([&] {
        return read([&] {
            std::optional<std::int64_t> key = findKey(root, path);
            if (!key)
                return RegStatus::NotFound;
            result = m_db->values(*key);
            return RegStatus::Ok;
        });
    });
}

RegStatus SqliteStore::walkTree(RegRoot root, std::string_view path, const RegTreeVisitor& visit)
{
    // Depth first without recursion: each level keeps its subkeys and the next one to visit, and
    // the relative path grows and shrinks by one name at a time.
    struct Level {
        std::vector<std::pair<std::int64_t, std::string>> subkeys;
        std::size_t next = 0;
        std::size_t pathLength = 0; // of the relative path at this level
    };
    return guarded([&] {
        return read([&] {
            std::optional<std::int64_t> start = findKey(root, path);
            if (!start)
                return RegStatus::NotFound;
            std::string relative;
            // The starting key is visited first, with an empty relative path. A parent comes
            // before its subkeys: for A with subkey X, and B beside A, the visits are "", "A",
            // "A\X", "B".
            visit(relative, m_db->values(*start));
            std::vector<Level> levels;
            levels.push_back({m_db->children(*start), 0, 0});
            while (!levels.empty()) {
                Level& level = levels.back();
                if (level.next == level.subkeys.size()) {
                    levels.pop_back();
                    continue;
                }
                const auto& [id, name] = level.subkeys[level.next++];
                const std::int64_t key = id;
                // Cuts the path back to this level's key. After "A\X" the top level has length 0,
                // so the path becomes empty and then "B", without a leading backslash.
                relative.resize(level.pathLength);
                if (!relative.empty())
                    relative += '\\';
                relative += name;
                visit(relative, m_db->values(key));
                // `level` is not used past here: the push may move it.
                levels.push_back({m_db->children(key), 0, relative.size()});
            }
            return RegStatus::Ok;
        });
    });
}

RegStatus SqliteStore::readValue(RegRoot root, std::string_view path, std::string_view name, RegValue& value)
{
    return guarded([&] {
        return read([&] {
            std::optional<std::int64_t> key = findKey(root, path);
            // A missing key and a missing value both end as NotFound, with the caller's `value`
            // untouched.
            std::optional<RegValue> found = key ? m_db->value(*key, name) : std::nullopt;
            if (!found)
                return RegStatus::NotFound;
            value = std::move(*found);
            return RegStatus::Ok;
        });
    });
}

RegStatus SqliteStore::writeValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value)
{
    return guarded([&] {
        return write([&] {
            // Thrown, not returned, so that guarded() logs the reason before it reports Failed.
            if (std::string fault = valueNameFault(name); !fault.empty())
                throw Error("Registry: " + fault);
            // The key must exist already; writing a value does not create it, unlike createKey.
            std::optional<std::int64_t> key = findKey(root, path);
            if (!key)
                return RegStatus::NotFound;
            m_db->setValue(*key, name, value);
            return RegStatus::Ok;
        });
    });
}

RegStatus SqliteStore::deleteValue(RegRoot root, std::string_view path, std::string_view name)
{
    return guarded([&] {
        return write([&] {
            std::optional<std::int64_t> key = findKey(root, path);
            return key && m_db->removeValue(*key, name) ? RegStatus::Ok : RegStatus::NotFound;
        });
    });
}

namespace {

// An empty hive name means the ".DEFAULT" user. Both constructors go through here, so
// m_currentUserHive is not empty.
std::string hiveOrDefault(std::string hive)
{
    return hive.empty() ? ".DEFAULT" : hive;
}

} // namespace

Registry::Registry(const std::filesystem::path& file, std::string currentUserHive,
                   std::chrono::milliseconds busyTimeout)
    : m_currentUserHive(hiveOrDefault(std::move(currentUserHive)))
{
    // Passes the member, not the parameter, whose content has been moved away and which lacks the
    // default.
    m_store = std::make_unique<SqliteStore>(file, m_currentUserHive, busyTimeout);
}

// Takes over a ready-made store. The hive name is kept in this object only; the store is not told
// of it here.
Registry::Registry(std::unique_ptr<RegistryStore> store, std::string currentUserHive)
    : m_store(std::move(store)), m_currentUserHive(hiveOrDefault(std::move(currentUserHive)))
{
}

// Defined in this file because deleting the store through unique_ptr needs the complete
// RegistryStore type.
Registry::~Registry() = default;

bool Registry::keyExists(RegRoot root, std::string_view path)
{
    return m_store->keyExists(root, path);
}

RegStatus Registry::createKey(RegRoot root, std::string_view path)
{
    return m_store->createKey(root, path);
}

RegStatus Registry::deleteKey(RegRoot root, std::string_view path)
{
    return m_store->deleteKey(root, path);
}

RegStatus Registry::copyKey(RegRoot fromRoot, std::string_view from, RegRoot toRoot, std::string_view to)
{
    return m_store->copyKey(fromRoot, from, toRoot, to);
}

RegStatus Registry::subkeyNames(RegRoot root, std::string_view path, std::vector<std::string>& names)
{
    return m_store->subkeyNames(root, path, names);
}

RegStatus Registry::values(RegRoot root, std::string_view path, std::vector<NamedValue>& values)
{
    return m_store->values(root, path, values);
}

RegStatus Registry::walkTree(RegRoot root, std::string_view path, const RegTreeVisitor& visit)
{
    return m_store->walkTree(root, path, visit);
}

RegStatus Registry::readValue(RegRoot root, std::string_view path, std::string_view name, RegValue& value)
{
    return m_store->readValue(root, path, name, value);
}

RegStatus Registry::writeValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value)
{
    return m_store->writeValue(root, path, name, value);
}

RegStatus Registry::deleteValue(RegRoot root, std::string_view path, std::string_view name)
{
    return m_store->deleteValue(root, path, name);
}

RegStatus Registry::transaction(const std::function<RegStatus()>& body)
{
    return m_store->transaction(body);
}

RegStatus Registry::readTogether(const std::function<RegStatus()>& body)
{
    return m_store->readTogether(body);
}

// Reads the values with their data and keeps the names, in the order values() gives. On any
// failure `names` is left alone.
RegStatus Registry::valueNames(RegRoot root, std::string_view path, std::vector<std::string>& names)
{
    std::vector<NamedValue> all;
    RegStatus status = values(root, path, all);
    if (status == RegStatus::Ok) {
        names.clear();
        for (auto& [name, value] : all)
            names.push_back(std::move(name));
    }
    return status;
}

RegStatus Registry::valueCount(RegRoot root, std::string_view path, std::size_t& count)
{
    std::vector<NamedValue> all;
    RegStatus status = values(root, path, all);
    // `count` is set only on Ok; an existing key without values gives 0.
    if (status == RegStatus::Ok)
        count = all.size();
    return status;
}

// Splits a full key name at its first backslash into root and path: "hklm\Software\X" gives
// LocalMachine and "Software\X". The root may be long or short and in any case. An unknown root
// returns false with `root` and `path` unchanged; the path itself is not checked here.
bool parseKeyName(std::string_view fullName, RegRoot& root, std::string& path)
{
    std::size_t slash = fullName.find('\\');
    std::string head = cp1252::toUpper(fullName.substr(0, slash));
    // Without a backslash the whole name is the root and the path stays empty.
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : fullName.substr(slash + 1);
    std::string prefix;
    if (head == "HKEY_LOCAL_MACHINE" || head == "HKLM") {
        root = RegRoot::LocalMachine;
    } else if (head == "HKEY_USERS" || head == "HKU") {
        root = RegRoot::Users;
    } else if (head == "HKEY_CURRENT_USER" || head == "HKCU") {
        root = RegRoot::CurrentUser;
    } else if (head == "HKEY_CLASSES_ROOT" || head == "HKCR") {
        // HKEY_CLASSES_ROOT is no root of its own but a view of a key in HKEY_LOCAL_MACHINE, so
        // rootName never gives its name back.
        root = RegRoot::LocalMachine;
        prefix = "Software\\Classes";
    } else {
        return false;
    }
    // The joining backslash is added only between two non-empty halves: "HKCR\.txt" becomes
    // "Software\Classes\.txt", and "HKCR" alone "Software\Classes".
    path = prefix.empty() || rest.empty() ? prefix + std::string(rest) : prefix + "\\" + std::string(rest);
    return true;
}

// Gives the long form, which parseKeyName accepts again. The empty string is left for a value
// outside the enumeration.
std::string rootName(RegRoot root)
{
    switch (root) {
    case RegRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegRoot::Users:
        return "HKEY_USERS";
    case RegRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    }
    return {};
}

} // namespace vx
