// The X session's word to the system's machine: which display the display manager started it on,
// and that display's authority (the bytes of its Xauthority file). The session side's X session
// program (`varnex xsession`) sends it over the logon socket; the session host's start on the
// privileged side (`varnex session --handover`, on the connection systemd accepted) reads it and
// shows the machine's logon on that display.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::cli {

// An authority file larger than this is not one a display manager wrote.
inline constexpr std::size_t kMaxDisplayAuthority = 64 * 1024;

struct DisplayHandover {
    std::string display;   // ":0", "host:10.0"
    std::string authority; // the Xauthority file's bytes; may be empty (a display without one)
};

// True for a display name the X libraries take: an optional host, ':', a number, an optional '.'
// and screen number.
bool validDisplayName(std::string_view display);

// The bytes sent: "DISPLAY name\nAUTHORITY size\n" and the authority's bytes.
std::string handoverText(const DisplayHandover& handover);
// False, saying why in `fault`, when `text` is no whole handover.
bool parseHandover(std::string_view text, DisplayHandover& handover, std::string& fault);

} // namespace vx::cli
