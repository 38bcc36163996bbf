// The Control panel page's entries without a window: the applets of the system folder and the
// name-space extensions, which of them the account keeps (its NoCPL list), and their captions and
// descriptions from CPL.inf in the run's language.
#pragma once

#include "pages/PageHost.h"
#include "platform/Machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// How the page behaves in the window that hosts it.
struct ControlPanelPageOptions {
    bool appletsInWindowsSystem = false; // the "*.cpl" of "<Windows folder>\System", not the system folder
    bool listsNameSpace = true;          // the name-space extensions, as "???: " items
    bool wholeInfFile = false;           // CPL.inf without language sections
    bool lastInfLineWins = false;        // of several lines for an entry, the last one counts
    bool widthFollowsDescription = false;
};
ControlPanelPageOptions controlPanelPageOptions(PageHostKind kind);

inline constexpr const char* kCplInfName = "CPL.inf";
inline constexpr const char* kUnknownCaption = "---";
inline constexpr const char* kNameSpacePrefix = "???: ";

struct ControlPanelEntry {
    std::string name;    // an applet's file name upper-cased, or a name-space key's name
    std::string caption; // the applet's file description, "---", or "???: " and the key name
    bool applet = true;
    bool kept = false; // listed in NoCPL: the account keeps it
};

struct ControlPanelListing {
    std::vector<ControlPanelEntry> entries;
    // Empty when NoCPL was read; else why not (naming the list and the value). The page then
    // shows no marks and must not rewrite NoCPL from them.
    std::string choiceError;
};

// Steps 1 to 5 of the page's load: the applets in the order the folder lists them ("password.cpl"
// never), then the name-space keys sorted without regard to case (when the options list them),
// then the marks from NoCPL. Never throws: an unreadable NoCPL is reported in `choiceError`.
ControlPanelListing ListControlPanelEntries(Machine& machine, const std::string& account,
                                            const ControlPanelPageOptions& options);

// The NoCPL value of the kept entries, in list order. Writes nothing when `listHasItems` is false.
// Returns how far the profile passes the entry limit (0 when it does not). Throws vx::Error.
int SaveControlPanelChoice(Registry& registry, const std::string& account, const std::vector<std::string>& kept,
                           bool listHasItems);

// CPL.inf's section of a language: its header line and the header that ends it.
struct CplSection {
    const char* header;
    const char* end;
};
CplSection cplSectionFor(std::uint16_t language);

// A fault of a CPL.inf line; `line` counts from 1.
struct CplInfFault {
    int line = 0;
    std::string reason;
};

// The lines of CPL.inf that a lookup uses: the run's language section, or the whole file.
class CplInf {
public:
    // Reads `folder` + "CPL.inf" (folder with a trailing backslash). A missing or empty file, or
    // one without the section's headers, gives no lines. An end header before its section gives
    // no lines and one fault.
    static CplInf load(const FileSystem& files, const std::string& folder, std::uint16_t language,
                       const ControlPanelPageOptions& options);
    static CplInf fromLines(const std::vector<std::string>& lines, std::uint16_t language,
                            const ControlPanelPageOptions& options);

    // LookUpCplText mode 1: the caption (text between "%1" and "%2") of the entry's line; nullopt
    // when no usable line names it.
    std::optional<std::string> caption(const std::string& name);
    // LookUpCplText mode 2: the description (text after "%2"); "" when no usable line names it.
    std::string description(const std::string& name);

    // Lines that were skipped, each logged once.
    const std::vector<CplInfFault>& faults() const { return m_faults; }

private:
    struct Line {
        int number;
        std::string text;
    };
    std::vector<Line> m_lines;
    bool m_lastWins = false;
    std::vector<CplInfFault> m_faults;

    const Line* find(const std::string& name, bool needsCaption);
    void fault(int line, std::string reason);
};

// Every fault of a CPL.inf's lines: an end header before the header of its section, an entry line
// without "%2", or with "%2" before "%1". Empty for a sound file.
std::vector<CplInfFault> CheckCplInf(const std::vector<std::string>& lines);

} // namespace vx
