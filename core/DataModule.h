// What the data modules of all four programs carry: the text cipher and the user database, the
// table of accounts (`Users`) held in memory and VXPWD.DB rewritten whole from it. TVXData and
// TVXDataMain are this, each with the operations its programs use.
#pragma once

#include "core/Program.h"
#include "core/SystemSettings.h"
#include "core/TextCipher.h"
#include "core/UserFile.h"
#include "core/UserRecord.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Shows an error that no caller handles: the program's standard error box.
using ErrorReporter = std::function<void(const std::exception&)>;

struct DataModuleContext {
    SystemSettings settings;
    std::shared_ptr<UserFile> userFile; // where VXPWD.DB lies
    ErrorReporter showError;            // logs the error when empty
    Registry* registry = nullptr;       // the machine's registry, for the registry helpers
};

// Where a load of VXPWD.DB stopped: the line (from 1) and, for a record that does not read, the
// field; an empty field means the line is not Base64.
struct UserFileFault {
    std::size_t line = 0;
    std::string field;
};

class DataModule : public TextCipher {
public:
    const ProgramVariant& Program() const { return m_program; }
    const SystemSettings& Settings() const { return m_settings; }
    const std::vector<TUserRecord>& Users() const { return m_users; }

    // Reads VXPWD.DB into Users. A missing file is created with the administrator alone (when
    // the program creates it) and Users stays as it was. Throws vx::Error when the file cannot be
    // read, "Base64: Incorrect string format" for a line that is not Base64 (Users unchanged), or
    // the conversion error for a record that does not read (Users then holds the records before
    // it); `fault` says where. After a failed load the table refuses to be written until a load
    // succeeds.
    void LoadUsers();
    void LoadUsers(UserFileFault& fault);

    // Writes a VXPWD.DB that holds only the administrator, replacing any file. Users is not
    // changed. Throws vx::Error naming the file when it cannot be written; the old file stays.
    void CreateDefaultUsers();
    // CreateDefaultUsers when no file is there at the moment the file's lock is held, so that a
    // file another process has just made is never replaced; true when it made the file.
    bool createMissingUserFile();

    // Several programs change one VXPWD.DB side by side. Each change below therefore holds the
    // file's host-wide lock, reads the file again under it, applies its one change to what it
    // read (the account that Users holds at the index is found there by its name), rewrites the
    // file, and then Users holds what was written: no change of another process is lost.

    // Appends a copy of the record (index -1) or replaces the account at the index. A file that
    // has vanished is made again with the administrator and this account (a program that does
    // not create the file writes nothing and changes only Users). Throws vx::Error, and changes
    // neither Users nor the file, for an index out of range, a text holding BEL, CR or LF, a table
    // that was not loaded completely, a file that does not read, an account that another program
    // has deleted meanwhile, or a failed write.
    void StoreUser(const TUserRecord& record, int index);

    // Appends a new account as StoreUser with index -1 does, with what a new account gets from the
    // file as read under the lock: its Id is the number of accounts held before it plus one, and
    // its name must not be taken (without regard to case). Two programs adding at the same time
    // thus count each other's account. Throws as StoreUser does, and for a taken name.
    void AddUser(const TUserRecord& record);

    // Removes the account at the index (later ones move up) as StoreUser changes one; an account
    // that another program has deleted meanwhile stays deleted. Throws as StoreUser does.
    void DeleteUser(int index);

    // Whether VXPWD.DB may be rewritten now: the last load read it completely and the file (or,
    // when it is missing, its folder) takes a write. Looks only; changes nothing.
    bool userFileWritable() const { return !m_incomplete && m_userFile->writable(); }

    // The index of the last record whose name equals `name` without regard to case, with a copy
    // in `record`; -1 with `record` unchanged when there is none.
    int FindUser(std::string_view name, TUserRecord& record) const;

    // Append to `list`: every name; every name but the first "VXAdmin" (any case); every record
    // as a listing line without its password.
    void ListUserNames(std::vector<std::string>& list) const;
    void ListUserNamesExceptAdmin(std::vector<std::string>& list) const;
    void ListUserTable(std::vector<std::string>& list) const;

    // The registry helpers, creating a missing key or not as the program does. False on any
    // error, and always without a registry.
    bool ReadRegValue(RegRoot root, std::string_view key, std::string_view name, RegData& value);
    bool WriteRegValue(RegRoot root, std::string_view key, std::string_view name, const RegData& value);

protected:
    Registry* registry() const { return m_registry; }

    // Loads the users when the program does so at creation; an error is shown, not thrown, and
    // the data module exists all the same.
    DataModule(ProgramKind program, DataModuleContext context);

private:
    const ProgramVariant& m_program;
    SystemSettings m_settings;
    std::shared_ptr<UserFile> m_userFile;
    ErrorReporter m_showError;
    Registry* m_registry;
    std::vector<TUserRecord> m_users;
    bool m_incomplete = false; // the last load of an existing file failed

    void requireWritableTable() const;
    void requireIndex(int index) const;
    // Reads the records of the file's bytes into `users` (over what it holds); on an error `users`
    // holds the records before the damaged line and `fault` says where.
    void readRecords(const std::string& bytes, std::vector<TUserRecord>& users, UserFileFault& fault);
    // The change protocol above: `change` edits the accounts read under the lock (the
    // administrator alone when the file has vanished, `vanished` then true).
    void changeUnderLock(const std::function<void(std::vector<TUserRecord>& users, bool vanished)>& change);
    // Where the account held at `index` of Users is in `users`: the same place when it holds the
    // same name, else the last account of that name; -1 when there is none.
    int placeOf(int index, const std::vector<TUserRecord>& users) const;
    TUserRecord defaultAdministrator() const;
    void writeRecords(const std::vector<TUserRecord>& users);
};

} // namespace vx
