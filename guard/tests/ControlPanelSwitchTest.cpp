// The Control Panel switch on a machine's registry: what moves, what stays, and that hiding and
// restoring give back the entries as they were.
#include "guard/ControlPanelSwitch.h"

#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Runs SwitchControlPanel and moveRegistryKey on a test machine's registry and compares what is
// left on the visible and the hidden side. The fixture builds entries with several value types and
// a subkey, and tree() lists a whole branch with relative paths, so a snapshot of one side can be
// compared directly with the other. Snapshots are taken before a switch and compared after it,
// which shows lost values, changed types and a changed order as well as missing keys.
const std::string kNs(kControlPanelNameSpace);
const std::string kHidden(kControlPanelHidden);

class ControlPanelSwitchTest : public ::testing::Test {
protected:
    Registry& registry() { return m_machine.registry(); }

    // An entry with a default value, a typed value and a subkey with a value of its own.
    void addEntry(const std::string& parent, const std::string& name, const std::string& caption)
    {
        std::string key = parent + "\\" + name;
        // Creating the deeper key also creates the entry above it, so the value writes below find
        // both.
        ASSERT_EQ(registry().createKey(RegRoot::LocalMachine, key + "\\Settings"), RegStatus::Ok);
        registry().writeValue(RegRoot::LocalMachine, key, "", RegValue::text(caption));
        registry().writeValue(RegRoot::LocalMachine, key, "Flags", RegValue::dword(7));
        // The length is given because the data starts with a NUL: built from the bare literal, the
        // string would be empty. The value also shows whether a move keeps binary data whole.
        registry().writeValue(RegRoot::LocalMachine, key, "Blob", {regtype::Binary, std::string("\0\1\2", 3)});
        // The added "!" makes the subkey's text differ from the entry's caption, so that mixing up
        // the two levels would show.
        registry().writeValue(RegRoot::LocalMachine, key + "\\Settings", "Level", RegValue::text(caption + "!"));
    }

    // Every key below `path` and every value, in the order the registry lists them.
    std::vector<std::string> tree(const std::string& path)
    {
        std::vector<std::string> lines;
        std::vector<NamedValue> values;
        // A missing key gives the same empty list as an empty one; where the difference matters,
        // the tests ask keyExists.
        if (registry().values(RegRoot::LocalMachine, path, values) != RegStatus::Ok)
            return lines;
        for (const auto& [name, value] : values)
            lines.push_back("[" + name + "] " + std::to_string(value.type) + " " + value.data);
        std::vector<std::string> names;
        registry().subkeyNames(RegRoot::LocalMachine, path, names);
        for (const std::string& name : names) {
            // The key's own line comes first, then its content with the name in front: for {AAA}
            // the lines are "{AAA}", its values as "{AAA}\[Flags] ..." and later "{AAA}\Settings".
            // An empty subkey therefore still leaves a trace.
            lines.push_back(name);
            for (const std::string& line : tree(path + "\\" + name))
                lines.push_back(name + "\\" + line);
        }
        return lines;
    }

    std::vector<std::string> names(const std::string& path)
    {
        std::vector<std::string> result;
        registry().subkeyNames(RegRoot::LocalMachine, path, result);
        return result;
    }

    test::TestMachine m_machine;
};

TEST_F(ControlPanelSwitchTest, HidingAndRestoringGiveBackEveryEntryAsItWas)
{
    addEntry(kNs, "{AAA}", "Scanners");
    addEntry(kNs, "{BBB}", "Fonts");
    addEntry(kNs, "{CCC}", "Printers");
    const std::vector<std::string> before = tree(kNs);

    SwitchControlPanel(registry(), ControlPanelMode::HideAll);
    EXPECT_TRUE(names(kNs).empty());
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, kNs)) << "the NameSpace key itself stays";
    // The vectors are compared in order, so this also demands that the three entries arrive in
    // their old sequence.
    EXPECT_EQ(tree(kHidden), before);

    SwitchControlPanel(registry(), ControlPanelMode::RestoreAll);
    EXPECT_EQ(tree(kNs), before);
    EXPECT_TRUE(names(kHidden).empty());
}

TEST_F(ControlPanelSwitchTest, RestoresOneEntryByName)
{
    addEntry(kNs, "{AAA}", "Scanners");
    addEntry(kNs, "{BBB}", "Fonts");
    SwitchControlPanel(registry(), ControlPanelMode::HideAll);
    const std::vector<std::string> hiddenBefore = tree(kHidden);

    struct Case {
        std::string entry;
        bool moves;
    };
    // The rows share one registry and run in sequence. The refused names come first, because each
    // is checked against the untouched hidden tree; {bbb} comes last, as it changes both sides.
    const Case cases[] = {
        {"", false},
        {"{ZZZ}", false},           // not hidden
        {"{BBB}\\Settings", false}, // no single key name
        {"..\\NameSpace", false},
        {"{bbb}", true}, // key names compare without regard to case
    };
    for (const Case& c : cases) {
        SwitchControlPanel(registry(), ControlPanelMode::RestoreOne, c.entry);
        if (!c.moves) {
            EXPECT_TRUE(names(kNs).empty()) << c.entry;
            EXPECT_EQ(tree(kHidden), hiddenBefore) << c.entry;
        }
    }
    // The restored key carries the spelling of the request, {bbb}, not the stored {BBB}.
    EXPECT_EQ(names(kNs), std::vector<std::string>{"{bbb}"});
    EXPECT_EQ(names(kHidden), std::vector<std::string>{"{AAA}"});
    // Asked with the old spelling, which still finds the key, and one level down, to show that the
    // subkey came along.
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, kNs + "\\{BBB}\\Settings"));
}

