// Which lookups of unreachable files the view logs. A process asks for one name several times in
// a row (the machine's path resolution tries a name as given and then upper-cased, a folder
// window asks again as it draws, a shell retries), and one line says it all: a name is logged
// again only when the same process asked for another unreachable name in between, or once
// kRepeatWindow has passed since its last line (a start tried again later is a new attempt).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sys/types.h>

namespace vx::filelock {

class RepeatedLookups {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kRepeatWindow = std::chrono::seconds(2);
    // Beyond this many processes the ones whose window has passed are forgotten.
    static constexpr std::size_t kMaxProcesses = 1024;

    // True when `pid` asking for `path` at `now` is to be logged; it is then remembered as that
    // process's last line. Safe from any thread.
    bool firstAsk(pid_t pid, std::string_view path, Clock::time_point now = Clock::now());

private:
    struct Last {
        std::string path;
        Clock::time_point at;
    };
    std::mutex m_mutex;
    std::unordered_map<pid_t, Last> m_last;

    void forgetOld(Clock::time_point now);
};

} // namespace vx::filelock
