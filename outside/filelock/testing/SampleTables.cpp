// The sample machine's rule tables and accesses.
#include "outside/filelock/testing/SampleTables.h"

#include "core/RulePaths.h"
#include "platform/Error.h"

#include <algorithm>

namespace vx::filelock::sample {
namespace {

// Builds rule lines and accesses from counters alone, so the same sizes give the same data on
// every run. The table functions write lines as text and have linesOf parse them; profileTable
// puts systemLines behind its own lines, which therefore come first in the first-match order.
// sessionAccesses repeats the numbering of profileTable to make paths that meet its lines, so the
// two must change together and be given the same `entries`.
const std::string kStart = "C:\\WINDOWS\\STARTMEN\xDC";
std::string n(std::size_t value)
{
    return std::to_string(value);
}

} // namespace

std::vector<RuleLine> linesOf(const std::vector<std::string>& texts)
{
    std::vector<RuleLine> lines;
    for (const std::string& text : texts) {
        RuleLine line;
        if (!parseRuleLine(text, line))
            throw Error("not a rule line: " + text);
        lines.push_back(line);
    }
    return lines;
}

std::vector<RuleLine> systemLines()
{
    std::vector<std::string> texts = {rules::folderChainLine("C:\\VARNEX")};
    for (std::string& text :
         rules::fixedRuleLines({"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\ANWENDUNGSDATEN",
                                "C:\\WINDOWS\\DESKTOP", "C:\\VARNEX"}))
        texts.push_back(std::move(text));
    texts.push_back(rules::cryptContainerLine());
    return linesOf(texts);
}

std::vector<RuleLine> profileTable(std::size_t entries)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < entries; ++i) {
        // A group line is followed by two lines for shortcuts in that group: entry 4 names
        // "PROGRAMM 4.LNK" in "GRUPPE 3", since 4 / 3 * 3 is 3.
        if (i % 3 == 0)
            texts.push_back("00009009|" + kStart + "\\PROGRAMME\\GRUPPE " + n(i) + "|*.*");
        else
            texts.push_back("00008009|" + kStart + "\\PROGRAMME\\GRUPPE " + n(i / 3 * 3) + "|PROGRAMM " + n(i) +
                            ".LNK");
    }
    texts.push_back("0000D07F|" + kStart + "|*.*");
    for (std::size_t i = 0; i < entries * 5 / 6; ++i) {
        // Every tenth program lies on the network share. Entry 17 is a local one: 17 / 5 gives
        // "HERSTELLER 3", with "PRODUKT 17" and "PROG17.EXE".
        if (i % 10 == 0)
            texts.push_back("00008049|/APPS\\TOOL" + n(i) + "|TOOL" + n(i) + ".EXE");
        else
            texts.push_back("00008049|C:\\PROGRAMME\\HERSTELLER " + n(i / 5) + "\\PRODUKT " + n(i) + "|PROG" + n(i) +
                            ".EXE");
    }
    for (const char* program : {"SYSTRAY.EXE", "TASKMON.EXE", "LOADQM.EXE", "STATE.EXE"})
        texts.push_back(std::string("00008049|C:\\WINDOWS|") + program);
    for (const char* program : {"VIRENSCAN.EXE", "DRUCKER.EXE"})
        texts.push_back(std::string("00008049|C:\\PROGRAMME\\START|") + program);
    for (std::size_t i = 0; i < entries * 4 / 5; ++i) {
        switch (i % 4) {
        case 0:
            texts.push_back("00008000|C:\\DATEN\\PROJEKT " + n(i) + "|*.*");
            break;
        case 1:
            texts.push_back("00008009|C:\\SPIELE\\SPIEL " + n(i) + "|SPIEL" + n(i) + ".EXE");
            break;
        case 2:
            texts.push_back("00008000|C:\\DOKUMENTE|BRIEF" + n(i) + ".DOC");
            break;
        default:
            // The "/" before the name marks a file in the root of a share; RuleTable drops it
            // before the pattern is sorted.
            texts.push_back("00008009|/|/NETZ" + n(i) + ".EXE");
            break;
        }
    }
    // With 480 entries the texts number 480 + 1 + 400 + 4 + 2 + 384 = 1,271 before the system
    // lines.
    std::vector<RuleLine> lines = linesOf(texts);
    for (RuleLine& line : systemLines())
        lines.push_back(std::move(line));
    return lines;
}

