// Passwords for the command line: one line of standard input, or asked for without echo at a
// terminal (twice when a new password is set). Never echoed, never printed.
#pragma once

#include <string>

namespace vx::cli {

// The password as typed (UTF-8), and its repetition: the same line when it came from standard
// input or when no repetition was asked for.
struct TypedPassword {
    std::string password;
    std::string confirmation;
};

// Reads the password for `name`; at a terminal asks again when `confirm`. A CR before the line's
// end is dropped. Throws vx::Error when standard input ends before a line.
TypedPassword readTypedPassword(const std::string& name, bool confirm);

} // namespace vx::cli
