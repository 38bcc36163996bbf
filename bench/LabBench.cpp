// The lab's speed: the time from a change of a profile on one PC to its arrival in the registry of
// every other PC of the lab (median and worst over the changes, each change's time being that of
// its last PC), and the CPU time the server spends per change, all on a temporary PostgreSQL
// cluster on the loopback address with the PCs and their agents on this host.
//   build/bin/vx_lab_bench [PCS [CHANGES]]     (50 PCs and 20 changes by default)
#include "core/ProfileStore.h"
#include "lab/LabMembership.h"
#include "lab/LabSync.h"
#include "lab/PgConnection.h"
#include "lab/testing/LabPcs.h"
#include "lab/testing/TempPostgres.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using vx::test::LabPc;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Waits, on the PCs' folders, until every PC but the first holds `drives` as Anna's locked drives;
// the time each got there.
std::vector<Clock::duration> arrivals(std::vector<std::unique_ptr<LabPc>>& pcs, int watch,
                                      const std::map<int, std::size_t>& watched, const std::string& drives,
                                      Clock::time_point changed)
{
    std::vector<Clock::duration> times(pcs.size(), Clock::duration::zero());
    std::size_t left = pcs.size() - 1;
    const Clock::time_point bound = changed + std::chrono::seconds(60);
    auto look = [&](std::size_t index) {
        if (index == 0 || times[index] != Clock::duration::zero())
            return;
        if (vx::ReadProfileList(pcs[index]->machine().registry(), "Anna", vx::kListNoDrives) ==
            std::vector<std::string>{drives}) {
            times[index] = Clock::now() - changed;
            --left;
        }
    };
    for (std::size_t index = 1; index < pcs.size(); ++index)
        look(index);
    alignas(inotify_event) char buffer[65536];
    while (left > 0 && Clock::now() < bound) {
        pollfd wait{watch, POLLIN, 0};
        ::poll(&wait, 1, 1000);
        for (ssize_t size = ::read(watch, buffer, sizeof buffer); size > 0; size = ::read(watch, buffer, sizeof buffer))
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The agent rewrites its state after every cycle that took something.
                if (auto found = watched.find(event->wd); found != watched.end())
                    look(found->second);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
    }
    if (left > 0)
        throw std::runtime_error("a change did not reach every PC within 60 seconds");
    return times;
}

} // namespace

int run(int argc, char** argv)
{
    const int size = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    const int changes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (const std::string reason = vx::test::TempPostgres::unavailableReason(); !reason.empty()) {
        std::cout << "vx_lab_bench: skipped: " << reason << "\n";
        return 77;
    }
    vx::test::TempPostgres cluster;
    vx::test::TempFolder folder;
    std::vector<std::unique_ptr<LabPc>> pcs;
    const std::string url = vx::test::freshDatabase(cluster);
    for (int i = 0; i < size; ++i)
        pcs.push_back(std::make_unique<LabPc>(folder.path() / ("PC" + std::to_string(i)), "PC" + std::to_string(i)));
    pcs[0]->varnex({"lab", "init", url, "--pc", "PC0"});
    pcs[0]->varnex({"user", "new", "Anna"}, "Anna1234\n");
    pcs[0]->varnex({"lab", "sync"});
    const std::string key = pcs[0]->varnex({"lab", "key"}).out;
    for (int i = 1; i < size; ++i)
        if (pcs[static_cast<std::size_t>(i)]
                ->varnex({"lab", "join", url, "--pc", "PC" + std::to_string(i)}, key)
                .status != 0)
            throw std::runtime_error("PC" + std::to_string(i) + " did not join");
    for (auto& pc : pcs)
        pc->startAgent(300); // no catch-up during the run: every arrival is the change's notice

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::map<int, std::size_t> watched;
    for (std::size_t index = 1; index < pcs.size(); ++index)
        watched[::inotify_add_watch(watch, pcs[index]->root().c_str(), IN_MOVED_TO)] = index;

    std::vector<double> lastPc, everyPc;
    const double cpuBefore = cluster.serverCpuSeconds();
    for (int change = 0; change < changes; ++change) {
        const std::string drives(1, static_cast<char>('D' + change % 20));
        const Clock::time_point changed = Clock::now();
        vx::WriteProfileList(pcs[0]->machine().registry(), "Anna", vx::kListNoDrives, {drives});
        const std::vector<Clock::duration> times = arrivals(pcs, watch, watched, drives, changed);
        lastPc.push_back(milliseconds(*std::max_element(times.begin(), times.end())));
        for (std::size_t index = 1; index < times.size(); ++index)
            everyPc.push_back(milliseconds(times[index]));
    }
    const double cpuPerChange = (cluster.serverCpuSeconds() - cpuBefore) / changes;
    ::close(watch);

    // What one PC's catch-up over a short connection costs the server when nothing is new: the load
    // of a lab whose agents hold no connection (--short-connections).
    const std::optional<vx::lab::Membership> membership = vx::lab::readMembership(pcs[1]->root());
    pcs[1]->stopAgent();
    const int catchUps = 20;
    const double catchUpCpuBefore = cluster.serverCpuSeconds();
    for (int i = 0; i < catchUps; ++i) {
        vx::lab::PgConnection db(membership->url);
        vx::lab::syncCycle(pcs[1]->machine(), *membership, db);
    }
    const double cpuPerCatchUp = (cluster.serverCpuSeconds() - catchUpCpuBefore) / catchUps;

    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::cout << std::fixed << std::setprecision(1) << size << " PCs, " << changes
              << " changes of a profile list on PC0\n"
              << "  arrival at all PCs:  median " << median(lastPc) << " ms, worst "
              << *std::max_element(lastPc.begin(), lastPc.end()) << " ms\n"
              << "  arrival at one PC:   median " << median(everyPc) << " ms\n"
              << "  server CPU per change: " << cpuPerChange * 1000 << " ms (" << cpuPerChange * 1000 / (size - 1)
              << " ms per PC that takes it)\n"
              << "  server CPU per catch-up over a short connection, nothing new: " << cpuPerCatchUp * 1000 << " ms\n";
    return 0;
}

int main(int argc, char** argv)
{
    // Caught here so that the cluster and the agents are ended on the way out.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vx_lab_bench: " << e.what() << "\n";
        return 1;
    }
}
