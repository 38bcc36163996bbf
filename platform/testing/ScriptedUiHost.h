// A UI host for tests: records every message box and answers from a script.
#pragma once

#include "platform/UiHost.h"

#include <deque>
#include <vector>

namespace vx {

class ScriptedUiHost : public UiHost {
public:
    // Installs itself for its lifetime.
    ScriptedUiHost();
    ~ScriptedUiHost() override;

    // Queues the answer for the next box. With no answer queued, a box throws vx::Error so that
    // an unexpected box fails the test.
    void answer(MessageAnswer next) { m_answers.push_back(next); }
    const std::vector<MessageRequest>& boxes() const { return m_boxes; }
    bool scriptDone() const { return m_answers.empty(); }

    MessageAnswer messageBox(const MessageRequest& request) override;

private:
    std::deque<MessageAnswer> m_answers;
    std::vector<MessageRequest> m_boxes;
    UiHost* m_previous;
};

} // namespace vx
