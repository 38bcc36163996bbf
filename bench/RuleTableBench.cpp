// BuildRuleTable per profile size: the guard's full rebuild of a user's table on a throw-away
// machine, for profiles of 0, 120, 240, 480 and 960 entries (480 is the limit the editors keep to;
// 960, which a hand-written registry may hold, shows how the build grows past it). Next to it, in
// the same run, the floor it cannot go below: reading the same profile lists and start-up keys
// from the registry and nothing else. The profile is spread over the lists as the editors fill
// them: Start-menu folders and shortcuts, the programs behind them (existing files), allowed files
// and folders, Control Panel applets and name-space entries, and a few locked drives.
//
//   build/bin/vx_rules_bench --benchmark_repetitions=5 --benchmark_format=json | bench/compare.py
#include "core/ProfileStore.h"
#include "guard/FLTreiber.h"
#include "platform/Error.h"
#include "platform/testing/TestMachine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

using namespace vx;

constexpr const char* kUser = "Bench";
constexpr std::size_t kSizes[] = {0, 120, 240, 480, 960};

// A machine whose user has a profile of `entries` counted entries, made once per size.
test::TestMachine& machineFor(std::size_t entries)
{
    static std::map<std::size_t, std::unique_ptr<test::TestMachine>> machines;
    auto& slot = machines[entries];
    if (slot)
        return *slot;
    slot = std::make_unique<test::TestMachine>();
    test::TestMachine& tm = *slot;
    Registry& registry = tm.registry();
    const std::size_t drives = std::min<std::size_t>(entries, 3);
    const std::size_t applets = entries / 12;
    const std::size_t rest = entries - drives - applets;
    const std::size_t menuFolder = rest * 35 / 100;
    const std::size_t menuFiles = rest * 25 / 100;
    const std::size_t allowed = rest - menuFolder - menuFiles;

    std::vector<std::string> folderItems, fileItems, allowedItems, appletItems, driveItems;
    // A partly allowed group, then its shortcuts and subfolders, group after group.
    for (std::size_t i = 0; folderItems.size() < menuFolder; ++i) {
        std::string group = "PROGRAMS\\GRUPPE " + std::to_string(i / 8);
        if (i % 8 == 0) {
            folderItems.push_back(group + ".");
            continue;
        }
        std::string link = group + "\\PROGRAMM " + std::to_string(i) + ".LNK";
        tm.writeFile("C:\\WINDOWS\\START MENU\\" + link, "L");
        folderItems.push_back(i % 3 == 0 ? group + "\\UNTER " + std::to_string(i) : link);
    }
    for (std::size_t i = 0; i < menuFiles; ++i) {
        std::string program =
            "C:\\PROGRAMME\\ANWENDUNG " + std::to_string(i / 4) + "\\PROG" + std::to_string(i) + ".EXE";
        tm.writeFile(program, "MZ");
        fileItems.push_back(program);
    }
    for (std::size_t i = 0; i < allowed; ++i)
        allowedItems.push_back(i % 4 == 0 ? "D:\\DATEN\\PROJEKT " + std::to_string(i) + "\\*.*"
                                          : "C:\\PROGRAMME\\ANWENDUNG " + std::to_string(i / 4) + "\\HILFE" +
                                                std::to_string(i) + ".EXE");
    for (std::size_t i = 0; i < applets; ++i)
        appletItems.push_back(i % 4 == 0 ? "{0000" + std::to_string(i) + "-NAMESPACE}"
                                         : "APPLET" + std::to_string(i) + ".CPL");
    for (std::size_t i = 0; i < drives; ++i)
        driveItems.push_back(std::string(1, static_cast<char>('D' + i)));
    WriteProfileList(registry, kUser, kListMenuFolder, folderItems);
    WriteProfileList(registry, kUser, kListMenuFiles, fileItems);
    WriteProfileList(registry, kUser, kListNoDefaultFiles, allowedItems);
    WriteProfileList(registry, kUser, kListNoCpl, appletItems);
    WriteProfileList(registry, kUser, kListNoDrives, driveItems);
    if (CountProfileEntries(registry, kUser) != static_cast<int>(entries))
        throw Error("the bench profile does not have " + std::to_string(entries) + " entries");

    registry.createKey(RegRoot::LocalMachine, kRunKey);
    registry.writeValue(RegRoot::LocalMachine, kRunKey, "ScanRegistry",
                        RegValue::text("C:\\WINDOWS\\scanregw.exe /autorun"));
    registry.writeValue(RegRoot::LocalMachine, kRunKey, "SystemTray", RegValue::text("SysTray.Exe"));
    tm.writeFile("C:\\WINDOWS\\SYSTEM\\SYSTRAY.EXE", "MZ");
    registry.createKey(RegRoot::LocalMachine, kExplorerPolicyKey);
    registry.createKey(RegRoot::CurrentUser, kExplorerPolicyKey);
    return tm;
}

void BuildRuleTable(benchmark::State& state, std::size_t entries)
{
    ::setenv("VARNEX_USER", kUser, 1);
    TTreiber treiber(machineFor(entries).machine());
    for (auto _ : state) {
        treiber.BuildRuleTable();
        benchmark::DoNotOptimize(treiber.RuleList().data());
    }
    state.counters["lines"] = static_cast<double>(treiber.RuleList().size());
    state.SetItemsProcessed(state.iterations());
}

// The floor: the profile lists and start-up keys one build reads, nothing else. (A build also
// reads the hidden Control Panel entries, the two NoDrives values and the program folder; they
// are not counted here.)
void ProfileRead(benchmark::State& state, std::size_t entries)
{
    Registry& registry = machineFor(entries).registry();
    for (auto _ : state) {
        std::size_t items = 0;
        for (const char* list : {kListMenuFolder, kListMenuFiles, kListNoDrives, kListNoDefaultFiles})
            items += ReadProfileListByName(registry, kUser, list).size();
        items += ReadProfileList(registry, kUser, kListNoCpl).size();
        std::vector<NamedValue> values;
        registry.values(RegRoot::LocalMachine, kRunKey, values);
        registry.values(RegRoot::LocalMachine, kRunOnceKey, values);
        benchmark::DoNotOptimize(items += values.size());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    for (std::size_t entries : kSizes) {
        std::string group = "BuildRuleTable/" + std::to_string(entries);
        benchmark::RegisterBenchmark((group + "/Ours").c_str(), BuildRuleTable, entries)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((group + "/ProfileRead").c_str(), ProfileRead, entries)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
