// varnex db [--file PATH] create | list | add NAME | passwd NAME | delete NAME | check NAME |
//                         secure NAME on|off
// The user database VXPWD.DB of the machine (in its program folder) or of a host file, through
// the same data module the programs use. Passwords come from standard input, one line, or from
// a prompt without echo when standard input is a terminal; they are never printed.
#include "tools/varnex/CommandContext.h"
#include "tools/varnex/PasswordInput.h"

#include "core/AccountDeletion.h"
#include "core/Daten.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace vx::cli {
namespace {

struct DbOptions {
    std::string file;
    CLI::Option* fileOption = nullptr;
    bool fileGiven() const { return fileOption->count() > 0; }
};

struct AccountOptions {
    std::string name;
    std::string state; // secure: on | off
    bool force = false;
};

// The command line's data module behaves as VXSetup's: it loads only when asked and never makes a
// missing file on its own, so that a look at the database changes nothing.
struct Database {
    std::shared_ptr<UserFile> file;
    std::unique_ptr<TVXData> data;
};

Database openDatabase(CommandContext& context, const DbOptions& options)
{
    Database db;
    if (options.fileGiven()) {
        db.file = std::make_shared<HostUserFile>(options.file);
    } else {
        Machine& machine = context.existingMachine();
        if (machineProgramFolders(machine).productDir.empty())
            throw Error("the machine has no program folder (the product setting \"Dir\" is not set); use --file PATH");
        db.file = std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                    [&machine] { return machineProgramFolders(machine); });
    }
    db.data = std::make_unique<TVXData>(ProgramKind::Setup, DataModuleContext{context.settings(), db.file, {}});
    return db;
}

std::string fileName(const Database& db)
{
    return cp1252::toUtf8(db.file->name());
}

// Loads every account; a damaged file is named with its line and field and stays as it is.
void load(Database& db)
{
    if (!db.file->exists())
        throw Error("no user database at " + fileName(db) + " (make one with: varnex db create)");
    UserFileFault fault;
    try {
        db.data->LoadUsers(fault);
    } catch (const Error& e) {
        if (fault.line == 0) // the file could not be read at all
            throw;
        std::string where = fileName(db) + ", line " + std::to_string(fault.line);
        if (!fault.field.empty())
            where += ", field " + fault.field;
        throw Error(where + ": " + e.what() + " (the file is left as it is)");
    }
}

// Stores a record as the programs do. The command line's data module writes nothing into a file
// that has vanished meanwhile, so that is told rather than reported as done.
void store(Database& db, const TUserRecord& record, int index)
{
    db.data->StoreUser(record, index);
    if (!db.file->exists())
        throw Error(fileName(db) + " was removed meanwhile; nothing was written");
}

// A name or password as the record can hold it.
std::string accountText(const std::string& utf8, const char* what)
{
    const std::string text = machineText(utf8);
    if (!isStorableText(text))
        throw Error(std::string("the ") + what + " must not contain BEL, CR or LF: the user record cannot hold them");
    if (text.size() > kNameChars)
        throw Error(std::string("the ") + what + " has more than 20 characters");
    return text;
}

// A password as the record can hold it: one line of standard input, or typed twice at a terminal.
std::string readPassword(const std::string& name, bool confirm)
{
    const TypedPassword typed = readTypedPassword(name, confirm);
    if (typed.password != typed.confirmation)
        throw Error("the two passwords differ");
    return accountText(typed.password, "password");
}

int findAccount(const Database& db, const std::string& name, TUserRecord& record)
{
    const int index = db.data->FindUser(accountText(name, "name"), record);
    if (index < 0)
        throw Error("no account " + name + " in " + fileName(db));
    return index;
}

void runCreate(CommandContext& context, const DbOptions& options, bool force)
{
    Database db = openDatabase(context, options);
    if (db.file->exists() && !force)
        throw Error(fileName(db) + " exists already (use --force to replace it with the administrator alone)");
    db.data->CreateDefaultUsers();
    std::cout << "Made " << fileName(db) << " with the administrator " << kAdministratorName << "\n";
}

void runList(CommandContext& context, const DbOptions& options)
{
    Database db = openDatabase(context, options);
    load(db);
    // Columns are counted in characters (Windows-1252: one byte each), not in UTF-8 bytes.
    auto column = [](const std::string& text, std::size_t width) {
        return cp1252::toUtf8(text) + std::string(width > text.size() ? width - text.size() : 1, ' ');
    };
    std::cout << column("Id", 12) << column("Name", 22) << "SecureAtLogon\n";
    for (const TUserRecord& user : db.data->Users())
        std::cout << column(std::to_string(user.Id), 12) << column(user.Name, 22)
                  << static_cast<unsigned>(user.SecureAtLogon) << "\n";
}

// As the new-user wizard makes an account; a missing database is first made with the administrator.
void runAdd(CommandContext& context, const DbOptions& options, const std::string& name)
{
    Database db = openDatabase(context, options);
    TUserRecord record;
    record.Name = accountText(name, "name");
    if (record.Name.empty())
        throw Error("the name is empty");
    db.data->createMissingUserFile();
    load(db);
    TUserRecord existing;
    if (db.data->FindUser(record.Name, existing) >= 0)
        throw Error("an account " + cp1252::toUtf8(existing.Name) + " exists already");
    record.Password = readPassword(name, true);
    record.SecureAtLogon = 1;
    // The name is checked again, and the Id counted, under the file's lock: another command may
    // have added an account while this one waited for the password.
    db.data->AddUser(record);
    if (!db.file->exists())
        throw Error(fileName(db) + " was removed meanwhile; nothing was written");
    std::cout << "Added the account " << name << " to " << fileName(db) << "\n";
}

