// varnex user import FILE: a class of accounts at once from a CSV file, one account a line
// (name, password, and the account to copy the profile from, which may be left out). Every line
// passes the new-user wizard's checks first; when one is refused, each refused line is reported
// and nothing is made. Passwords are never printed.
#include "tools/varnex/CommandContext.h"

#include "core/AccountDeletion.h"
#include "core/Daten.h"
#include "core/NewAccount.h"
#include "core/UserFile.h"
#include "core/UserRecord.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "pages/NewAccountPages.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vx::cli {
namespace {

struct ImportLine {
    int number = 0;
    std::string name; // Windows-1252, as the fields below
    std::string password;
    std::string from;
};

struct Refusal {
    int number = 0;
    std::string why; // UTF-8, for the terminal
};

std::string englishText(lang::TextId number)
{
    return cp1252::toUtf8(lang::text(number, lang::kEnglish));
}

// The comma-separated fields of one line; a field in double quotes may hold commas, and "" in
// it stands for one quote. False for a quote left open.
bool splitFields(const std::string& line, std::vector<std::string>& fields)
{
    fields.assign(1, {});
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return !quoted;
}

// Reads the file's lines; empty lines and lines beginning with # are skipped. A line that is no
// account line is a refusal.
void readLines(std::istream& in, std::vector<ImportLine>& lines, std::vector<Refusal>& refusals)
{
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty() || text.front() == '#')
            continue;
        std::vector<std::string> fields;
        ImportLine line{number, {}, {}, {}};
        if (!splitFields(text, fields) || fields.size() < 2 || fields.size() > 3 ||
            !cp1252::fromUtf8(fields[0], line.name) || !cp1252::fromUtf8(fields[1], line.password) ||
            (fields.size() == 3 && !cp1252::fromUtf8(fields[2], line.from))) {
            refusals.push_back({number, englishText(texts::kImportBadLine)});
            continue;
        }
        lines.push_back(std::move(line));
    }
}

// The wizard's checks for one line, and what only a file can get wrong: a name on two lines, a
// profile to copy that is not there.
std::string faultOf(Machine& machine, TVXData& data, const ImportLine& line, const std::vector<ImportLine>& earlier)
{
    const UserPageVerdict verdict = CheckUserPage(machine, data, {line.name, line.password, line.password});
    if (!verdict.ok())
        return englishText(verdict.text);
    if (line.password.size() > kNewAccountFieldChars)
        return englishText(texts::kPasswordTooLong);
    for (const ImportLine& before : earlier)
        if (cp1252::equalsIgnoreCase(before.name, line.name))
            return englishText(texts::kImportNameRepeated);
    if (line.from.empty())
        return {};
    if (cp1252::equalsIgnoreCase(line.from, kAdministratorName))
        return englishText(texts::kImportAdminTemplate);
    TUserRecord ignored;
    if (data.FindUser(line.from, ignored) < 0)
        return englishText(texts::kImportNoTemplate);
    return {};
}

// Makes the line's account with what the wizard writes; empty when made, else why not.
std::string makeAccountOf(Machine& machine, TVXData& data, const ImportLine& line)
{
    const MakeAccountResult result = MakeAccount(machine, data, {line.name, line.password, line.from});
    if (result != MakeAccountResult::Made)
        return englishText(MakeAccountText(result));
    if (line.from.empty()) {
        WriteUnchangedPages(machine, line.name);
        WriteUnchangedMenuPages(machine, line.name);
    }
    return {};
}

// Takes back the accounts made so far, last first, so that a failure halfway leaves none.
void takeBack(Machine& machine, TVXData& data, const std::vector<ImportLine>& made)
{
    for (auto line = made.rbegin(); line != made.rend(); ++line)
        try {
            DeleteAccount(machine, data, line->name, {});
        } catch (const Error& e) {
            std::cerr << "varnex: the account " << cp1252::toUtf8(line->name) << " is left: " << e.what() << "\n";
        }
}

int runUserImport(CommandContext& context, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "varnex: cannot read " << path << "\n";
        return kExitUsage;
    }
    Machine& machine = context.existingMachine();
    if (machine.programFolder().empty())
        throw Error("the machine has no program folder (the product setting \"Dir\" is not set)");
    auto file = std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                  [&machine] { return machineProgramFolders(machine); });
    if (!file->exists()) {
        std::cerr << "varnex: no user database at " << cp1252::toUtf8(file->name()) << "\n";
        return kExitFailure;
    }
    TVXData data(ProgramKind::Setup, DataModuleContext{context.settings(), file, {}, &machine.registry()});
    data.LoadUsers();

    std::vector<ImportLine> lines;
    std::vector<Refusal> refusals;
    readLines(in, lines, refusals);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<ImportLine> earlier(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
        if (std::string why = faultOf(machine, data, lines[i], earlier); !why.empty())
            refusals.push_back({lines[i].number, cp1252::toUtf8(lines[i].name) + ": " + why});
    }
    if (!refusals.empty()) {
        std::sort(refusals.begin(), refusals.end(),
                  [](const Refusal& a, const Refusal& b) { return a.number < b.number; });
        for (const Refusal& refusal : refusals)
            std::cerr << path << ":" << refusal.number << ": " << refusal.why << "\n";
        std::cerr << "varnex: " << refusals.size() << " line(s) refused; no account was made\n";
        return kExitFailure;
    }

    std::vector<ImportLine> made;
    for (const ImportLine& line : lines) {
        std::string why;
        try {
            why = makeAccountOf(machine, data, line);
        } catch (const Error& e) {
            why = e.what();
        }
        if (!why.empty()) {
            std::cerr << path << ":" << line.number << ": " << cp1252::toUtf8(line.name) << ": " << why << "\n";
            takeBack(machine, data, made);
            std::cerr << "varnex: no account was made\n";
            return kExitFailure;
        }
        made.push_back(line);
    }
    std::cout << "Made " << made.size() << " account(s) in " << cp1252::toUtf8(file->name()) << "\n";
    return kExitOk;
}

} // namespace

void addUserImportCommand(CLI::App& user, CommandContext& context)
{
    auto path = std::make_shared<std::string>();
    CLI::App* import = user.add_subcommand(
        "import", "Make the accounts of a CSV file, one a line: NAME,PASSWORD[,TEMPLATE]. Every line passes the "
                  "checks of 'user new' first, and a name may stand on one line only; when a line is refused, each "
                  "refused line is reported as FILE:LINE and no account is made. Empty lines and lines beginning "
                  "with # are skipped; a field in double quotes may hold commas. Exit 0 when all are made, 1 when "
                  "refused (nothing is changed), 2 for bad arguments.");
    import->add_option("FILE", *path, "The CSV file (UTF-8)")->required();
    import->callback([&context, path] { context.exitCode = runUserImport(context, *path);
});
} // namespace vx::cli

} // namespace vx::cli
