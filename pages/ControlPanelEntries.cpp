// The Control panel page's entries, its NoCPL save and CPL.inf.
#include "pages/ControlPanelEntries.h"

#include "core/LogonIntegration.h"
#include "core/ProfileStore.h"
#include "core/VersionInfo.h"
#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/Log.h"
#include "platform/PolicyKeys.h"
#include "platform/Session.h"

#include <algorithm>
#include <array>

namespace vx {
namespace {

// Builds the list of Control panel items from the system's files and registry, marks those the
// account keeps, and looks up their texts in CPL.inf. Listing and text lookup are separate: the
// listing supplies names, and a CplInf built once for a language answers caption and description
// queries by name. Both lookups go through one search, which records unusable lines as faults on
// the way. CheckCplInf applies the same line rules to a whole file without a lookup. The host's
// options decide the folder, the sources and which of several matching lines counts.
constexpr const char* kHiddenApplet = "password.cpl";
constexpr std::string_view kCaptionMark = "%1";
constexpr std::string_view kDescriptionMark = "%2";

struct LanguageSection {
    std::array<std::uint16_t, 4> languages;
    CplSection section;
};

// A section ends where the next one in the file begins, so the end headers form a chain from
// "[Englisch]" through "[Deutsch]" to "[Ende]". Adding or moving a section means changing its
// neighbour's end too. English stays outside the table because it is the fallback for languages
// not listed there.
constexpr CplSection kEnglish{"[Englisch]", "[Deutsch]"};
constexpr std::array<LanguageSection, 6> kSections = {{
    {{1031, 2055, 3079}, {"[Deutsch]", "[Spanisch]"}},
    {{1034, 2058, 3082}, {"[Spanisch]", "[Französisch]"}},
    {{1036, 2060, 3084, 4108}, {"[Französisch]", "[Italienisch]"}},
    {{1040, 2064}, {"[Italienisch]", "[Russisch]"}},
    {{1046, 2070}, {"[Portugisisch]", "[Ende]"}},
    {{1049, 1058}, {"[Russisch]", "[Portugisisch]"}},
}};

// The headers are written in UTF-8 above; the file holds Windows-1252.
std::string headerText(const char* header)
{
    std::string text;
    // The "ç" of "[Französisch]" is two bytes in UTF-8 but one in Windows-1252, so the unconverted
    // header would never equal the file's line.
    cp1252::fromUtf8(header, text);
    return text;
}

int lineIndex(const std::vector<std::string>& lines, const std::string& header)
{
    // The whole line has to match apart from case, so a header with a trailing space is not found.
    // The first match wins.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (cp1252::equalsIgnoreCase(lines[i], header))
            return static_cast<int>(i);
    return -1;
}

bool isHeaderLine(std::string_view line)
{
    return line.starts_with('[') && line.ends_with(']');
}

// Why an entry line cannot be used; empty when it can. A line without "%1" still gives a
// description.
std::string lineFault(std::string_view line)
{
    // Both marks are searched from the start of the line, so the first "%1" and the first "%2"
    // decide. "A.CPL%2Text" passes, "A.CPL%2Text%1Name" does not. Callers may cut a passed line at
    // "%2" without checking again.
    std::size_t description = line.find(kDescriptionMark);
    if (description == std::string_view::npos)
        return "no \"%2\"";
    std::size_t caption = line.find(kCaptionMark);
    if (caption != std::string_view::npos && caption > description)
        return "\"%2\" comes before \"%1\"";
    return {};
}

std::string applet(const FindEntry& entry)
{
    return cp1252::toUpper(entry.name);
}

} // namespace

ControlPanelPageOptions controlPanelPageOptions(PageHostKind kind)
{
    if (kind == PageHostKind::NewUserWizard)
        return {.appletsInWindowsSystem = true,
                .listsNameSpace = false,
                .wholeInfFile = true,
                .lastInfLineWins = true,
                .widthFollowsDescription = true};
    return {};
}

ControlPanelListing ListControlPanelEntries(Machine& machine, const std::string& account,
                                            const ControlPanelPageOptions& options)
{
    ControlPanelListing listing;
    Session session(machine);
    const std::string folder =
        options.appletsInWindowsSystem ? session.windowsFolder() + "\\System" : session.systemFolder();
    std::vector<FindEntry> found;
    // A folder that cannot be listed has no applets.
    machine.files().findFiles(folder + "\\*.cpl", dosattr::Stored, found);
    for (const FindEntry& entry : found) {
        if (entry.isFolder() || cp1252::equalsIgnoreCase(entry.name, kHiddenApplet))
            continue;
        std::optional<std::string> description = ReadFileDescription(machine.files(), folder + "\\" + entry.name);
        // The upper-cased name is what a later save stores and what CPL.inf lines are compared
        // with.
        listing.entries.push_back({applet(entry), description.value_or(kUnknownCaption), true, false});
    }

    if (options.listsNameSpace) {
        std::vector<std::string> keys;
        // Opened read-only: a missing key lists nothing.
        machine.registry().subkeyNames(RegRoot::LocalMachine, kControlPanelNameSpace, keys);
        // Compares upper-cased copies only; the keys keep their own case in the listing.
        std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
            return cp1252::toUpper(a) < cp1252::toUpper(b);
        });
        for (const std::string& key : keys)
            listing.entries.push_back({key, kNameSpacePrefix + key, false, false});
    }

    try {
        for (const std::string& item : ReadProfileList(machine.registry(), account, kListNoCpl)) {
            // Applets and name-space keys share one NoCPL list, so an item is looked up among both
            // by name. An item that matches no entry is passed over.
            auto entry =
                std::find_if(listing.entries.begin(), listing.entries.end(),
                             [&item](const ControlPanelEntry& e) { return cp1252::equalsIgnoreCase(e.name, item); });
            if (!item.empty() && entry != listing.entries.end())
                entry->kept = true;
        }
    } catch (const std::exception& e) {
        listing.choiceError = std::string(kListNoCpl) + ": " + e.what();
        // The entries stay listed, but without marks, so a partly applied choice can't be taken
        // for the stored one.
        for (ControlPanelEntry& entry : listing.entries)
            entry.kept = false;
    }
    return listing;
}

