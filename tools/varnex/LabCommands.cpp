// varnex lab init | join | key | status | sync | log | allow | agent start | agent stop
// A PC's membership of a lab kept in PostgreSQL. The database URL and the lab key are kept in the
// machine's lab.ini, which only the privileged side reads; neither is ever printed (the URL's
// password shows as ***), except the key by `varnex lab key`, which asks for it by name.
#include "tools/varnex/CommandContext.h"

#include "core/AccessLog.h"
#include "core/ProfileStore.h"
#include "lab/AgentControl.h"
#include "lab/LabLog.h"
#include "lab/LabMembership.h"
#include "lab/LabSchema.h"
#include "lab/LabSync.h"
#include "lab/PgConnection.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include <unistd.h>

namespace vx::cli {
namespace {

struct LabOptions {
    std::string url;
    std::string pc;
    lab::LogFilter filter;
    std::string pcFilter, accountFilter, programFilter, since, until;
    long long id = 0;
};

std::string hostName()
{
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string("pc");
}

lab::Membership membershipOf(Machine& machine)
{
    std::optional<lab::Membership> membership = lab::readMembership(machine.root());
    if (!membership)
        throw Error("this PC is no member of a lab (make it one with: varnex lab join URL)");
    return *membership;
}

// The lab's key, taken from one line of standard input: it is a secret, never an argument.
std::string readLabKey()
{
    std::string line;
    if (!std::getline(std::cin, line))
        throw Error("give the lab key (varnex lab key on a member prints it) on standard input");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::optional<std::string> key = lab::keyOfText(line);
    if (!key)
        throw Error("that is no lab key: a lab key is 64 hexadecimal digits");
    return *key;
}

void runInit(CommandContext& context, const LabOptions& options)
{
    Machine& machine = context.existingMachine();
    lab::PgConnection db(options.url);
    const int before = lab::schemaVersion(db);
    const int version = lab::migrateSchema(db);
    lab::PgResult lab = db.exec("SELECT key_check FROM lab");
    if (lab.rows() > 0) {
        std::cout << "The lab at " << lab::redactedUrl(options.url) << " has schema version " << version
                  << (before == version ? " already" : " now (was " + std::to_string(before) + ")") << "\n";
        return;
    }
    const std::string key = lab::newLabKey();
    db.exec("INSERT INTO lab (id, key_check) VALUES (1, $1)", {lab::keyCheck(key)});
    const lab::Membership membership{options.url, options.pc.empty() ? hostName() : options.pc, key};
    lab::writeMembership(machine.root(), membership);
    lab::syncCycle(machine, membership, db);
    std::cout << "Made the lab at " << lab::redactedUrl(options.url) << " (schema version " << version << ") with "
              << membership.pc << " as its first member.\nOther PCs join with: varnex lab join URL, the lab key on "
              << "standard input (varnex lab key prints it here).\n";
}

void runJoin(CommandContext& context, const LabOptions& options)
{
    Machine& machine = context.existingMachine();
    const std::string key = readLabKey();
    lab::PgConnection db(options.url);
    if (const int version = lab::schemaVersion(db); version != lab::latestSchemaVersion())
        throw Error(version == 0
                        ? "no lab at " + lab::redactedUrl(options.url) + " (make one with: varnex lab init URL)"
                        : "the lab's schema has version " + std::to_string(version) + ", this release's " +
                              std::to_string(lab::latestSchemaVersion()) + " (run varnex lab init URL)");
    lab::PgResult lab = db.exec("SELECT key_check FROM lab");
    if (lab.rows() == 0 || lab.text(0, 0) != lab::keyCheck(key))
        throw Error("that is not this lab's key");
    const lab::Membership membership{options.url, options.pc.empty() ? hostName() : options.pc, key};
    // A PC that joins again starts afresh: it takes the lab's records over its own.
    std::error_code ignored;
    std::filesystem::remove(lab::syncStateFile(machine.root()), ignored);
    lab::writeMembership(machine.root(), membership);
    const lab::CycleCount count = lab::syncCycle(machine, membership, db);
    std::cout << membership.pc << " is a member of the lab at " << lab::redactedUrl(options.url) << ": took "
              << count.taken << " records of the lab, sent " << count.sent << " of its own\n";
}

void runKey(CommandContext& context)
{
    std::cout << lab::keyText(membershipOf(context.existingMachine()).key) << "\n";
}

void runStatus(CommandContext& context)
{
    const lab::Membership membership = membershipOf(context.existingMachine());
    std::cout << "This PC: " << membership.pc << ", member of the lab at " << lab::redactedUrl(membership.url) << "\n";
    lab::PgConnection db(membership.url);
    std::cout << "Schema version: " << lab::schemaVersion(db) << "\n";
    const lab::PgResult latest = db.exec("SELECT coalesce(max(seq), 0), count(*) FROM records WHERE body IS NOT NULL");
    std::cout << "Records: " << latest.text(0, 1) << ", latest change " << latest.text(0, 0) << "\n";
    const lab::PgResult members =
        db.exec("SELECT name, coalesce(to_char(last_contact, 'YYYY-MM-DD HH24:MI:SS'), 'never'), applied_seq, holds"
                " FROM members ORDER BY name");
    std::cout << "Members (name, last contact, latest change seen, holds):\n";
    for (int row = 0; row < members.rows(); ++row)
        std::cout << "  " << members.text(row, 0) << "  " << members.text(row, 1) << "  " << members.text(row, 2)
                  << "  " << members.text(row, 3) << "\n";
}

void runSync(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    const lab::Membership membership = membershipOf(machine);
    const std::size_t spooled = lab::spoolAccessLog(machine);
    lab::PgConnection db(membership.url);
    const lab::CycleCount count = lab::syncCycle(machine, membership, db);
    const std::size_t lines = lab::sendSpool(machine, membership, db);
    std::cout << "Took " << count.taken << " records of the lab, sent " << count.sent << "; spooled " << spooled
              << " and sent " << lines << " access log lines\n";
}

std::optional<std::string> filterText(const std::string& utf8)
{
    if (utf8.empty())
        return std::nullopt;
    return machineText(utf8);
}

void runLog(CommandContext& context, LabOptions& options)
{
    const lab::Membership membership = membershipOf(context.existingMachine());
    lab::PgConnection db(membership.url);
    lab::LogFilter& filter = options.filter;
    filter.pc = filterText(options.pcFilter);
    filter.account = filterText(options.accountFilter);
    filter.program = filterText(options.programFilter);
    filter.since = filterText(options.since);
    filter.until = filterText(options.until);
    for (const lab::LogRow& row : lab::queryLog(db, filter))
        std::cout << row.id << "  " << row.at << "  " << row.pc << "  " << cp1252::toUtf8(row.account) << "  "
                  << cp1252::toUtf8(row.line) << "\n";
}

// The file of a line of the lab's log is allowed for the line's account here; the agent (or this
// command's cycle) sends the account's new list, and every member takes it.
void runAllow(CommandContext& context, const LabOptions& options)
{
    Machine& machine = context.existingMachine();
    const lab::Membership membership = membershipOf(machine);
    lab::PgConnection db(membership.url);
    const std::optional<lab::LogRow> row = lab::logRow(db, options.id);
    if (!row)
        throw Error("the lab's log has no line " + std::to_string(options.id));
    if (row->account.empty())
        throw Error("line " + std::to_string(options.id) + " was logged while nobody was logged on");
    requireAccount(machine, row->account);
    const AccessLogEntry entry = splitAccessLogLine(row->line);
    if (entry.program.empty() || !isAllowablePath(entry.path))
        throw Error("line " + std::to_string(options.id) + " names no file that may be allowed");
    const std::string who = cp1252::toUtf8(row->account), what = cp1252::toUtf8(entry.path);
    if (!AppendAllowedFile(machine.registry(), row->account, entry.path)) {
        std::cout << what << " is allowed for " << who << " already\n";
        return;
    }
    lab::syncCycle(machine, membership, db);
    std::cout << "Allowed " << what << " for " << who << " on every PC of the lab (each takes it at its next rule "
              << "table)\n";
}

void runAgentStart(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    membershipOf(machine);
    const Child started = lab::startAgent(machine);
    std::cout << (started.valid() ? "The lab agent runs" : "The lab agent was running already") << "\n";
}

void runAgentStop(CommandContext& context)
{
    const bool stopped = lab::stopAgent(context.existingMachine(), std::chrono::seconds(10));
    std::cout << (stopped ? "The lab agent stopped" : "No lab agent was running") << "\n";
}

} // namespace

void addLabCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* labCommand = app.add_subcommand(
        "lab", "A lab of PCs: one set of accounts, restriction profiles and one access log in PostgreSQL");
    labCommand->require_subcommand(1);
    auto options = std::make_shared<LabOptions>();

