// The guard's password prompts and its message boxes. Each password-protected command asks through
// the prompt of VarnexDLL.dll under a mutex of its own, so that a second prompt of the same kind
// never opens while one is up.
#pragma once

#include "lang/TextNumbers.h"
#include "platform/Machine.h"
#include "platform/UiHost.h"

#include <cstdint>
#include <string>

class QWidget;

namespace vx {

// The prompts, by the ShowBox kind each one shows.
enum class GuardPrompt : int { CryptDisk = 3, SecurityOff = 4, ScanMode = 5, LogFile = 6 };

class GuardPrompts {
public:
    // Boxes name `owner` as their owner window and use the catalogue of `language`.
    GuardPrompts(Machine& machine, std::uint16_t language, const QWidget& owner);

    // The administrator password that AskAdminPassword expects.
    void SetAdminPassword(std::string password) { m_adminPassword = std::move(password); }

    // Shows `prompt`: true, with the typed password (and the prompt's choice where it has one),
    // when the user confirmed; false, silently, when the prompt's mutex is held elsewhere or the
    // prompt is cancelled or missing.
    bool AskPassword(GuardPrompt prompt, std::string& typed, bool* choice = nullptr);
    // Asks for the administrator password: true when it was typed; text 297 for a wrong one.
    bool AskAdminPassword(GuardPrompt prompt, bool* choice = nullptr);

    // Catalogue text `text` in a box with the caption "Varnex" and an OK button.
    void ShowText(lang::TextId text) const;

private:
    Machine& m_machine;
    std::uint16_t m_language;
    const QWidget& m_owner;
    std::string m_adminPassword;
};

} // namespace vx
