// A lab on a temporary PostgreSQL cluster with PCs on one host, each with its agent: the schema's
// versions, joining, the secret kept, an account and a profile made on one PC in force on every
// other, the conflict rule, an outage of the server, and a PC's agent killed midway.
#include "core/AccessLog.h"
#include "core/LogonIntegration.h"
#include "core/ProfileStore.h"
#include "lab/LabLog.h"
#include "lab/LabRecords.h"
#include "lab/LabSchema.h"
#include "lab/PgConnection.h"
#include "lab/testing/LabPcs.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/SessionControl.h"
#include "platform/WholeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <sys/stat.h>

namespace vx::test {
namespace {

class LabServer : public ::testing::Test {
protected:
    TempPostgres* cluster = nullptr;
    std::string url;
    TempFolder folder;
    std::vector<std::unique_ptr<LabPc>> pcs;

    void SetUp() override
    {
        std::string reason;
        cluster = sharedCluster(reason);
        if (!cluster)
            GTEST_SKIP() << reason;
        url = freshDatabase(*cluster);
    }

    LabPc& addPc()
    {
        const std::string name = "PC" + std::to_string(pcs.size());
        pcs.push_back(std::make_unique<LabPc>(folder.path() / name, name));
        return *pcs.back();
    }

    // PCs made and joined, the first one making the lab.
    void makeLab(int size)
    {
        LabPc& first = addPc();
        ASSERT_EQ(first.varnex({"lab", "init", url, "--pc", first.name()}).status, 0);
        const std::string key = first.varnex({"lab", "key"}).out;
        for (int i = 1; i < size; ++i) {
            LabPc& pc = addPc();
            const Ran joined = pc.varnex({"lab", "join", url, "--pc", pc.name()}, key);
            ASSERT_EQ(joined.status, 0) << joined.out;
        }
    }

    void startAgents()
    {
        for (auto& pc : pcs)
            pc->startAgent();
    }

    std::vector<LabPc*> all() const
    {
        std::vector<LabPc*> list;
        for (const auto& pc : pcs)
            list.push_back(pc.get());
        return list;
    }

    bool everyPc(const std::function<bool(LabPc&)>& holds, std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        return waitUntil(
            all(), [&] { return std::all_of(pcs.begin(), pcs.end(), [&](auto& pc) { return holds(*pc); }); }, bound);
    }