std::vector<SampleAccess> sessionAccesses(std::size_t entries, std::size_t count)
{
    // The same fraction as in profileTable keeps program numbers in its range; the floor of 1
    // keeps the modulo below from dividing by zero.
    const std::size_t programs = std::max<std::size_t>(entries * 5 / 6, 1);
    const std::size_t allowed = std::max<std::size_t>(entries * 4 / 5, 4);
    std::vector<SampleAccess> accesses;
    for (std::size_t k = 0; accesses.size() < count; ++k) {
        // The large prime step scatters the numbers: with 400 programs, rounds 1 and 2 take 319
        // and 238.
        std::size_t i = (k * 7919) % programs;
        std::size_t j = (k * 104729) % allowed;
        std::size_t m = (k * 31) % std::max<std::size_t>(entries, 1);
        // Rounding picks a number whose line is of the wanted kind: with 480 entries and j = 281,
        // "PROJEKT 280", "SPIEL 281" and "NETZ283.EXE" have lines of their own. "BRIEF281.DOC" has
        // none, as only numbers with remainder 2 get one.
        const SampleAccess round[] = {
            {Operation::RdFi, "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL"},
            {Operation::RdFi, "C:\\WINDOWS\\SYSTEM\\USER" + n(k % 40) + ".DLL"},
            {Operation::Exec, "C:\\PROGRAMME\\HERSTELLER " + n(i / 5) + "\\PRODUKT " + n(i) + "\\PROG" + n(i) + ".EXE"},
            {Operation::RdFi,
             "C:\\PROGRAMME\\HERSTELLER " + n(i / 5) + "\\PRODUKT " + n(i) + "\\DATEN\\TEIL" + n(k % 9) + ".DAT"},
            {Operation::OpFi, kStart + "\\PROGRAMME\\GRUPPE " + n(m / 3 * 3) + "\\PROGRAMM " + n(m) + ".LNK"},
            {Operation::List, kStart + "\\PROGRAMME\\GRUPPE " + n(m / 3 * 3) + "\\UNTER\\X" + n(k % 5) + ".LNK"},
            {Operation::WrFi, "C:\\DOKUMENTE\\BRIEF" + n(j) + ".DOC"},
            {Operation::WrFi, "C:\\DATEN\\PROJEKT " + n(j / 4 * 4) + "\\2024\\Q" + n(k % 4 + 1) + "\\BERICHT.XLS"},
            {Operation::Exec, "C:\\SPIELE\\SPIEL " + n(j / 4 * 4 + 1) + "\\SPIEL" + n(j / 4 * 4 + 1) + ".EXE"},
            {Operation::Exec, "C:\\DOWNLOADS\\SETUP" + n(k % 13) + ".EXE"},
            {Operation::OpFi, "C:\\GESPERRT\\GEHEIM" + n(k % 3) + ".TXT"},
            {Operation::DelFi, "C:\\NURLESEN\\LISTE" + n(k % 6) + ".TXT"},
            {Operation::Exec, "\\\\SERVER\\SHARE\\APPS\\TOOL" + n(i / 10 * 10) + "\\TOOL" + n(i / 10 * 10) + ".EXE"},
            {Operation::Exec, "N:\\NETZ" + n(j / 4 * 4 + 3) + ".EXE"},
            {Operation::RdFi, "C:\\EIGENE DATEIEN\\BILDER\\URLAUB " + n(k % 50) + ".JPG"},
            {Operation::List, "C:\\WINDOWS\\FONTS\\ARIAL" + n(k % 8) + ".TTF"},
        };
        // A round has 16 accesses and the last may be cut short: a count of 40 takes two rounds
        // and 8 of the third.
        for (const SampleAccess& access : round)
            if (accesses.size() < count)
                accesses.push_back(access);
    }
    return accesses;
}

} // namespace vx::filelock::sample
