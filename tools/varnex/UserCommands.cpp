// varnex user new NAME [--from TEMPLATE] and varnex setup: the new-user wizard's checks and Finish,
// and what VXSetup does, without a window. Passwords come from one line of standard input, or
// are asked for twice without echo at a terminal; they are never printed. Exit status 0 when done,
// 1 when refused or failed with nothing changed, 2 for bad arguments.
#include "tools/varnex/CommandContext.h"
#include "tools/varnex/PasswordInput.h"

#include "core/Daten.h"
#include "core/NewAccount.h"
#include "core/UserFile.h"
#include "core/UserRecord.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "pages/NewAccountPages.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "setup/SetupCore.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace vx::cli {
namespace {

constexpr std::uint16_t kEnglish = 1033;

// Both fields hold the text as typed, in UTF-8; runUserNew makes Windows-1252 copies for the
// machine and uses these again in its messages. An empty "from" means that no account is copied.
struct UserNewOptions {
    std::string name;
    std::string from;
};

// A catalogue message in English, for the terminal.
std::string message(lang::TextId number)
{
    return cp1252::toUtf8(lang::text(number, kEnglish));
}

// Prints the reason and hands back status 1, so that a caller can end with "return refuse(...)"
// instead of throwing.
int refuse(const std::string& why)
{
    std::cerr << "varnex: " << why << "\n";
    return kExitFailure;
}

// The counterpart of refuse for arguments that can never be right, whatever the machine holds:
// status 2 and a pointer to --help.
int usage(const std::string& why)
{
    std::cerr << "varnex: " << why << "\nRun with --help for usage.\n";
    return kExitUsage;
}

// Throws when the machine has no program folder. The file keeps a reference to the machine in its
// folder callback, so the machine must outlive it; ownership is shared because TVXData is given
// the file too.
std::shared_ptr<MachineUserFile> machineUserFile(Machine& machine)
{
    if (machine.programFolder().empty())
        throw Error("the machine has no program folder (the product setting \"Dir\" is not set)");
    return std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                             [&machine] { return machineProgramFolders(machine); });
}

// Goes from arguments to database to password, so that nobody is asked for a password when the
// name, the template or the database already rules the account out. MakeAccount comes only after
// CheckUserPage has passed the input.
int runUserNew(CommandContext& context, const UserNewOptions& options)
{
    std::string name, from;
    // Fails for a name with a character that Windows-1252 lacks.
    if (!cp1252::fromUtf8(options.name, name))
        return refuse(message(texts::kUnfitUserName));
    if (!cp1252::fromUtf8(options.from, from))
        return usage("'" + options.from + "' is no account");
    // Letter case does not count, so "vxadmin" is turned away like "VXAdmin".
    if (cp1252::equalsIgnoreCase(from, kAdministratorName))
        return usage("--from takes any account but " + std::string(kAdministratorName));

    Machine& machine = context.existingMachine();
    auto file = machineUserFile(machine);
    if (!file->exists())
        return refuse("no user database at " + cp1252::toUtf8(file->name()) + " (make one with: varnex db create)");
    TVXData data(ProgramKind::Setup, DataModuleContext{context.settings(), file, {}, &machine.registry()});
    // Only whether the template exists matters here, so the record found is thrown away; a
    // negative index means there is no such account. Without --from this lookup is not needed.
    if (!from.empty()) {
        data.LoadUsers();
        TUserRecord ignored;
        if (data.FindUser(from, ignored) < 0)
            return refuse("no account " + options.from + " to copy from in " + cp1252::toUtf8(file->name()));
    }

    const TypedPassword typed = readTypedPassword(options.name, true);
    // The confirmation goes along with the password because CheckUserPage takes both, as the
    // wizard's page has both fields.
    UserPageInput input{name, {}, {}};
    if (!cp1252::fromUtf8(typed.password, input.password) || !cp1252::fromUtf8(typed.confirmation, input.confirmation))
        return refuse(message(texts::kUnfitPassword));
    const UserPageVerdict verdict = CheckUserPage(machine, data, input);
    if (!verdict.ok())
        return refuse(message(verdict.text));

    const MakeAccountResult result = MakeAccount(machine, data, {name, input.password, from});
    if (result != MakeAccountResult::Made)
        return refuse(message(MakeAccountText(result)));
    // What the wizard's pages write when the administrator changes nothing on them; written only
    // once the account is made, so that a refusal changes nothing.
    if (from.empty()) {
        WriteUnchangedPages(machine, name);
        // The account exists by now, so an Error from the menu pages is caught to say that it was
        // made and which lists are missing.
        try {
            WriteUnchangedMenuPages(machine, name);
        } catch (const Error& e) {
            return refuse("made the account " + options.name +
                          ", but its Start menu and Control panel lists are not written: " + e.what());
        }
    }
    // The database was there at the first check but may have been removed while the password was
    // typed or the account made, so it is looked for again before success is reported.
    if (!file->exists())
        return refuse(cp1252::toUtf8(file->name()) + " was removed meanwhile; no account was stored");
    std::cout << "Made the account " << options.name;
    if (!from.empty())
        std::cout << " as a copy of " << options.from;
    std::cout << " in " << cp1252::toUtf8(file->name()) << "\n";
    return kExitOk;
}

