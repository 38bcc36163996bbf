// Password input of the command line.
#include "tools/varnex/PasswordInput.h"

#include "platform/Error.h"

#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace vx::cli {
namespace {

// Turns the terminal's echo off for as long as it lives.
class HiddenInput {
public:
    HiddenInput()
    {
        // If the settings cannot be read, m_active stays false and the destructor leaves the
        // terminal alone, as m_saved then holds nothing worth restoring.
        if (::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        // Clears the echo bit alone; line editing stays as it was, so backspace still works while
        // typing.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH also drops unread input, so keys hit before the prompt do not end up in the
        // password.
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~HiddenInput()
    {
        if (m_active)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

std::string withoutCarriageReturn(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string promptLine(const std::string& prompt)
{
    // The prompt goes to standard error, which keeps standard output for results.
    std::cerr << prompt << std::flush;
    std::string line;
    {
        // The inner block restores the echo before the newline is printed, and also when the throw
        // leaves it.
        HiddenInput hidden;
        if (!std::getline(std::cin, line))
            throw Error("no password typed");
    }
    std::cerr << '\n';
    return withoutCarriageReturn(line);
}

} // namespace

TypedPassword readTypedPassword(const std::string& name, bool confirm)
{
    TypedPassword typed;
    if (::isatty(STDIN_FILENO)) {
        typed.password = promptLine("Password for " + name + ": ");
        // The two entries are not compared here; that is left to the caller.
        typed.confirmation = confirm ? promptLine("Again: ") : typed.password;
        return typed;
    }
    std::string line;
    if (!std::getline(std::cin, line))
        throw Error("no password on standard input");
    typed.password = withoutCarriageReturn(line);
    typed.confirmation = typed.password;
    return typed;
}

} // namespace vx::cli