int SaveControlPanelChoice(Registry& registry, const std::string& account, const std::vector<std::string>& kept,
                           bool listHasItems)
{
    // With no items on the page an empty `kept` says nothing about the account's choice, so the
    // stored list is left alone. The limit is still checked.
    if (listHasItems)
        WriteProfileList(registry, account, kListNoCpl, kept);
    return CheckEntryLimit(registry, account);
}

CplSection cplSectionFor(std::uint16_t language)
{
    for (const LanguageSection& entry : kSections)
        if (std::find(entry.languages.begin(), entry.languages.end(), language) != entry.languages.end())
            return entry.section;
    return kEnglish;
}

CplInf CplInf::load(const FileSystem& files, const std::string& folder, std::uint16_t language,
                    const ControlPanelPageOptions& options)
{
    std::vector<std::string> lines;
    // A file that can't be read gives an object without lines: captions are then nullopt and
    // descriptions empty.
    if (files.readLines(folder + kCplInfName, lines) != WinError::Success)
        return {};
    return fromLines(lines, language, options);
}

CplInf CplInf::fromLines(const std::vector<std::string>& lines, std::uint16_t language,
                         const ControlPanelPageOptions& options)
{
    CplInf inf;
    inf.m_lastWins = options.lastInfLineWins;
    int first = 0;
    int end = static_cast<int>(lines.size());
    if (!options.wholeInfFile) {
        const CplSection section = cplSectionFor(language);
        first = lineIndex(lines, headerText(section.header));
        // The end header is searched from the top of the file, not from `first`, which is how an
        // end before its section can be noticed below.
        end = lineIndex(lines, headerText(section.end));
        if (first < 0 || end < 0)
            return inf;
        if (end < first) {
            inf.fault(end + 1, "end header " + lines[static_cast<std::size_t>(end)] + " comes before its section " +
                                   lines[static_cast<std::size_t>(first)]);
            return inf;
        }
    }
    // The range starts at the header line itself and stops before the end header. Each line keeps
    // its number in the file, counted from 1, so faults point to the right place even when only
    // one section is loaded.
    for (int i = first; i < end; ++i)
        inf.m_lines.push_back({i + 1, lines[static_cast<std::size_t>(i)]});
    return inf;
}

