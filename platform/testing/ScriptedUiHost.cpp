/*
 * Replaces the current UI host while it lives, so nested instances must end in reverse order of
 * creation.
 */
#include "platform/testing/ScriptedUiHost.h"

#include "platform/Error.h"

namespace vx {

ScriptedUiHost::ScriptedUiHost() : m_previous(setUiHost(this)) {}

ScriptedUiHost::~ScriptedUiHost()
{
    setUiHost(m_previous);
}

MessageAnswer ScriptedUiHost::messageBox(const MessageRequest& request)
{
    // Recorded before the check, so boxes() also holds an unexpected box.
    m_boxes.push_back(request);
    if (m_answers.empty())
        throw Error("unexpected message box: " + request.text);
    MessageAnswer next = m_answers.front();
    m_answers.pop_front();
    return next;
}

} // namespace vx
