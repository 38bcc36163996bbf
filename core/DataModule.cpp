// The user database on VXPWD.DB: whole-file reads and rewrites, lookups and listings.
#include "core/DataModule.h"

#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <utility>

namespace vx {

// Keeps the accounts in memory and stores them in an encrypted file that is read and rewritten
// whole. Loading splits the bytes into lines, decrypts them and parses each into a record; writing
// goes the opposite way. StoreUser, AddUser and DeleteUser hand their edit as a function to
// changeUnderLock, which holds the file's lock around reading, editing and writing; lookups and
// listings use the records in memory alone. A failed load sets a flag that blocks those three
// edits. The base class is built first, so the line key is read before the settings are moved
// away.
DataModule::DataModule(ProgramKind program, DataModuleContext context)
    : TextCipher(context.settings.LineKey, programVariant(program).forgivingDecryptText),
      m_program(programVariant(program)), m_settings(std::move(context.settings)),
      m_userFile(std::move(context.userFile)), m_showError(std::move(context.showError)), m_registry(context.registry)
{
    if (!m_program.loadsUsersAtCreation)
        return;
    try {
        LoadUsers();
    } catch (const std::exception& e) {
        // The exception ends here, so construction completes; m_incomplete stays set if an
        // existing file failed to load, and edits are then refused.
        if (m_showError)
            m_showError(e);
        else
            log::error(e.what());
    }
}

void DataModule::LoadUsers()
{
    UserFileFault ignored;
    LoadUsers(ignored);
}

void DataModule::LoadUsers(UserFileFault& fault)
{
    if (!m_userFile->exists()) {
        if (m_program.createsMissingUserFile)
            createMissingUserFile();
        return;
    }
    // Until this load succeeds, writing Users back could drop accounts that the file holds.
    m_incomplete = true;
    // The records of the last load are read over rather than made anew: their strings already
    // have the room. A load that stops keeps the records before the damaged line.
    readRecords(m_userFile->read(), m_users, fault);
    // Reached only when readRecords returns normally; an exception leaves the flag set.
    m_incomplete = false;
}

void DataModule::readRecords(const std::string& bytes, std::vector<TUserRecord>& users, UserFileFault& fault)
{
    PlainLines lines;
    std::size_t failedLine = 0;
    try {
        // All lines are decrypted before users is touched, so a line that fails here leaves the
        // old records whole.
        DecryptLines(splitFileLines(bytes), lines, &failedLine);
    } catch (const Error&) {
        // failedLine counts from 0, the reported line from 1.
        fault = {failedLine + 1, {}};
        throw;
    }
    users.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            readUserRecordLine(lines[i], users[i], &fault.field);
        } catch (const Error&) {
            users.resize(i);
            fault.line = i + 1;
            throw;
        }
    }
}

TUserRecord DataModule::defaultAdministrator() const
{
    TUserRecord admin;
    admin.Id = 0;
    admin.Name = kAdministratorName;
    admin.Password = m_settings.InitialAdminPassword;
    admin.SecureAtLogon = 0;
    return fittedRecord(std::move(admin));
}

void DataModule::CreateDefaultUsers()
{
    const ExclusiveFileLock lock = m_userFile->lockChanges();
    writeRecords({defaultAdministrator()});
}

bool DataModule::createMissingUserFile()
{
    const ExclusiveFileLock lock = m_userFile->lockChanges();
    // LoadUsers looked for the file without the lock, so another process may have made it since;
    // only this second look, under the lock, decides.
    if (m_userFile->exists())
        return false;
    writeRecords({defaultAdministrator()});
    return true;
}

void DataModule::changeUnderLock(const std::function<void(std::vector<TUserRecord>& users, bool vanished)>& change)
{
    const ExclusiveFileLock lock = m_userFile->lockChanges();
    // The edit works on a local copy. If reading, the edit or the write throws, m_users is still
    // the old table.
    std::vector<TUserRecord> users;
    const bool vanished = !m_userFile->exists();
    if (vanished && !m_program.createsMissingUserFile) {
        // Nothing is written; the change is the program's own, in Users.
        users = m_users;
        change(users, vanished);
        m_users = std::move(users);
        return;
    }
    if (vanished) {
        // The new file starts from the administrator, not from m_users, so the other accounts in
        // memory are not written back.
        users.push_back(defaultAdministrator());
    } else {
        UserFileFault ignored;
        readRecords(m_userFile->read(), users, ignored);
    }
    // m_users must still be the old table here, because the edits look up the account's name in it
    // through placeOf.
    change(users, vanished);
    writeRecords(users);
    m_users = std::move(users);
}

int DataModule::placeOf(int index, const std::vector<TUserRecord>& users) const
{
    const std::string& name = m_users[static_cast<std::size_t>(index)].Name;
    // The same position is tried first, so that among accounts of equal name the one at the index
    // is taken.
    if (static_cast<std::size_t>(index) < users.size() &&
        cp1252::equalsIgnoreCase(users[static_cast<std::size_t>(index)].Name, name))
        return index;
    const std::string wanted = cp1252::toUpper(name);
    // Searches from the end, as FindUser does. If Users holds A, B, C and another program has
    // deleted B, index 2 is past the end of the file's two records and C is found at 1. Testing i
    // before lowering it also ends the loop for an empty table.
    for (std::size_t i = users.size(); i-- > 0;)
        if (cp1252::toUpper(users[i].Name) == wanted)
            return static_cast<int>(i);
    return -1;
}