    static bool hasAccount(LabPc& pc, const std::string& name)
    {
        const std::vector<std::string> names = pc.accounts();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    static bool ruleTableHas(LabPc& pc, const std::string& account, const std::string& rule)
    {
        return pc.varnex({"rules", "build", "--user", account}).out.find(rule) != std::string::npos;
    }

    // Whether Anna's Windows password cache takes the password (true too when she has none).
    static bool cacheTakes(LabPc& pc, const std::string& password)
    {
        Machine fresh(Machine::select(pc.root().string()));
        return CheckPasswordCache(fresh, "Anna", password);
    }

    static std::vector<std::string> list(LabPc& pc, const std::string& account, const char* name)
    {
        return ReadProfileList(pc.machine().registry(), account, name);
    }

    long long serverCount(const std::string& sql, const std::vector<lab::PgParam>& params = {})
    {
        lab::PgConnection db(url);
        return db.exec(sql, params).integer(0, 0);
    }
};

TEST_F(LabServer, SchemaIsVersionedAndUpgradesInOrder)
{
    lab::PgConnection db(url);
    EXPECT_EQ(lab::schemaVersion(db), 0);
    EXPECT_EQ(lab::migrateSchema(db, 1), 1);
    EXPECT_EQ(db.exec("SELECT count(*) FROM pg_trigger WHERE tgname = 'records_changed'").integer(0, 0), 0)
        << "the second migration is not applied yet";

    // varnex lab init on an older schema brings it up to this release's and makes the lab.
    LabPc& pc = addPc();
    const Ran init = pc.varnex({"lab", "init", url, "--pc", pc.name()});
    ASSERT_EQ(init.status, 0) << init.out;
    EXPECT_EQ(lab::schemaVersion(db), lab::latestSchemaVersion());
    EXPECT_EQ(db.exec("SELECT count(*) FROM pg_trigger WHERE tgname = 'records_changed'").integer(0, 0), 1);
    EXPECT_EQ(db.exec("SELECT string_agg(version::text, ',' ORDER BY version) FROM lab_schema_version").text(0, 0),
              "1,2");
    const Ran again = pc.varnex({"lab", "init", url});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;
    EXPECT_EQ(lab::migrateSchema(db), lab::latestSchemaVersion());

    db.exec("INSERT INTO lab_schema_version (version) VALUES (99)");
    EXPECT_THROW(lab::migrateSchema(db), vx::Error) << "a schema newer than the release is not touched";
}

TEST_F(LabServer, JoiningNeedsTheKeyAndNeitherSecretShows)
{
    makeLab(1);
    LabPc& first = *pcs[0];
    ASSERT_EQ(first.varnex({"user", "new", "Anna"}, "Geheim12\n").status, 0);
    ASSERT_EQ(first.varnex({"lab", "sync"}).status, 0);

    struct stat info {};
    ASSERT_EQ(::stat((first.root() / "lab.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LabPc& second = addPc();
    const std::string key = first.varnex({"lab", "key"}).out;
    std::string wrong = key;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Join {
        std::string input;
        int status;
        std::string says;
    };
    const Join joins[] = {
        {"", 1, "standard input"},
        {"not a key\n", 1, "no lab key"},
        {wrong, 1, "not this lab's key"},
        {key, 0, "is a member"},
    };
    for (const Join& join : joins) {
        const Ran ran = second.varnex({"lab", "join", url, "--pc", "PC1"}, join.input);
        EXPECT_EQ(ran.status, join.status) << join.input << ": " << ran.out;
        EXPECT_NE(ran.out.find(join.says), std::string::npos) << ran.out;
        EXPECT_EQ(ran.out.find(cluster->password()), std::string::npos) << ran.out;
    }
    EXPECT_TRUE(second.passwordIs("Anna", "Geheim12")) << "the joining PC took the lab's account";

    const Ran status = second.varnex({"lab", "status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_NE(status.out.find("PC0"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("PC1"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("lab:***@"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("2 accounts, 16 profile parts, 0 lab settings"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find(cluster->password()), std::string::npos) << status.out;

    // The server holds no password and no profile in clear, nor any text of an account's record.
    lab::PgConnection db(url);
    const std::string held =
        db.exec("SELECT string_agg(kind || key || digest || coalesce(body, ''), '') FROM records").text(0, 0);
    EXPECT_EQ(held.find("Geheim12"), std::string::npos);
    EXPECT_EQ(held.find("C:\\WINDOWS"), std::string::npos) << "profile lists are sealed too";
    EXPECT_NE(held.find("ANNA"), std::string::npos) << "the account's name is the record's key";
}

TEST_F(LabServer, AnAccountAndAProfileMadeOnOnePcAreInForceOnEveryOther)
{
    makeLab(labSize(5));
    startAgents();
    LabPc& first = *pcs[0];

    ASSERT_EQ(first.varnex({"user", "new", "Anna"}, "Anna1234\n").status, 0);
    ASSERT_TRUE(everyPc([](LabPc& pc) { return hasAccount(pc, "Anna"); }));
    for (auto& pc : pcs) {
        EXPECT_TRUE(pc->passwordIs("Anna", "Anna1234")) << pc->name() << ": Anna logs on there";
        EXPECT_TRUE(cacheTakes(*pc, "Anna1234")) << pc->name();
        EXPECT_FALSE(cacheTakes(*pc, "Wrong999")) << pc->name() << ": Anna has a cache";
    }

    ASSERT_EQ(first.varnex({"allowed", "add", "Anna", "C:\\DATA\\X.TXT"}).status, 0);
    EXPECT_TRUE(everyPc([](LabPc& pc) { return ruleTableHas(pc, "Anna", "|C:\\DATA|X.TXT"); }))
        << "the next rule table of every PC allows the file";

    // A refusal on the last PC, logged while Anna is logged on there, reaches the lab's log; allowing
    // it from another PC allows it for Anna everywhere.
    LabPc& last = *pcs.back();
    SessionRegistration session(last.machine());
    session.recordLogon("Anna");
    last.logRefusals({"2027-01-04;10:00:00;OpFi;C:\\TOOLS\\GAME.EXE;C:\\DATA\\SECRET.TXT"});
    ASSERT_TRUE(waitUntil(
        all(), [&] { return serverCount("SELECT count(*) FROM access_log WHERE member = $1", {last.name()}) == 1; }));
    const Ran shown = first.varnex({"lab", "log", "--pc", last.name(), "--account", "anna", "--program", "game.exe"});
    ASSERT_EQ(shown.status, 0);
    ASSERT_NE(shown.out.find("C:\\DATA\\SECRET.TXT"), std::string::npos) << shown.out;
    for (const std::vector<std::string>& filter : {std::vector<std::string>{"--pc", first.name()},
                                                   {"--account", "Bert"},
                                                   {"--program", "NOTEPAD"},
                                                   {"--since", "2999-01-01"}})
        EXPECT_EQ(first
                      .varnex([&] {
                          std::vector<std::string> arguments = {"lab", "log"};
                          arguments.insert(arguments.end(), filter.begin(), filter.end());
                          return arguments;
                      }())
                      .out,
                  "")
            << filter.front() << " " << filter.back();
    const std::string id = shown.out.substr(0, shown.out.find(' '));
    const Ran allowed = first.varnex({"lab", "allow", id});
    ASSERT_EQ(allowed.status, 0) << allowed.out;
    EXPECT_TRUE(everyPc([](LabPc& pc) { return ruleTableHas(pc, "Anna", "|C:\\DATA|SECRET.TXT"); }));

    // Deleted on one PC, the account goes from every other with its profile and password cache.
    ASSERT_EQ(last.varnex({"db", "delete", "Anna"}).status, 0);
    EXPECT_TRUE(everyPc([](LabPc& pc) {
        return !hasAccount(pc, "Anna") && !pc.machine().registry().keyExists(RegRoot::LocalMachine, profileKey("Anna"));
    }));
    for (auto& pc : pcs)
        EXPECT_TRUE(cacheTakes(*pc, "Wrong999")) << pc->name() << ": no cache is left";
}

TEST_F(LabServer, OfTwoChangesMadeApartTheOneTheServerGetsLastWinsPerRecord)
{
    makeLab(2);
    LabPc& a = *pcs[0];
    LabPc& b = *pcs[1];
    ASSERT_EQ(a.varnex({"user", "new", "Anna"}, "Anna1234\n").status, 0);
    ASSERT_EQ(a.varnex({"lab", "sync"}).status, 0);
    ASSERT_EQ(b.varnex({"lab", "sync"}).status, 0);

    // A lab setting made on one PC is on the other.
    Registry& settings = a.machine().registry();
    ASSERT_EQ(settings.createKey(RegRoot::LocalMachine, lab::kLabSettingsKey), RegStatus::Ok);
    ASSERT_EQ(settings.writeValue(RegRoot::LocalMachine, lab::kLabSettingsKey, "Motd", RegValue::text("Welcome")),
              RegStatus::Ok);

    // The same record on both: the password. Different records of one account: two of its lists.
    ASSERT_EQ(a.varnex({"db", "passwd", "Anna"}, "fromA111\n").status, 0);
    ASSERT_EQ(b.varnex({"db", "passwd", "Anna"}, "fromB222\n").status, 0);
    ASSERT_EQ(a.varnex({"profile", "set", "Anna", "NoDrives", "D"}).status, 0);
    ASSERT_EQ(b.varnex({"allowed", "add", "Anna", "C:\\B\\ONLY.TXT"}).status, 0);
    for (LabPc* pc : {&a, &b, &a})
        ASSERT_EQ(pc->varnex({"lab", "sync"}).status, 0);

    // A took B's password, and its Windows password cache with it (varnex db passwd on B leaves B's
    // cache as it was, so only the PC that took the change is asked).
    EXPECT_TRUE(cacheTakes(a, "fromB222"));
    EXPECT_FALSE(cacheTakes(a, "fromA111"));
    for (LabPc* pc : {&a, &b}) {
        EXPECT_TRUE(pc->passwordIs("Anna", "fromB222")) << pc->name() << ": B's change reached the server last";
        EXPECT_FALSE(pc->passwordIs("Anna", "fromA111")) << pc->name();
        EXPECT_EQ(list(*pc, "Anna", kListNoDrives), std::vector<std::string>{"D"}) << pc->name();
        RegValue motd;
        EXPECT_EQ(pc->machine().registry().readValue(RegRoot::LocalMachine, lab::kLabSettingsKey, "Motd", motd),
                  RegStatus::Ok)
            << pc->name();
        EXPECT_EQ(motd.data, "Welcome") << pc->name();
        const std::vector<std::string> files = list(*pc, "Anna", kListNoDefaultFiles);
        EXPECT_NE(std::find(files.begin(), files.end(), "C:\\B\\ONLY.TXT"), files.end()) << pc->name();
    }
}

TEST_F(LabServer, AfterAnOutageEveryPcConvergesAndNoLogLineIsLost)
{
    makeLab(labSize(5));
    LabPc& a = *pcs[0];
    LabPc& b = *pcs[1];
    LabPc& logger = *pcs[2];
    ASSERT_EQ(a.varnex({"user", "new", "Anna"}, "Anna1234\n").status, 0);
    startAgents();
    ASSERT_TRUE(everyPc([](LabPc& pc) { return hasAccount(pc, "Anna"); }));
    auto lines = [](const std::string& pc, int from, int count) {
        std::vector<std::string> made;
        for (int i = from; i < from + count; ++i)
            made.push_back("2027-01-04;10:00:00;OpFi;C:\\TOOLS\\T" + std::to_string(i) + ".EXE;C:\\" + pc + "\\F" +
                           std::to_string(i) + ".TXT");
        return made;
    };
    auto logged = [&](const std::string& pc) {
        return serverCount("SELECT count(DISTINCT line) FROM access_log WHERE member = $1", {pc});
    };
    logger.logRefusals(lines("L", 0, 3));
    ASSERT_TRUE(waitUntil(all(), [&] { return logged(logger.name()) == 3; }));

    cluster->stop();
    ASSERT_EQ(a.varnex({"db", "passwd", "Anna"}, "outageA1\n").status, 0);
    ASSERT_EQ(b.varnex({"db", "passwd", "Anna"}, "outageB2\n").status, 0);
    ASSERT_EQ(a.varnex({"user", "new", "Bert"}, "Bert1234\n").status, 0);
    ASSERT_EQ(b.varnex({"profile", "set", "Anna", "NoDrives", "N"}).status, 0);
    logger.logRefusals(lines("L", 3, 10));
    // The log viewer empties VXLog.log once the lines are spooled: they are not lost.
    const std::filesystem::path spool = lab::spoolFile(logger.root());
    ASSERT_TRUE(waitUntil(all(), [&] {
        const std::string bytes = readWholeFile(spool).value_or("");
        return std::count(bytes.begin(), bytes.end(), '\n') == 13;
    }));
    ASSERT_TRUE(emptyAccessLog(logger.machine().files(), accessLogPath("C:\\WINDOWS")));
    logger.logRefusals(lines("L", 13, 10));
    b.logRefusals(lines("B", 0, 5));
    cluster->start();

    ASSERT_TRUE(everyPc([](LabPc& pc) { return hasAccount(pc, "Bert"); }));
    lab::PgConnection db(url);
    const std::string winner = db.exec("SELECT origin FROM records WHERE kind = 'account' AND key = 'ANNA'").text(0, 0);
    ASSERT_TRUE(winner == a.name() || winner == b.name()) << winner;
    const std::string password = winner == a.name() ? "outageA1" : "outageB2";
    EXPECT_TRUE(everyPc([&](LabPc& pc) { return pc.passwordIs("Anna", password); }))
        << "every PC holds the version the server numbered last (from " << winner << ")";
    EXPECT_TRUE(everyPc([](LabPc& pc) { return list(pc, "Anna", kListNoDrives) == std::vector<std::string>{"N"}; }));
    EXPECT_TRUE(waitUntil(all(), [&] { return logged(logger.name()) == 23 && logged(b.name()) == 5; }));
    EXPECT_EQ(serverCount("SELECT count(*) FROM access_log WHERE member = $1", {logger.name()}), 23)
        << "each line once";
    // The agents told of the lost server in their logs, never with the database password.
    for (auto& pc : pcs) {
        const std::string log = readWholeFile(pc->root() / "run" / "LAB.log").value_or("");
        EXPECT_NE(log.find("lab's database"), std::string::npos) << pc->name() << ": " << log;
        EXPECT_EQ(log.find(cluster->password()), std::string::npos) << pc->name();
    }
}

TEST_F(LabServer, AnAgentKilledMidwayRecovers)
{
    makeLab(std::max(3, labSize(5) / 2));
    startAgents();
    LabPc& maker = *pcs[0];
    LabPc& victim = *pcs[1];
    LabPc& logger = *pcs[2];
    const int accounts = 8;
    for (int i = 0; i < accounts; ++i) {
        ASSERT_EQ(maker.varnex({"user", "new", "User" + std::to_string(i)}, "Pass1234\n").status, 0);
        if (i == 2)
            victim.killAgent();
    }
    // The logger's agent dies while appending to its spool: a torn record is left at the end.
    logger.killAgent();
    std::ofstream(lab::spoolFile(logger.root()), std::ios::app | std::ios::binary) << "10:17040";
    logger.logRefusals({"2027-01-04;11:00:00;OpFi;C:\\TOOLS\\K.EXE;C:\\K\\ONE.TXT",
                        "2027-01-04;11:00:01;OpFi;C:\\TOOLS\\K.EXE;C:\\K\\TWO.TXT"});
    victim.startAgent();
    logger.startAgent();

    EXPECT_TRUE(everyPc([&](LabPc& pc) { return pc.accounts().size() == accounts + 1u; }));
    EXPECT_TRUE(waitUntil(
        all(), [&] { return serverCount("SELECT count(*) FROM access_log WHERE member = $1", {logger.name()}) == 2; }));
}

} // namespace
} // namespace vx::test
