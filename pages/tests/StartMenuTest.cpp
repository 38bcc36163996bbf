// The Start-menu walk, the saved selection and the apply without a window, on a new machine's
// Start menu with the awkward entries of StartMenuFixture.h.
#include "pages/StartMenuWalk.h"
#include "pages/tests/StartMenuFixture.h"

#include "core/ProfileStore.h"
#include "platform/Error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vx {
namespace {

using test::kPrograms;
using test::kStartMenu;
using test::StartMenuMachine;

constexpr const char* kAnna = "Anna";
const std::string kP = std::string(kPrograms) + "\\";
// Node paths come back in upper case, so the prefix is spelt that way too. The closing backslash
// matters: Programs itself does not start with this text and so keeps its full path in
// describeTree.
const std::string kUpperP = "C:\\WINDOWS\\START MENU\\PROGRAMS\\";

// The switch has no default, so a compiler that checks enum switches can point out a new NodeKind.
// The "?" after it is reached only by a value outside the four named kinds.
const char* kindName(NodeKind kind)
{
    switch (kind) {
    case NodeKind::File:
        return "file";
    case NodeKind::Folder:
        return "folder";
    case NodeKind::BlockedRename:
        return "blocked";
    case NodeKind::RepeatedFolder:
        return "repeated";
    }
    return "?";
}

// One line per node below the root: kind, path below Programs, caption, target ("=" for the
// node's own path, "group" for the folder marker).
std::vector<std::string> describeTree(const StartMenuTree& tree)
{
    // Node 0 is the root and is left out here, so line k of the result describes node k + 1. Its
    // caption is checked apart from this list.
    std::vector<std::string> lines;
    for (int i = 1; i < tree.size(); ++i) {
        const StartMenuNode& n = tree.node(i);
        std::string below = n.path.starts_with(kUpperP) ? n.path.substr(kUpperP.size()) : n.path;
        // The own path is tested first, then the folder marker. EMPTY.LNK, whose target is its own
        // path, prints "=", ACCESSORIES prints "group", and CALCULATOR.LNK prints the program it
        // points to.
        std::string target = n.target == n.path ? "=" : n.target == kProgramGroupMarker ? "group" : n.target;
        lines.push_back(std::string(kindName(n.kind)) + " " + below + " | " + n.caption + " | " + target);
    }
    return lines;
}

// Reads through the same call as the page's model, without a progress callback. The saved
// selection is taken from the machine's registry during the read, so a test must store its lists
// before it calls this.
StartMenuRead readAnna(Machine& machine, PageHostKind host = PageHostKind::Administration)
{
    return ReadStartMenu(machine, {kAnna, kStartMenu}, StartMenuOptions::ForHost(host));
}

TEST(StartMenuWalk, ListsFilesThenFoldersAsTheAdministrationShowsThem)
{
    StartMenuMachine pc;
    // Keeps only the number from the latest progress call, which makes it the final count once the
    // read is over.
    int reported = 0;
    StartMenuRead read =
        ReadStartMenu(pc.machine(), {kAnna, kStartMenu}, StartMenuOptions::ForHost(PageHostKind::Administration),
                      [&reported](int nodes) { reported = nodes; });
    // A failed walk leaves an empty tree, and node(0) below would then have nothing to return. The
    // assertion ends the test first and prints the folder that failed.
    ASSERT_TRUE(read.walked()) << read.failedFolder;
    EXPECT_TRUE(read.writable());
    EXPECT_EQ(read.tree.node(0).caption, "Start Menu - Anna");
    // Within a folder the files come first, then the subfolders, each group in name order, and a
    // subfolder's contents follow it directly. "NOTEPAD (2).LNK" stands before "NOTEPAD.LNK"
    // because a space sorts before a dot. Repeated and blocked folders have a line of their own
    // but nothing below them, which is also what ends the walk at LOOP.
    const std::vector<std::string> expected = {
        "folder C:\\WINDOWS\\START MENU\\PROGRAMS | Programs | group",
        "file EMPTY.LNK | Empty | =", // 0 bytes: not resolved
        "file MS-DOS PROMPT.PIF | MS-DOS Prompt | C:\\WINDOWS\\COMMAND.COM",
        "file WINDOWS EXPLORER.LNK | Windows Explorer | C:\\WINDOWS\\EXPLORER.EXE",
        "folder ACCESSORIES | Accessories | group",
        "file ACCESSORIES\\CALCULATOR.LNK | Calculator | C:\\WINDOWS\\CALC.EXE",
        "file ACCESSORIES\\HIDDEN.LNK | Hidden | C:\\WINDOWS\\CALC.EXE",
        "file ACCESSORIES\\NOTEPAD (2).LNK | Notepad (2) | C:\\WINDOWS\\NOTEPAD.EXE",
        "file ACCESSORIES\\NOTEPAD.LNK | Notepad | C:\\WINDOWS\\NOTEPAD.EXE",
        "file ACCESSORIES\\READ.ME.TXT | Read.me.txt | =",
        "repeated AGAIN | Again | group", // a host link to Accessories
        "folder GAMES_OLD | Games_Old | group",
        "file GAMES_OLD\\SOLITAIRE.LNK | Solitaire | C:\\WINDOWS\\SOL.EXE",
        "repeated LOOP | Loop | group", // a host link back to the Start-menu folder
        "folder NETWORK | Network | group",
        "file NETWORK\\REPORT.LNK | Report | \\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE",
        "folder OFFICE | Office | group",
        "file OFFICE\\WRITE.LNK | Write | C:\\PROGRAMME\\OFFICE\\WRITE.EXE", // advertised
        "folder STARTUP | StartUp | group",
        "blocked TOOLS.NEW | Tools.New | group", // "Tools_New" is another folder
        "folder TOOLS_NEW | Tools_New | group",
        "folder VARNEX | Varnex | group",
        "file VARNEX\\VARNEX ADMINISTRATION.LNK | Varnex Administration | C:\\PROGRAMME\\VARNEX\\VXADMIN.EXE",
    };
    EXPECT_EQ(describeTree(read.tree), expected);
    // The count leaves out the root: 23 lines above, 24 nodes in the tree, 23 reported.
    EXPECT_EQ(reported, read.tree.size() - 1);
    // The Administration's read also changes the disk. Games.Old has become Games_Old, while
    // Tools.New keeps its name because Tools_New is already taken. Its Hex.lnk is still on the
    // disk although the tree does not list it.
    for (const auto& [name, folder] : {std::pair{"Games_Old", true},
                                       {"Games.Old", false},
                                       {"Tools.New", true},
                                       {"Tools_New", true},
                                       {"Tools.New/Hex.lnk", true}})
        EXPECT_EQ(std::filesystem::exists(pc.host(name)), folder) << name;
    // The lookup ignores case. TOOLS.NEW is the 20th line of the list above and therefore node 20.
    EXPECT_EQ(read.tree.Find(kUpperP + "tools.new"), 19 + 1);
    EXPECT_FALSE(read.tree.node(read.tree.Find(kUpperP + "LOOP")).checkable());
}

TEST(StartMenuWalk, TheWizardKeepsDottedFoldersAndCutsCaptionsAtTheFirstDot)
{
    StartMenuMachine pc;
    // The host kind picks the options, so the same Start menu gives other folder names and
    // captions than in the test above.
    StartMenuRead read = readAnna(pc.machine(), PageHostKind::NewUserWizard);
    ASSERT_TRUE(read.walked());
    const std::vector<std::string> lines = describeTree(read.tree);
    // Only the lines that differ or could differ from the Administration's are looked for.
    // Read.me.txt is cut to "Read" in its caption but keeps its whole path, and folder captions
    // keep their dots. HEX.LNK is listed here because TOOLS.NEW is walked as a normal folder.
    for (const char* line :
         {"file EMPTY.LNK | Empty | =", "file MS-DOS PROMPT.PIF | MS-DOS Prompt | C:\\WINDOWS\\COMMAND.COM",
          "file ACCESSORIES\\READ.ME.TXT | Read | =", "folder GAMES.OLD | Games.Old | group",
          "folder TOOLS.NEW | Tools.New | group", "file TOOLS.NEW\\HEX.LNK | Hex | C:\\WINDOWS\\HEX.EXE"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The wizard's read leaves the names on the disk alone.
    EXPECT_TRUE(std::filesystem::exists(pc.host("Games.Old")));
    EXPECT_FALSE(std::filesystem::exists(pc.host("Games_Old")));
}

TEST(StartMenuWalk, AMissingFolderLeavesNoTreeAndNamesTheFolder)
{
    StartMenuMachine pc(false);
    // The folder is passed directly rather than through readAnna, which would name the existing
    // Start menu.
    StartMenuRead read = ReadStartMenu(pc.machine(), {kAnna, "C:\\WINDOWS\\Profiles\\Anna\\Start Menu"},
                                       StartMenuOptions::ForHost(PageHostKind::Administration));
    EXPECT_FALSE(read.walked());
    EXPECT_FALSE(read.writable());
    EXPECT_TRUE(read.tree.empty());
    EXPECT_EQ(read.failedFolder, "C:\\WINDOWS\\Profiles\\Anna\\Start Menu");
    // Collect has to cope with a tree that has no root and then gives an empty selection.
    EXPECT_TRUE(read.tree.Collect().selection.empty());
}

// Each read lists the folders anew: what was made, renamed or emptied since the last read shows.
TEST(StartMenuWalk, EachReadSeesTheStartMenuAsItIsNow)
{
    StartMenuMachine pc;
    // Kept as text, so the later changes on the disk cannot alter what is compared.
    const std::vector<std::string> before = describeTree(readAnna(pc.machine()).tree);
    pc.link("Later\\Paint.lnk", "C:\\WINDOWS\\PBRUSH.EXE");
    pc.link("Accessories\\Calculator.lnk", "C:\\WINDOWS\\CALC32.EXE"); // the same shortcut, rewritten
    // Only the shortcut goes. The Network folder stays and remains a node, now with nothing below
    // it.
    std::filesystem::remove(pc.host("Network") / "Report.lnk");
    const std::vector<std::string> after = describeTree(readAnna(pc.machine()).tree);
    for (const char* line : {"folder LATER | Later | group", "file LATER\\PAINT.LNK | Paint | C:\\WINDOWS\\PBRUSH.EXE",
                             "file ACCESSORIES\\CALCULATOR.LNK | Calculator | C:\\WINDOWS\\CALC32.EXE"}) {
        // Absence before is checked as well as presence after. Otherwise a line that was there all
        // along would pass and prove nothing about the second read.
        EXPECT_EQ(std::find(before.begin(), before.end(), line), before.end()) << line;
        EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
    }
    const std::string gone = "file NETWORK\\REPORT.LNK | Report | \\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE";
    EXPECT_NE(std::find(before.begin(), before.end(), gone), before.end());
    EXPECT_EQ(std::find(after.begin(), after.end(), gone), after.end());
    // Later and Paint add two nodes, Report takes one away and the rewritten Calculator keeps its
    // place: 2 - 1 = 1.
    EXPECT_EQ(after.size(), before.size() + 1);
}

TEST(StartMenuSaved, SavedItemsCheckTheirNodesInTheirOrder)
{
    StartMenuMachine pc;
    // One saved list, the nodes it should check and the state the root should end in.
    struct Case {
        std::vector<std::string> saved;
        std::vector<std::string> checked; // every checked node, below Programs ("" for Programs)
        CheckState root;
    };
    // Saved paths match without regard to case, and a vanished or empty item is passed over. The
    // items work in their stored order: KEINE after NETWORK clears it again, while KEINE before
    // NETWORK leaves NETWORK checked. WRITE.LNK is the only entry of OFFICE, so checking it
    // completes the group, whereas NOTEPAD.LNK leaves ACCESSORIES partly checked and out of the
    // list.
    const Case cases[] = {
        {{"programs\\accessories\\notepad.lnk", "PROGRAMS\\GONE.LNK", ""},
         {"ACCESSORIES\\NOTEPAD.LNK"},
         CheckState::PartlyChecked},
        {{"PROGRAMS\\NETWORK", "KEINE"}, {}, CheckState::Unchecked},
        {{"KEINE", "PROGRAMS\\NETWORK"}, {"NETWORK", "NETWORK\\REPORT.LNK"}, CheckState::PartlyChecked},
        {{"PROGRAMS\\LOOP", "PROGRAMS\\TOOLS.NEW"}, {}, CheckState::Unchecked}, // nodes without a box
        {{"PROGRAMS\\OFFICE\\WRITE.LNK"}, {"OFFICE", "OFFICE\\WRITE.LNK"}, CheckState::PartlyChecked},
    };
    for (const Case& c : cases) {
        WriteProfileList(pc.machine().registry(), kAnna, kListListViewFolder, c.saved);
        // The selection is applied while the tree is read, so each case needs a read of its own
        // after its list is stored.
        StartMenuRead read = readAnna(pc.machine());
        ASSERT_TRUE(read.writable());
        std::vector<std::string> checked;
        // Starts below Programs. The path of node 1 is one character shorter than kUpperP, and
        // substr would throw for it.
        for (int i = 2; i < read.tree.size(); ++i)
            if (read.tree.node(i).state == CheckState::Checked)
                checked.push_back(read.tree.node(i).path.substr(kUpperP.size()));
        EXPECT_EQ(checked, c.checked) << c.saved.front();
        EXPECT_EQ(read.tree.node(0).state, c.root) << c.saved.front();
    }
    // ALLE checks the whole tree, the root and the nodes without a box included, so the loop below
    // runs from 0 and tests no exceptions.
    WriteProfileList(pc.machine().registry(), kAnna, kListListViewFolder, {"ALLE"});
    StartMenuRead all = readAnna(pc.machine());
    for (int i = 0; i < all.tree.size(); ++i)
        EXPECT_EQ(all.tree.node(i).state, CheckState::Checked) << all.tree.node(i).path;
}

TEST(StartMenuSaved, ASelectionThatIsNotTextIsNamedAndNotWrittenOver)
{
    StartMenuMachine pc(false);
    Registry& registry = pc.machine().registry();
    // Stores a readable selection first, so the number written next turns a good list into a bad
    // one.
    WriteProfileList(registry, kAnna, kListListViewFolder, {"PROGRAMS\\NETWORK"});
    const std::string key = profileKey(kAnna) + "\\" + kListListViewFolder;
    // Puts a number where the list holds text. The write itself must succeed, or the read below
    // would meet an undamaged list.
    ASSERT_EQ(registry.writeValue(RegRoot::LocalMachine, key, "1", RegValue::dword(7)), RegStatus::Ok);
    StartMenuRead read = readAnna(pc.machine());
    // Walking and writing are judged apart: the folders were read without trouble, but the tree
    // may not be applied because that would replace a selection nobody could read.
    EXPECT_TRUE(read.walked());
    EXPECT_FALSE(read.writable());
    // The message has to name both the list and the value, so that the entry can be found in the
    // registry.
    EXPECT_NE(read.savedSelectionFault.find("ListViewFolder"), std::string::npos) << read.savedSelectionFault;
    EXPECT_NE(read.savedSelectionFault.find("'1'"), std::string::npos) << read.savedSelectionFault;
    // An unreadable selection checks nothing, not even the items that might have been legible.
    for (int i = 0; i < read.tree.size(); ++i)
        EXPECT_EQ(read.tree.node(i).state, CheckState::Unchecked);
}

// Holds the three stored lists so that one comparison covers them. The defaulted operator compares
// them item by item, so order and duplicates count.
struct Lists {
    std::vector<std::string> listViewFolder, menuFolder, menuFiles;
    bool operator==(const Lists&) const = default;
};

// The values are given in the order of the fields of Lists. A change to one order needs the same
// change to the other, since all three have the same type and a swap would compile.
Lists storedLists(Registry& registry)
{
    return {ReadProfileList(registry, kAnna, kListListViewFolder), ReadProfileList(registry, kAnna, kListMenuFolder),
            ReadProfileList(registry, kAnna, kListMenuFiles)};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Lists. A
// failed comparison then shows readable rows such as "[ALLE; ]" instead of raw bytes.
void PrintTo(const Lists& lists, std::ostream* out)
{
    for (const auto* list : {&lists.listViewFolder, &lists.menuFolder, &lists.menuFiles}) {
        *out << "\n  [";
        for (const std::string& item : *list)
            *out << item << "; ";
        *out << "]";
    }
}

// Applies the tree with exactly the given nodes checked (paths below Programs, "" for the root,
// "." for Programs).
void applyChecked(Machine& machine, StartMenuTree& tree, const std::vector<std::string>& checked)
{
    // Clearing the root clears everything below it. Without this step the checks of the previous
    // case would stay, as the callers reuse one tree.
    tree.SetState(0, CheckState::Unchecked);
    for (const std::string& path : checked) {
        // Programs needs its own sign because kUpperP ends in a backslash and so cannot name it.
        // Find gives a negative number for an unknown path.
        const int node = path.empty() ? 0 : path == "." ? 1 : tree.Find(kUpperP + path);
        // The assertion leaves only this helper, before anything is written. The calling test goes
        // on and then compares the old lists.
        ASSERT_GE(node, 0) << path;
        tree.SetState(node, CheckState::Checked);
    }
    WriteStartMenuLists(machine.registry(), {kAnna, kStartMenu}, tree.Collect(),
                        StartMenuOptions::ForHost(PageHostKind::Administration));
}

TEST(StartMenuApply, WritesTheThreeListsOfTheCheckedTree)
{
    StartMenuMachine pc;
    // One tree serves all cases; applyChecked resets it each time.
    StartMenuRead read = readAnna(pc.machine());
    ASSERT_TRUE(read.writable());
    const std::string calc = "C:\\WINDOWS\\CALC.EXE", notepad = "C:\\WINDOWS\\NOTEPAD.EXE";
    const std::string readMe = kUpperP + "ACCESSORIES\\READ.ME.TXT", empty = kUpperP + "EMPTY.LNK";
    const std::string report = "\\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE", write = "C:\\PROGRAMME\\OFFICE\\WRITE.EXE";
    // The targets follow the order of the tree, and duplicates stay: Calculator and Hidden both
    // give CALC.EXE, the two Notepad links both give NOTEPAD.EXE. A file without a resolved target
    // is listed by its own path.
    const std::vector<std::string> allFiles = {empty,
                                               "C:\\WINDOWS\\COMMAND.COM",
                                               "C:\\WINDOWS\\EXPLORER.EXE",
                                               calc,
                                               calc,
                                               notepad,
                                               notepad,
                                               readMe,
                                               "C:\\WINDOWS\\SOL.EXE",
                                               report,
                                               write,
                                               "C:\\PROGRAMME\\VARNEX\\VXADMIN.EXE"};
    struct Case {
        const char* what;
        std::vector<std::string> checked;
        Lists expected;
    };
    // ListViewFolder names the topmost checked nodes. MenuFolder also names the partly checked
    // folders on the way, marked by a dot at the end. For NOTEPAD.LNK alone these are "PROGRAMS."
    // and "PROGRAMS\ACCESSORIES.", then the link. A wholly checked folder has no dot and stands
    // for its contents. OFFICE appears instead of WRITE.LNK because that link is all it holds. An
    // empty group is stored but adds no file.
    const Case cases[] = {
        {"the root", {""}, {{"ALLE"}, {"ALLE"}, allFiles}},
        {"nothing", {}, {{"KEINE"}, {"KEINE"}, {}}},
        {"the root's only child, with boxless nodes below", {"."}, {{"ALLE"}, {"ALLE"}, allFiles}},
        {"one program in a group",
         {"ACCESSORIES\\NOTEPAD.LNK"},
         {{"PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK"},
          {"PROGRAMS.", "PROGRAMS\\ACCESSORIES.", "PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK"},
          {notepad}}},
        {"a whole group: two shortcuts to one program, a text file",
         {"ACCESSORIES"},
         {{"PROGRAMS\\ACCESSORIES"}, {"PROGRAMS.", "PROGRAMS\\ACCESSORIES"}, {calc, calc, notepad, notepad, readMe}}},
        {"a 0-byte link, a network program, a group's last program",
         {"EMPTY.LNK", "NETWORK", "OFFICE\\WRITE.LNK"},
         {{"PROGRAMS\\EMPTY.LNK", "PROGRAMS\\NETWORK", "PROGRAMS\\OFFICE"},
          {"PROGRAMS.", "PROGRAMS\\EMPTY.LNK", "PROGRAMS\\NETWORK", "PROGRAMS\\OFFICE"},
          {empty, report, write}}},
        {"an empty group", {"STARTUP"}, {{"PROGRAMS\\STARTUP"}, {"PROGRAMS.", "PROGRAMS\\STARTUP"}, {}}},
    };
    for (const Case& c : cases) {
        // Five old items are more than any case writes to this list; the longest has four. An item
        // left over from the earlier list would therefore show in the comparison.
        WriteProfileList(pc.machine().registry(), kAnna, kListMenuFolder, {"OLD", "OLD", "OLD", "OLD", "OLD"});
        applyChecked(pc.machine(), read.tree, c.checked);
        EXPECT_EQ(storedLists(pc.machine().registry()), c.expected) << c.what;
        // What was applied reads back as it was checked.
        StartMenuRead again = readAnna(pc.machine());
        // The Start menu does not change between the two reads, so the same index means the same
        // node in both trees.
        for (int i = 0; i < read.tree.size(); ++i) {
            // Nodes without a box are skipped, since a saved item does not check them and their
            // state need not come back.
            if (read.tree.node(i).checkable()) {
                EXPECT_EQ(again.tree.node(i).state, read.tree.node(i).state)
                    << c.what << ": " << read.tree.node(i).path;
            }
        }
    }
}

TEST(StartMenuApply, ARefusedWriteLeavesAllThreeListsAsTheyWere)
{
    StartMenuMachine pc(false);
    Registry& registry = pc.machine().registry();
    StartMenuRead read = readAnna(pc.machine());
    // Gives all three lists known contents before the refusal, so that there is something to
    // preserve.
    applyChecked(pc.machine(), read.tree, {"ACCESSORIES"});
    const Lists before = storedLists(registry);

    // Another writer's trigger refuses MenuFolder, the last list written.
    sqlite3* db = nullptr;
    // A second connection to the registry's own file, next to the one the Registry object uses.
    ASSERT_EQ(sqlite3_open(pc.machine().registryFile().c_str(), &db), SQLITE_OK);
    // The trigger aborts any insert under a key named MenuFolder. The refusal comes when the other
    // lists have already been written, so the test can tell a rolled-back write from a
    // half-finished one. The CAST lets the name match even if it is stored as a blob, which SQLite
    // never treats as equal to text.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON reg_values WHEN new.key IN (SELECT id FROM "
                           "reg_keys WHERE CAST(name AS TEXT) = 'MenuFolder') BEGIN SELECT RAISE(ABORT, 'refused'); "
                           "END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    // The trigger is part of the database file and stays in force after this connection closes.
    sqlite3_close(db);

    // Checking everything would alter all three lists, so any part of the write that stuck would
    // be seen.
    read.tree.SetState(0, CheckState::Checked);
    EXPECT_THROW(WriteStartMenuLists(registry, {kAnna, kStartMenu}, read.tree.Collect(),
                                     StartMenuOptions::ForHost(PageHostKind::Administration)),
                 Error);
    EXPECT_EQ(storedLists(registry), before);
}

} // namespace
} // namespace vx
