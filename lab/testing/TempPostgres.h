// A throw-away PostgreSQL cluster for the lab's tests and benchmark: made with Debian's initdb in
// a temporary folder, run by pg_ctl as `nobody` (the server refuses root) on the loopback address
// with a password of its own, and removed at the end. Nothing of the host's own clusters is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vx::test {

class TempPostgres {
public:
    // Why no cluster can be made here (no PostgreSQL binaries, not root); empty when one can.
    static std::string unavailableReason();

    // Makes and starts the cluster; throws vx::Error saying why when it cannot.
    TempPostgres();
    ~TempPostgres();
    TempPostgres(const TempPostgres&) = delete;
    TempPostgres& operator=(const TempPostgres&) = delete;

    // postgresql://lab:PASSWORD@127.0.0.1:PORT/postgres
    std::string url() const;
    const std::string& password() const { return m_password; }

    // Stops the server (fast: the clients are cut off) and starts it again on the same port.
    void stop();
    void start();

    // CPU time the server's processes have used so far (live backends and those ended), in seconds.
    double serverCpuSeconds() const;

private:
    std::filesystem::path m_folder;
    std::string m_password;
    std::uint16_t m_port = 0;
    bool m_running = false;

    std::filesystem::path data() const { return m_folder / "data"; }
};

} // namespace vx::test