    CLI::App* init = labCommand->add_subcommand(
        "init", "Make the lab's schema in an existing PostgreSQL database (or bring it to this release's version), "
                "with this PC as the first member");
    init->add_option("URL", options->url, "postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE")->required();
    init->add_option("--pc", options->pc, "This PC's name in the lab (default: the host name)");
    init->callback([&context, options] { runInit(context, *options); });

    CLI::App* join = labCommand->add_subcommand(
        "join", "Make this PC a member; the lab key on standard input. It takes the lab's accounts and profiles");
    join->add_option("URL", options->url, "postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE")->required();
    join->add_option("--pc", options->pc, "This PC's name in the lab (default: the host name)");
    join->callback([&context, options] { runJoin(context, *options); });

    labCommand->add_subcommand("key", "Print the lab key (for varnex lab join on another PC)")->callback([&context] {
        runKey(context);
    });
    labCommand->add_subcommand("status", "Show the members, their last contact and what each holds")
        ->callback([&context] { runStatus(context); });
    labCommand->add_subcommand("sync", "Take the lab's changes and send this PC's now, as the agent does")
        ->callback([&context] { runSync(context); });

    CLI::App* log = labCommand->add_subcommand("log", "Show the lab's access log: id, time, PC, account, line");
    log->add_option("--pc", options->pcFilter, "Only this PC's lines");
    log->add_option("--account", options->accountFilter, "Only this account's lines (any case)");
    log->add_option("--program", options->programFilter, "Only lines whose program's path holds this (any case)");
    log->add_option("--since", options->since, "Only lines from this time on (2027-01-04 08:00)");
    log->add_option("--until", options->until, "Only lines up to this time");
    log->add_option("--limit", options->filter.limit, "At most this many of the newest lines")
        ->check(CLI::PositiveNumber);
    log->callback([&context, options] { runLog(context, *options); });

    CLI::App* allow =
        labCommand->add_subcommand("allow", "Allow the file of a line of the lab's log for its account on every PC");
    allow->add_option("ID", options->id, "The line's id, as varnex lab log shows it")->required();
    allow->callback([&context, options] { runAllow(context, *options); });

    CLI::App* agent = labCommand->add_subcommand("agent", "Start or stop this PC's lab agent (vxlabd)");
    agent->require_subcommand(1);
    agent->add_subcommand("start", "Start the agent when none runs")->callback([&context] { runAgentStart(context); });
    agent->add_subcommand("stop", "Stop the running agent")->callback([&context] { runAgentStop(context); });
}

} // namespace vx::cli