void CplInf::fault(int line, std::string reason)
{
    // Every lookup runs over the lines again and can meet the same bad line, so a line already
    // recorded is neither logged nor added twice.
    for (const CplInfFault& known : m_faults)
        if (known.line == line)
            return;
    log::warning(std::string(kCplInfName) + " line " + std::to_string(line) + " is skipped: " + reason);
    m_faults.push_back({line, std::move(reason)});
}

const CplInf::Line* CplInf::find(const std::string& name, bool needsCaption)
{
    auto usable = [&](const Line& line) {
        // A line belongs to a name when it starts with it, case included. An empty name would
        // match every line, so it is refused.
        if (name.empty() || !line.text.starts_with(name))
            return false;
        // Only lines that start with the wanted name get this far, so a lookup reports faults for
        // that name alone. The search then goes on to the next line.
        if (std::string why = lineFault(line.text); !why.empty()) {
            fault(line.number, why);
            return false;
        }
        // A line with a description but no caption is passed over for captions without being a
        // fault.
        return !needsCaption || line.text.find(kCaptionMark) != std::string::npos;
    };
    if (m_lastWins) {
        // Searching from the back makes the last usable line win; a faulty last line falls back to
        // the one before it. The pointer returned refers into `m_lines`, so it holds only while
        // that vector is unchanged.
        auto found = std::find_if(m_lines.rbegin(), m_lines.rend(), usable);
        return found == m_lines.rend() ? nullptr : &*found;
    }
    auto found = std::find_if(m_lines.begin(), m_lines.end(), usable);
    return found == m_lines.end() ? nullptr : &*found;
}

std::optional<std::string> CplInf::caption(const std::string& name)
{
    const Line* line = find(name, true);
    if (!line)
        return std::nullopt;
    // The search has made sure that both marks exist in the right order, so the length can't go
    // negative. In "MAIN.CPL%1Mouse%2Sets the mouse" the caption starts at 10 and "%2" is at 15,
    // which gives the five characters "Mouse".
    std::size_t start = line->text.find(kCaptionMark) + kCaptionMark.size();
    return line->text.substr(start, line->text.find(kDescriptionMark) - start);
}

std::string CplInf::description(const std::string& name)
{
    const Line* line = find(name, false);
    return line ? line->text.substr(line->text.find(kDescriptionMark) + kDescriptionMark.size()) : std::string();
}

std::vector<CplInfFault> CheckCplInf(const std::vector<std::string>& lines)
{
    std::vector<CplInfFault> faults;
    std::vector<CplSection> sections = {kEnglish};
    for (const LanguageSection& entry : kSections)
        sections.push_back(entry.section);
    for (const CplSection& section : sections) {
        const int first = lineIndex(lines, headerText(section.header));
        const int end = lineIndex(lines, headerText(section.end));
        // A section with either header absent is no fault here; only a wrong order is.
        if (first >= 0 && end >= 0 && end < first)
            faults.push_back({end + 1, "end header " + lines[static_cast<std::size_t>(end)] +
                                           " comes before its section " + lines[static_cast<std::size_t>(first)]});
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Blank lines and headers carry no entry, so the "%2" rule must not be applied to them.
        std::string_view line = lines[i];
        if (line.find_first_not_of(" \t") == std::string_view::npos || isHeaderLine(line))
            continue;
        if (std::string why = lineFault(line); !why.empty())
            faults.push_back({static_cast<int>(i + 1), why});
    }
    // Section faults were added before line faults, so sorting puts the report in file order.
    std::stable_sort(faults.begin(), faults.end(),
                     [](const CplInfFault& a, const CplInfFault& b) { return a.line < b.line; });
    return faults;
}

} // namespace vx