// Checks the password completely before RunSetup, the step that switches the boot lock on and
// stores it. Refusals of the password therefore leave the machine as it was.
int runSetup(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    const TypedPassword typed = readTypedPassword(std::string(kAdministratorName), true);
    std::string password, confirmation;
    if (!cp1252::fromUtf8(typed.password, password) || !cp1252::fromUtf8(typed.confirmation, confirmation))
        return refuse(message(texts::kUnfitPassword));
    // Counted after the conversion, where each character is one byte: an umlaut takes two bytes in
    // UTF-8 but counts once here.
    if (password.size() > kSetupPasswordChars)
        return refuse("the password has more than 15 characters");
    bool refused = false;
    // Prints every fault before giving up, where refuse would stop at the first one.
    for (lang::TextId fault : SetupPasswordFaults(password, confirmation)) {
        std::cerr << "varnex: " << message(fault) << "\n";
        refused = true;
    }
    if (refused)
        return kExitFailure;
    const SetupOutcome outcome = RunSetup(machine, context.settings(), password);
    // The general failure text comes from the catalogue, and the outcome's own description is
    // appended to it.
    if (!outcome.done())
        return refuse(message(texts::kSetupFailed) + DescribeSetupOutcome(outcome));
    std::cout << "The boot lock is on and the password of " << kAdministratorName << " is stored\n";
    return kExitOk;
}

} // namespace

void addUserCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* user = app.add_subcommand("user", "Make accounts as the new-user wizard does");
    // A bare "varnex user" is an error; exactly one of its subcommands has to follow.
    user->require_subcommand(1);
    // Has to outlive this function: the options write into it during parsing and the callback
    // reads it after that, so the callback holds a share.
    auto options = std::make_shared<UserNewOptions>();
    CLI::App* create = user->add_subcommand(
        "new", "Make an account with the wizard's checks: a name of at most 15 characters, not taken in any letter "
               "case, a password of 4 to 15 characters that a Windows password cache of that name accepts. Without "
               "--from the account gets what the wizard's unchanged pages write; with it, a copy of TEMPLATE's "
               "restriction profile. Exit 0 when made, 1 when refused (nothing is changed), 2 for bad arguments.");
    create->add_option("NAME", options->name, "The new account's name")->required();
    create->add_option("--from", options->from, "Copy the restriction profile of this account (not VXAdmin)");
    create->footer("The password is read from standard input (one line), or asked for twice without echo at a "
                   "terminal. It is never printed.");
    // A CLI11 callback returns nothing, so the status travels through the context. An Error thrown
    // inside is not caught here and leaves through CLI11's parse call.
    create->callback([&context, options] { context.exitCode = runUserNew(context, *options); });
    // Hung under the same parent, so "import" satisfies the required subcommand just as "new"
    // does.
    addUserImportCommand(*user, context);

    CLI::App* setup = app.add_subcommand(
        "setup", "Do what VXSetup does, without its window: switch the boot lock on and give the administrator VXAdmin "
                 "the password, in VXPWD.DB and in its Windows password cache. The user database is checked first; "
                 "when it is missing, damaged, read-only or without VXAdmin nothing is changed. Exit 0 when done, 1 "
                 "when refused or failed, 2 for bad arguments.");
    setup->footer("The password (4 to 15 characters) is read from standard input (one line), or asked for twice "
                  "without echo at a terminal. It is never printed.");
    // No options object is needed, as the password, the only input, comes from standard input or
    // the terminal.
    setup->callback([&context] { context.exitCode = runSetup(context); });
}

} // namespace vx::cli
