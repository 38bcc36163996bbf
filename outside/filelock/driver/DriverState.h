// The FILELOCK driver's state kept in the machine's run folder (FILELOCK.state, owner-only), so
// that a driver started again after a crash comes back with the table, exempt list, log path and
// switches it had, instead of with protection off and an empty table.
//
// The file holds the last accepted input of each control code that sets state; restoring sends
// them to the driver again, in an order that switches protection on last. Not for several threads
// at once: the caller takes each call that sets state and its remember() as one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vx::filelock {

class DriverState {
public:
    explicit DriverState(std::filesystem::path file) : m_file(std::move(file)) {}

    // Reads the file; false (and nothing held) when it is missing or damaged, which is logged.
    bool load();
    // Remembers an accepted input of `code` when the code sets state, and rewrites the file.
    // False when the file could not be written (logged).
    bool remember(std::uint32_t code, std::string_view input);
    // Sends what was loaded, code by code, in the order of restore; returns how many were taken.
    int replay(const std::function<bool(std::uint32_t code, std::string_view input)>& send) const;

    static bool setsState(std::uint32_t code);

private:
    std::filesystem::path m_file;
    std::map<std::uint32_t, std::string> m_inputs;

    bool save() const;
};

} // namespace vx::filelock
