// The guard's prompts and boxes.
#include "guard/GuardPrompts.h"

#include "core/LogonIntegration.h"
#include "lang/Lang.h"
#include "platform/NamedMutex.h"
#include "platform/qt/QtUiHost.h"

namespace vx {
namespace {

const char* mutexOf(GuardPrompt prompt)
{
    switch (prompt) {
    case GuardPrompt::CryptDisk:
        return "WardvalePartition";
    case GuardPrompt::SecurityOff:
        return "WardvaleKennwort";
    case GuardPrompt::ScanMode:
        return "WardvaleScanDisk";
    case GuardPrompt::LogFile:
        return "WardvaleLogFile";
    }
    return "Wardvale";
}

} // namespace

GuardPrompts::GuardPrompts(Machine& machine, std::uint16_t language, const QWidget& owner)
    : m_machine(machine), m_language(language), m_owner(owner)
{
}

bool GuardPrompts::AskPassword(GuardPrompt prompt, std::string& typed, bool* choice)
{
    NamedMutex held(m_machine.runFolder(), mutexOf(prompt));
    if (!held.owned())
        return false;
    ShowBoxCall call;
    call.kind = static_cast<int>(prompt);
    if (!CallShowBox(m_machine, call))
        return false;
    typed = call.typedPassword();
    if (choice)
        *choice = call.choice != 0;
    return true;
}

bool GuardPrompts::AskAdminPassword(GuardPrompt prompt, bool* choice)
{
    std::string typed;
    if (!AskPassword(prompt, typed, choice))
        return false;
    if (typed == m_adminPassword)
        return true;
    ShowText(texts::kIncorrectPassword);
    return false;
}

void GuardPrompts::ShowText(lang::TextId text) const
{
    uiHost().messageBox({handleOf(&m_owner), lang::text(text, m_language), "Varnex", MessageButtons::Ok});
}

} // namespace vx