void runPasswd(CommandContext& context, const DbOptions& options, const std::string& name)
{
    Database db = openDatabase(context, options);
    load(db);
    TUserRecord record;
    const int index = findAccount(db, name, record);
    record.Password = readPassword(name, true);
    store(db, record, index);
    std::cout << "Changed the password of " << cp1252::toUtf8(record.Name) << " in " << fileName(db) << "\n";
}

void runDelete(CommandContext& context, const DbOptions& options, const std::string& name)
{
    Database db = openDatabase(context, options);
    load(db);
    TUserRecord record;
    const int index = findAccount(db, name, record);
    if (cp1252::equalsIgnoreCase(record.Name, kAdministratorName))
        throw Error("the built-in administrator " + std::string(kAdministratorName) + " cannot be deleted");
    if (options.fileGiven()) {
        db.data->DeleteUser(index);
        std::cout << "Deleted the account " << cp1252::toUtf8(record.Name) << " from " << fileName(db) << "\n";
        return;
    }
    // On the machine the account's traces go with it, as the administration deletes it.
    DeleteAccount(context.existingMachine(), *db.data, record.Name, {});
    std::cout << "Deleted the account " << cp1252::toUtf8(record.Name) << " from " << fileName(db)
              << " with its restriction profile and password cache\n";
}

int runCheck(CommandContext& context, const DbOptions& options, const std::string& name)
{
    Database db = openDatabase(context, options);
    load(db);
    TUserRecord record;
    findAccount(db, name, record);
    if (readPassword(name, false) == record.Password) {
        std::cout << "The password matches.\n";
        return kExitOk;
    }
    std::cout << "The password does not match.\n";
    return kExitFailure;
}

void runSecure(CommandContext& context, const DbOptions& options, const AccountOptions& account)
{
    Database db = openDatabase(context, options);
    load(db);
    TUserRecord record;
    const int index = findAccount(db, account.name, record);
    record.SecureAtLogon = account.state == "on" ? 1 : 0;
    store(db, record, index);
    std::cout << "Protection at the logons of " << cp1252::toUtf8(record.Name) << " is " << account.state << "\n";
}

constexpr const char* kPasswordFooter =
    "The password is read from standard input (one line), or asked for without echo at a terminal.";
constexpr const char* kNewPasswordFooter = "The password is read from standard input (one line), or asked for twice "
                                           "without echo at a terminal. At most 20 characters.";

} // namespace

void addDbCommands(CLI::App& app, CommandContext& context)
{
    auto options = std::make_shared<DbOptions>();
    CLI::App* db = app.add_subcommand("db", "Make, inspect and change the user database VXPWD.DB");
    db->require_subcommand(1);
    options->fileOption = db->add_option("--file", options->file,
                                         "A VXPWD.DB on the host (default: the one in the machine's program folder)");

    auto account = std::make_shared<AccountOptions>();
    CLI::App* create = db->add_subcommand("create", "Make the database with the administrator alone");
    create->add_flag("--force", account->force, "Replace an existing database");
    create->callback([&context, options, account] { runCreate(context, *options, account->force); });

    db->add_subcommand("list", "Show every account: Id, name and SecureAtLogon")->callback([&context, options] {
        runList(context, *options);
    });

    const struct {
        const char* name;
        const char* help;
        void (*run)(CommandContext&, const DbOptions&, const std::string&);
        bool readsPassword;
    } byName[] = {
        {"add", "Add an account as the new-user wizard does (the database is made when missing)", runAdd, true},
        {"passwd", "Set an account's password", runPasswd, true},
        {"delete",
         "Delete an account (not the administrator); on the machine also its restriction profile and password cache",
         runDelete, false},
    };
    for (const auto& command : byName) {
        CLI::App* sub = db->add_subcommand(command.name, command.help);
        if (command.readsPassword)
            sub->footer(kNewPasswordFooter);
        sub->add_option("NAME", account->name, "Account name")->required();
        auto run = command.run;
        sub->callback([&context, options, account, run] { run(context, *options, account->name); });
    }

    CLI::App* check = db->add_subcommand("check", "Exit 0 when the password matches the account's, 1 when not");
    check->add_option("NAME", account->name, "Account name")->required();
    check->footer(kPasswordFooter);
    check->callback([&context, options, account] { context.exitCode = runCheck(context, *options, account->name); });

    CLI::App* secure = db->add_subcommand("secure", "Switch protection at the account's logons on or off "
                                                    "(off: the next logon runs unprotected)");
    secure->add_option("NAME", account->name, "Account name")->required();
    secure->add_option("STATE", account->state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    secure->callback([&context, options, account] { runSecure(context, *options, *account); });

    // Set last, so that the sub-commands do not take it over: only add, passwd and check read one.
    db->footer("add, passwd and check read a password: one line of standard input, or asked for without echo at "
               "a terminal.");
}

} // namespace vx::cli
