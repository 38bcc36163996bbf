// PCs of a lab on one host for the lab's tests and benchmark: each a machine made by `varnex machine init`,
// driven through the varnex program, with its agent started as vxlabd is started on a PC.
#pragma once

#include "lab/testing/TempPostgres.h"
#include "platform/Child.h"
#include "platform/Machine.h"
#include "platform/testing/TempFolder.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::test {

struct Ran {
    int status = -1;
    std::string out; // standard output and error
};

class LabPc {
public:
    LabPc(const std::filesystem::path& root, std::string name);
    ~LabPc();

    const std::string& name() const { return m_name; }
    const std::filesystem::path& root() const { return m_root; }
    Machine& machine() { return *m_machine; }

    // varnex --machine ROOT ARGUMENTS, with `input` on standard input.
    Ran varnex(const std::vector<std::string>& arguments, const std::string& input = "") const;

    // Starts vxlabd for the PC with a catch-up every `catchUpSeconds`.
    void startAgent(int catchUpSeconds = 1);
    // SIGKILL: the agent ends wherever it is.
    void killAgent();
    void stopAgent();

    // The names of VXPWD.DB's accounts, as `varnex db list` shows them.
    std::vector<std::string> accounts() const;
    // Whether `password` is the account's on this PC (what the logon checks).
    bool passwordIs(const std::string& account, const std::string& password) const;
    // Appends refusals to the PC's access log as its FILELOCK driver does.
    void logRefusals(const std::vector<std::string>& lines);

private:
    std::filesystem::path m_root;
    std::string m_name;
    std::unique_ptr<Machine> m_machine;
    Child m_agent;
};

// The cluster every test of the program shares, made on first use; nullptr with `reason` set
// when none can be made here.
TempPostgres* sharedCluster(std::string& reason);

// A database of its own on the shared cluster; its URL.
std::string freshDatabase(TempPostgres& cluster);

// Waits until `done` holds, looking again whenever one of the PCs' lab state or stores change (and
// at least every 200 ms); false when it does not hold within `bound`.
bool waitUntil(const std::vector<LabPc*>& pcs, const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(60));

// The number of PCs the tests make: VARNEX_LAB_PCS, else `fallback`.
int labSize(int fallback);

} // namespace vx::test
