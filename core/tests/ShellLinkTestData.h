// Sample shortcuts shared by the shell-link tests.
#pragma once

#include "core/ShellLinkFormat.h"

namespace vx::test {

// FILETIME of 2019-04-17 18:40:00 UTC.
inline constexpr std::uint64_t kSampleWriteTime = 132000000000000000ULL;

// A link to C:\PROGRAMME\X.EXE with every string set.
inline ShellLinkData localSampleLink()
{
    ShellLinkData link = makeShellLink({"C:\\PROGRAMME\\X.EXE", "", "", {0x20, 1234, kSampleWriteTime}});
    link.name = "Beschreibung f\xFCr X";
    link.relativePath = "..\\..\\PROGRAMME\\X.EXE";
    link.workingDir = "C:\\PROGRAMME";
    link.arguments = "/a \"C:\\EIGENE DATEIEN\\\xC4.TXT\"";
    link.iconLocation = "C:\\WINDOWS\\X.ICO";
    link.iconIndex = -3;
    link.showCommand = 7;
    link.hotKey = 0x0241;
    link.creationTime = kSampleWriteTime - 1;
    link.accessTime = kSampleWriteTime + 1;
    return link;
}

// A link to \\SERVER\SHARE\DIR\Y.EXE reached through drive X:.
inline ShellLinkData networkSampleLink()
{
    ShellLinkData link = makeShellLink({"DIR\\Y.EXE", "\\\\SERVER\\SHARE", "X:", {}});
    link.arguments = "-n";
    return link;
}

inline const char* const kSampleDescriptor = "{11111111-2222-3333-4444-555555555555}FEATURE>"
                                             "{66666666-7777-8888-9999-AAAAAAAAAAAA}";

// An advertised shortcut: target in the installer's folder, Darwin descriptor.
inline ShellLinkData advertisedSampleLink()
{
    ShellLinkData link = makeShellLink({"C:\\WINDOWS\\INSTALLER\\APP.ICO", "", "", {}});
    link.darwinId = kSampleDescriptor;
    return link;
}

} // namespace vx::test
