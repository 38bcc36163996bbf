// A device of the machine served from a thread of the test: it records every call and answers as
// the test says. It stands in for a driver where a test must see the exact calls and bytes, or
// needs an answer that the real driver would not give.
#pragma once

#include "platform/DeviceChannel.h"
#include "platform/Machine.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vx::test {

struct RecordedCall {
    std::uint32_t code = 0;
    std::string input;
    bool operator==(const RecordedCall&) const = default;
};

class RecordingDevice {
public:
    using Answer = std::function<DeviceAnswer(const DeviceRequest&)>;

    // Serves `device` of the machine until destroyed; without `answer` every call succeeds.
    RecordingDevice(const Machine& machine, std::string_view device, Answer answer = {})
        : m_server(machine.runFolder(), device, PrivilegeLine(machineOwner(machine.root()))),
          m_answer(std::move(answer))
    {
        m_thread = std::thread([this] {
            m_server.serve([this](const DeviceRequest& request) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_calls.push_back({request.code, std::string(request.input)});
                }
                return m_answer ? m_answer(request) : DeviceAnswer{true, {}};
            });
        });
    }
    ~RecordingDevice()
    {
        m_server.stop();
        m_thread.join();
    }
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    std::vector<RecordedCall> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<std::uint32_t> codes() const
    {
        std::vector<std::uint32_t> result;
        for (const RecordedCall& call : calls())
            result.push_back(call.code);
        return result;
    }

private:
    DeviceServer m_server;
    Answer m_answer;
    mutable std::mutex m_mutex;
    std::vector<RecordedCall> m_calls;
    std::thread m_thread;
};

} // namespace vx::test
