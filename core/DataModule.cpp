// The user database on VXPWD.DB: whole-file reads and rewrites, lookups and listings.
#include "core/DataModule.h"

#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <utility>

namespace vx {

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
            CreateDefaultUsers();
        return;
    }
    // Until this load succeeds, writing Users back could drop accounts that the file holds.
    m_incomplete = true;
    const std::string bytes = m_userFile->read();
    PlainLines lines;
    std::size_t failedLine = 0;
    try {
        DecryptLines(splitFileLines(bytes), lines, &failedLine);
    } catch (const Error&) {
        fault = {failedLine + 1, {}};
        throw;
    }

    // The records of the last load are read over rather than made anew: their strings already
    // have the room. A load that stops keeps the records before the damaged line.
    m_users.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            readUserRecordLine(lines[i], m_users[i], &fault.field);
        } catch (const Error&) {
            m_users.resize(i);
            fault.line = i + 1;
            throw;
        }
    }
    m_incomplete = false;
}

void DataModule::CreateDefaultUsers()
{
    TUserRecord admin;
    admin.Id = 0;
    admin.Name = kAdministratorName;
    admin.Password = m_settings.InitialAdminPassword;
    admin.SecureAtLogon = 0;
    writeLines({userRecordLine(fittedRecord(std::move(admin)))});
}

void DataModule::StoreUser(const TUserRecord& record, int index)
{
    if (index != -1)
        requireIndex(index);
    requireStorable(record);
    requireWritableTable();

    TUserRecord copy = fittedRecord(record);
    if (index == -1) {
        m_users.push_back(std::move(copy));
        try {
            persist();
        } catch (...) {
            m_users.pop_back();
            throw;
        }
        return;
    }
    std::swap(m_users[static_cast<std::size_t>(index)], copy);
    try {
        persist();
    } catch (...) {
        std::swap(m_users[static_cast<std::size_t>(index)], copy);
        throw;
    }
}

void DataModule::DeleteUser(int index)
{
    requireIndex(index);
    requireWritableTable();
    const auto at = m_users.begin() + index;
    TUserRecord removed = std::move(*at);
    m_users.erase(at);
    try {
        persist();
    } catch (...) {
        m_users.insert(m_users.begin() + index, std::move(removed));
        throw;
    }
}

int DataModule::FindUser(std::string_view name, TUserRecord& record) const
{
    const std::string wanted = cp1252::toUpper(name);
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
    if (index < 0 || static_cast<std::size_t>(index) >= m_users.size())
        throw Error("List index out of bounds (" + std::to_string(index) + ")");
}

void DataModule::requireWritableTable() const
{
    if (m_incomplete)
        throw Error("VXPWD.DB could not be read completely, so the user table is not written back (no account "
                    "is to be lost); mend or remove the file and load it again");
}

void DataModule::persist()
{
    if (!m_userFile->exists()) {
        if (m_program.createsMissingUserFile)
            CreateDefaultUsers();
        return;
    }
    std::vector<std::string> lines;
    lines.reserve(m_users.size());
    for (const TUserRecord& user : m_users)
        lines.push_back(userRecordLine(user));
    writeLines(std::move(lines));
}

void DataModule::writeLines(std::vector<std::string> lines)
{
    EncryptLines(lines);
    m_userFile->replace(joinFileLines(lines));
}

bool DataModule::ReadRegValue(RegRoot root, std::string_view key, std::string_view name, RegData& value)
{
    return m_registry && vx::ReadRegValue(*m_registry, m_program.registryKeys, root, key, name, value);
}

bool DataModule::WriteRegValue(RegRoot root, std::string_view key, std::string_view name, const RegData& value)
{
    return m_registry && vx::WriteRegValue(*m_registry, m_program.registryKeys, root, key, name, value);
}

} // namespace vx
