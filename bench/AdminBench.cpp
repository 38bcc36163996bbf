// The administration's account choice on a machine with 1,000 accounts whose chosen account has
// a profile of 480 entries (the profile limit), offscreen. ChooseAccount (chooser shown, Select
// pressed, every page loaded for the account) beside the floors it cannot go below: LoadUsers of
// the same VXPWD.DB, and the bare registry reads of the profile that the System page shows.
// StartToChooser is the program's start up to the chooser on the screen: data module, window,
// the second load of VXPWD.DB and the chooser filled and shown.
//
//   build/bin/vx_admin_bench --benchmark_repetitions=5 --benchmark_format=json | bench/compare.py
#include "admin/TWardvaleForm.h"
#include "core/Daten.h"
#include "core/ProfileStore.h"
#include "core/UserFile.h"
#include "platform/Error.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TestMachine.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vx;

constexpr const char* kUser = "Bench";
constexpr int kAccounts = 1000;
constexpr const char* kProgramFolder = "C:\\VARNEX\\";

std::shared_ptr<UserFile> userFileOf(Machine& machine, ProgramKind program)
{
    return std::make_shared<MachineUserFile>(machine, program, [&machine] {
        ProgramFolders folders = machineProgramFolders(machine);
        folders.executableFolder = kProgramFolder;
        return folders;
    });
}

// The machine, made once: 1,000 accounts, the chosen one with 480 profile entries.
test::TestMachine& benchMachine()
{
    static std::unique_ptr<test::TestMachine> made;
    if (made)
        return *made;
    made = std::make_unique<test::TestMachine>();
    Machine& machine = made->machine();
    TVXData data(
        ProgramKind::Setup,
        DataModuleContext{SystemSettings::fromMachine(machine), userFileOf(machine, ProgramKind::Setup), {}, nullptr});
    data.CreateDefaultUsers();
    data.LoadUsers();
    for (int i = 1; i < kAccounts; ++i) {
        TUserRecord record;
        record.Id = static_cast<std::uint32_t>(i);
        record.Name = i == kAccounts / 2 ? std::string(kUser) : "User" + std::to_string(i);
        record.Password = "pw" + std::to_string(i);
        record.SecureAtLogon = 1;
        data.StoreUser(record, -1);
    }
    Registry& registry = made->registry();
    std::vector<std::string> files, folders;
    for (int i = 0; i < 300; ++i)
        files.push_back("C:\\PROGRAMME\\ANWENDUNG " + std::to_string(i / 4) + "\\PROG" + std::to_string(i) + ".EXE");
    for (int i = 0; i < 177; ++i)
        folders.push_back("PROGRAMS\\GRUPPE " + std::to_string(i));
    WriteProfileList(registry, kUser, kListNoDefaultFiles, files);
    WriteProfileList(registry, kUser, kListMenuFolder, folders);
    WriteProfileList(registry, kUser, kListNoDrives, {"D", "E", "F"});
    for (const char* flag : {kFlagDos, kFlagPrinters, kFlagIcons})
        WriteProfileFlag(registry, MissingKey::Create, kUser, flag, 1);
    if (CountProfileEntries(registry, kUser) != kMaxProfileEntries)
        throw Error("the bench profile does not have 480 entries");
    return *made;
}

// Answers the chooser as soon as it is the active modal window: Select on `account`, or close it.
void answerChooser(const QString& account)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, account] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != "UserDlg")
            return;
        timer->stop();
        timer->deleteLater();
        if (account.isEmpty()) {
            modal->close();
            return;
        }
        auto* list = modal->findChild<QComboBox*>("ComboBox1");
        list->setCurrentIndex(list->findText(account));
        modal->findChild<QPushButton*>("Button1")->click();
    });
    timer->start(0);
}

struct Administration {
    std::unique_ptr<TVXData> data;
    std::unique_ptr<TWardvaleForm> window;
    explicit Administration(Machine& machine)
    {
        auto file = userFileOf(machine, ProgramKind::Admin);
        data = std::make_unique<TVXData>(
            ProgramKind::Admin, DataModuleContext{SystemSettings::fromMachine(machine), file, {}, &machine.registry()});
        window = std::make_unique<TWardvaleForm>(
            AdminContext{machine, *data, lang::kEnglish, kProgramFolder, file->name(), false});
    }
};

void StartToChooser_Ours(benchmark::State& state)
{
    Machine& machine = benchMachine().machine();
    for (auto _ : state) {
        Administration admin(machine);
        answerChooser({});
        if (admin.window->FormCreate())
            state.SkipWithError("an account was chosen");
    }
}
BENCHMARK(StartToChooser_Ours)->Name("StartToChooser/Ours")->Unit(benchmark::kMillisecond);

void ChooseAccount_Ours(benchmark::State& state)
{
    Machine& machine = benchMachine().machine();
    Administration admin(machine);
    for (auto _ : state) {
        answerChooser(kUser);
        if (!admin.window->ChooseAccount())
            state.SkipWithError("no account was chosen");
    }
}
BENCHMARK(ChooseAccount_Ours)->Name("ChooseAccount/Ours")->Unit(benchmark::kMillisecond);

void LoadUsers_Peer(benchmark::State& state)
{
    Machine& machine = benchMachine().machine();
    TVXData data(
        ProgramKind::Setup,
        DataModuleContext{SystemSettings::fromMachine(machine), userFileOf(machine, ProgramKind::Setup), {}, nullptr});
    for (auto _ : state)
        data.LoadUsers();
}
BENCHMARK(LoadUsers_Peer)->Name("ChooseAccount/LoadUsers")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadUsers_Peer)->Name("StartToChooser/LoadUsers")->Unit(benchmark::kMillisecond);

void ProfileReads_Peer(benchmark::State& state)
{
    Registry& registry = benchMachine().registry();
    for (auto _ : state) {
        for (const char* flag : {kFlagDos, kFlagPrinters, kFlagIcons})
            benchmark::DoNotOptimize(ReadProfileFlag(registry, kUser, flag));
        benchmark::DoNotOptimize(ReadProfileList(registry, kUser, kListNoDrives));
        benchmark::DoNotOptimize(CountProfileEntries(registry, kUser));
    }
}
BENCHMARK(ProfileReads_Peer)->Name("ChooseAccount/ProfileReads")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    VxApplication application(argc, argv);
    // The pages' boxes would stop the run; none is expected, each is answered.
    ScriptedUiHost boxes;
    for (int i = 0; i < 1000; ++i)
        boxes.answer(MessageAnswer::Ok);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return boxes.boxes().empty() ? 0 : 1;
}
