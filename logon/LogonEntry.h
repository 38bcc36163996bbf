// What VX98LogonDialog does: the logon dialog (dialog mode) and the silent set and check of an
// account's password. The shared library's export calls this; tests call it in their process.
#pragma once

#include <cstdint>

namespace vx {

// Dialog mode (lowest byte of `mode` 0): shows the logon dialog with the window `argument3` as
// parent and `name` in its name field, and writes the name as typed and the password (at most 20
// characters and a terminator each) into the buffers after the logon; 1. Silent modes:
// `argument3` 0 sets the password of the account `name` to the first 20 characters of
// `password`, 1 checks it; 0 for an unknown account, a wrong password or a password that could
// not be stored, else 1. Errors are shown (dialog mode) or logged and give 0; nothing is thrown.
std::int32_t logonEntry(char* name, char* password, std::uintptr_t argument3, std::uint32_t mode) noexcept;

} // namespace vx
