// Repeated lookups of an unreachable file by one process.
#include "outside/filelock/view/RepeatedLookups.h"

namespace vx::filelock {

bool RepeatedLookups::firstAsk(pid_t pid, std::string_view path, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto found = m_last.find(pid);
    if (found != m_last.end() && found->second.path == path && now - found->second.at < kRepeatWindow)
        return false;
    if (found == m_last.end()) {
        if (m_last.size() >= kMaxProcesses)
            forgetOld(now);
        found = m_last.emplace(pid, Last{}).first;
    }
    found->second.path.assign(path);
    found->second.at = now;
    return true;
}

void RepeatedLookups::forgetOld(Clock::time_point now)
{
    std::erase_if(m_last, [now](const auto& entry) { return now - entry.second.at >= kRepeatWindow; });
    // A flood from more processes than that within one window: forgetting them all costs at most
    // one more line each.
    if (m_last.size() >= kMaxProcesses)
        m_last.clear();
}

} // namespace vx::filelock
