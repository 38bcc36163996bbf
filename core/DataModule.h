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

    // Appends a copy of the record (index -1) or replaces the record at the index, and rewrites
    // the file from Users (a missing file is created with the administrator alone, or left missing
    // by a program that does not create it). Throws vx::Error, and changes neither Users nor the
    // file, for an index out of range, a text holding BEL, CR or LF, a table that was not loaded
    // completely, or a failed write.
    void StoreUser(const TUserRecord& record, int index);

    // Removes the record at the index (later ones move up) and rewrites the file as StoreUser
    // does; throws as StoreUser does.
    void DeleteUser(int index);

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
    // Writes Users to the file, or handles a missing file as the program does.
    void persist();
    void writeLines(std::vector<std::string> lines);
};

} // namespace vx