TEST_F(ControlPanelSwitchTest, AnEntryOnBothSidesStaysOnBoth)
{
    addEntry(kNs, "{AAA}", "Scanners");
    addEntry(kNs, "{BBB}", "Fonts");
    // The caption differs from the visible twin's "Fonts"; with equal contents an overwritten twin
    // would go unnoticed.
    addEntry(kHidden, "{BBB}", "Old fonts");
    const std::vector<std::string> hiddenTwin = tree(kHidden + "\\{BBB}");
    const std::vector<std::string> visibleTwin = tree(kNs + "\\{BBB}");

    SwitchControlPanel(registry(), ControlPanelMode::HideAll);
    // {AAA} has moved away, while {BBB} stays visible because its name is already taken on the
    // hidden side.
    EXPECT_EQ(names(kNs), std::vector<std::string>{"{BBB}"});
    EXPECT_EQ(tree(kHidden + "\\{BBB}"), hiddenTwin) << "the hidden twin is not overwritten";

    SwitchControlPanel(registry(), ControlPanelMode::RestoreAll);
    // {AAA} now stands last: it was created anew behind {BBB}, which never left the key.
    EXPECT_EQ(names(kNs), (std::vector<std::string>{"{BBB}", "{AAA}"}));
    EXPECT_EQ(names(kHidden), std::vector<std::string>{"{BBB}"});
    EXPECT_EQ(tree(kNs + "\\{BBB}"), visibleTwin);

    // Naming the entry does not override the rule: with both places taken, RestoreOne leaves the
    // twins as they are too.
    SwitchControlPanel(registry(), ControlPanelMode::RestoreOne, "{BBB}");
    EXPECT_EQ(tree(kNs + "\\{BBB}"), visibleTwin);
    EXPECT_EQ(tree(kHidden + "\\{BBB}"), hiddenTwin);
}

TEST_F(ControlPanelSwitchTest, MissingKeysAreNoError)
{
    // Neither key exists yet, so each of the three modes meets a missing source.
    SwitchControlPanel(registry(), ControlPanelMode::HideAll);
    SwitchControlPanel(registry(), ControlPanelMode::RestoreAll);
    SwitchControlPanel(registry(), ControlPanelMode::RestoreOne, "{AAA}");
    EXPECT_FALSE(registry().keyExists(RegRoot::LocalMachine, kNs));
    EXPECT_FALSE(registry().keyExists(RegRoot::LocalMachine, kHidden)) << "nothing is created when nothing moves";

    addEntry(kNs, "{AAA}", "Scanners");
    SwitchControlPanel(registry(), ControlPanelMode::HideAll);
    EXPECT_EQ(names(kHidden), std::vector<std::string>{"{AAA}"}) << "-NameSpace is made for the first entry";
}

TEST(MoveRegistryKey, MovesOnlyFromAnExistingKeyToAFreeOne)
{
    test::TestMachine machine;
    Registry& registry = machine.registry();
    registry.createKey(RegRoot::LocalMachine, "Software\\A\\Child");
    // This key is empty; that it exists is enough to refuse it as a target.
    registry.createKey(RegRoot::LocalMachine, "Software\\Taken");
    EXPECT_FALSE(moveRegistryKey(registry, "Software\\Missing", "Software\\B"));
    EXPECT_FALSE(registry.keyExists(RegRoot::LocalMachine, "Software\\B"));
    EXPECT_FALSE(moveRegistryKey(registry, "Software\\A", "Software\\Taken"));
    // The target lies inside the source, so the move would copy the key into itself and then
    // delete both. It must be refused before any part of the new branch is created.
    EXPECT_FALSE(moveRegistryKey(registry, "Software\\A", "Software\\A\\Child\\Inside"));
    EXPECT_TRUE(registry.keyExists(RegRoot::LocalMachine, "Software\\A\\Child"));
    EXPECT_FALSE(registry.keyExists(RegRoot::LocalMachine, "Software\\A\\Child\\Inside"))
        << "a failed move leaves nothing";
    // After the refusals the same source still moves whole, with its child, once the target is
    // free.
    EXPECT_TRUE(moveRegistryKey(registry, "Software\\A", "Software\\B"));
    EXPECT_TRUE(registry.keyExists(RegRoot::LocalMachine, "Software\\B\\Child"));
    EXPECT_FALSE(registry.keyExists(RegRoot::LocalMachine, "Software\\A"));
}

} // namespace
} // namespace vx