void DataModule::StoreUser(const TUserRecord& record, int index)
{
    // -1 means append and would fail requireIndex, so it is let through first.
    if (index != -1)
        requireIndex(index);
    requireStorable(record);
    requireWritableTable();

    changeUnderLock([&](std::vector<TUserRecord>& users, bool vanished) {
        // The account is found by the name Users holds, not by the one in record, so a rename
        // still reaches the right account.
        const int place = index == -1 ? -1 : placeOf(index, users);
        if (place >= 0) {
            users[static_cast<std::size_t>(place)] = fittedRecord(record);
            return;
        }
        // After a vanished file the table holds just the administrator; an account not found there
        // is appended instead of being reported as deleted.
        if (index != -1 && !vanished)
            throw Error("The account " + m_users[static_cast<std::size_t>(index)].Name +
                        " is no longer in VXPWD.DB: another program has deleted it");
        users.push_back(fittedRecord(record));
    });
}

void DataModule::AddUser(const TUserRecord& record)
{
    requireStorable(record);
    requireWritableTable();
    changeUnderLock([&](std::vector<TUserRecord>& users, bool) {
        const std::string wanted = cp1252::toUpper(record.Name);
        // An exception thrown here leaves changeUnderLock before its write, so neither the file
        // nor Users changes.
        for (const TUserRecord& user : users)
            if (cp1252::toUpper(user.Name) == wanted)
                throw Error("An account " + user.Name + " exists already");
        TUserRecord added = fittedRecord(record);
        // Counted before the append: with three accounts in the file, the new one gets Id 4.
        added.Id = static_cast<std::uint32_t>(users.size() + 1);
        users.push_back(std::move(added));
    });
}

void DataModule::DeleteUser(int index)
{
    requireIndex(index);
    requireWritableTable();
    changeUnderLock([&](std::vector<TUserRecord>& users, bool) {
        // If the account is already gone, nothing is erased, but the table is still rewritten and
        // Users takes over the file's current accounts.
        if (const int place = placeOf(index, users); place >= 0)
            users.erase(users.begin() + place);
    });
}

int DataModule::FindUser(std::string_view name, TUserRecord& record) const
{
    const std::string wanted = cp1252::toUpper(name);
    // Backwards, so that the last of several equal names wins; record is written only on a match.
    for (std::size_t i = m_users.size(); i-- > 0;) {
        if (cp1252::toUpper(m_users[i].Name) == wanted) {
            record = m_users[i];
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DataModule::ListUserNames(std::vector<std::string>& list) const
{
    for (const TUserRecord& user : m_users)
        list.push_back(user.Name);
}

void DataModule::ListUserNamesExceptAdmin(std::vector<std::string>& list) const
{
    ListUserNames(list);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (cp1252::equalsIgnoreCase(*it, kAdministratorName)) {
            // Erasing invalidates the iterator, so the function returns at once and later entries
            // of that name stay.
            list.erase(it);
            return;
        }
    }
}

void DataModule::ListUserTable(std::vector<std::string>& list) const
{
    for (const TUserRecord& user : m_users)
        list.push_back(userTableLine(user));
}

void DataModule::requireIndex(int index) const
{
    // The bounds are those of Users in memory; the file's own table may be shorter, which placeOf
    // deals with.
    if (index < 0 || static_cast<std::size_t>(index) >= m_users.size())
        throw Error("List index out of bounds (" + std::to_string(index) + ")");
}

void DataModule::requireWritableTable() const
{
    if (m_incomplete)
        throw Error("VXPWD.DB could not be read completely, so the user table is not written back (no account "
                    "is to be lost); mend or remove the file and load it again");
}

void DataModule::writeRecords(const std::vector<TUserRecord>& users)
{
    // Takes no lock itself: each caller already holds it. All lines are built and encrypted before
    // the file is replaced, so a failure on the way leaves the old file as it was.
    std::vector<std::string> lines;
    lines.reserve(users.size());
    for (const TUserRecord& user : users)
        lines.push_back(userRecordLine(user));
    EncryptLines(lines);
    m_userFile->replace(joinFileLines(lines));
}

bool DataModule::ReadRegValue(RegRoot root, std::string_view key, std::string_view name, RegData& value)
{
    // Without a registry the && stops at false before the pointer is followed. The vx:: prefix
    // selects the free function, which this member's name would otherwise hide.
    return m_registry && vx::ReadRegValue(*m_registry, m_program.registryKeys, root, key, name, value);
}

bool DataModule::WriteRegValue(RegRoot root, std::string_view key, std::string_view name, const RegData& value)
{
    return m_registry && vx::WriteRegValue(*m_registry, m_program.registryKeys, root, key, name, value);
}

} // namespace vx
