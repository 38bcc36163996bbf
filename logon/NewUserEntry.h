// What VX98NewUser does: the new-user wizard for a caller (VXAdmin) that gives its program folder.
// The shared library's export calls this; tests call it in their process.
#pragma once

namespace vx {

// `programFolder` is a length-prefixed Windows-1252 text (at most 255 characters): the caller's
// program folder with a trailing backslash, which becomes the library's program folder. Makes a
// Qt application when the caller has none, a data module (it loads the users), and shows the
// wizard modally. A null argument does nothing; errors are shown in the error box, never thrown.
void newUserEntry(const unsigned char* programFolder) noexcept;

} // namespace vx
