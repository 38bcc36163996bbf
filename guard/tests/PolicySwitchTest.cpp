// Policy switching on a throw-away machine: the defaults, switching on and off with the recorded
// FILELOCK calls, the imports of Lock.reg and Unlock.reg by the machine's regedit, VXFmtMrg.exe,
// and the messages when the driver or the registry refuses.
#include "guard/PolicySwitch.h"
#include "core/FileLockControl.h"
#include "core/ProductSettings.h"
#include "guard/ControlPanelSwitch.h"
#include "guard/tests/GuardFixture.h"
#include "guard/tests/RecordingDevice.h"
#include "lang/Lang.h"
#include "platform/ProgramImage.h"
#include "platform/Wait.h"
#include "platform/testing/ScriptedUiHost.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>

namespace vx {
namespace {

using namespace std::chrono_literals;

class RecordingHost : public PolicyHost {
public:
    bool iconViewKnown = true;
    bool progman = true;
    bool scanMode = false;
    std::vector<std::string> calls;

    WindowHandle Owner() const override { return 7; }
    bool DesktopIconViewKnown() const override { return iconViewKnown; }
    void ShowDesktopIconView(bool show) override { calls.push_back(show ? "icons shown" : "icons hidden"); }
    bool ProgmanExists() const override { return progman; }
    bool ScanMode() const override { return scanMode; }
    void SetTrayPicture(TrayPicture picture) override
    {
        calls.push_back("Image" + std::to_string(static_cast<int>(picture)));
    }
    void BroadcastSettingChange() override { calls.push_back("WM_WININICHANGE"); }
    void EnableTimer2() override { calls.push_back("Timer2"); }
    void SetTimer3(bool enabled) override { calls.push_back(enabled ? "Timer3 on" : "Timer3 off"); }
    void SetSecurityOn(bool on) override { calls.push_back(on ? "SecurityOn" : "SecurityOff"); }
    void CloseCryptDisk() override { calls.push_back("CloseCryptDisk"); }
    bool AwaitEnd(Child& program, std::chrono::milliseconds bound) override
    {
        // What the guard's window may do while it waits: once.
        if (auto hook = std::exchange(duringWait, {}))
            hook();
        return program.waitFor(bound).has_value();
    }
    std::function<void()> duringWait;
};

class PolicySwitchTest : public test::GuardFixture {
protected:
    PolicySwitchTest()
    {
        // Both programs must exist on the machine before a switch is made, as switching starts
        // them.
        m_machine.writeFile("C:\\WINDOWS\\REGEDIT.EXE", imageText({ImageKind::Program, "regedit"}));
        m_machine.writeFile("C:\\VARNEX\\VXFmtMrg.exe", imageText({ImageKind::Program, "vxfmtmrg"}));
        makePolicyKeys();
    }

    // Returns nothing for a value that cannot be read, so a check against 0 fails when the value
    // was never written instead of passing by accident.
    std::optional<std::uint32_t> dword(RegRoot root, std::string_view key, const char* name)
    {
        RegValue value;
        if (registry().readValue(root, key, name, value) != RegStatus::Ok)
            return std::nullopt;
        return value.asDword();
    }
    std::optional<std::uint32_t> policy(const char* name)
    {
        return dword(RegRoot::LocalMachine, kExplorerPolicyKey, name);
    }

    // VXFmtMrg.exe runs unwaited: its notes may come a moment later.
    std::string formatMergerCalls(std::size_t expectedLines)
    {
        const auto run = m_machine.root() / "run";
        std::filesystem::create_directories(run);
        std::string text;
        waitForFolderChange(run, 10s, [&] {
            std::ifstream in(run / "VXFmtMrg.calls");
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= expectedLines;
        });
        return text;
    }

    RecordingHost m_host;
    ScriptedUiHost m_ui;
    TTreiber m_treiber{machine()};
    PolicySwitch m_switch{machine(), m_treiber, m_host, lang::kEnglish};
};

TEST_F(PolicySwitchTest, DefaultsAreWrittenOnlyWhereMissing)
{
    // The 0 set beforehand differs from the 1 that the other printer policies receive, so it shows
    // that an existing value is kept.
    setValue(RegRoot::LocalMachine, kExplorerPolicyKey, "NoAddPrinter", RegValue::dword(0));
    setValue(RegRoot::LocalMachine, profileKey(test::kUser), "Icons", RegValue::dword(1));
    m_switch.EnsurePolicyDefaults(test::kUser);
    EXPECT_EQ(policy("NoAddPrinter"), 0u);
    EXPECT_EQ(policy("NoDeletePrinter"), 1u);
    EXPECT_EQ(policy("NoPrinterTabs"), 1u);
    EXPECT_EQ(dword(RegRoot::LocalMachine, kWinOldAppPolicyKey, "NoRealMode"), 1u);
    EXPECT_EQ(dword(RegRoot::LocalMachine, product::kKey, product::kDiskAlgorithm), 2u);
    RegValue path;
    // The default is an empty text, so it is the Ok status that tells a written value from a
    // missing one.
    EXPECT_EQ(registry().readValue(RegRoot::LocalMachine, product::kKey, product::kDiskPath, path), RegStatus::Ok);
    EXPECT_EQ(path.asText(), "");
    const std::string profile = profileKey(test::kUser);
    EXPECT_EQ(dword(RegRoot::LocalMachine, profile, "DOS"), 1u);
    EXPECT_EQ(dword(RegRoot::LocalMachine, profile, "Drucker"), 1u);
    EXPECT_EQ(dword(RegRoot::LocalMachine, profile, "Icons"), 1u);
}

TEST_F(PolicySwitchTest, SwitchingOnImportsLockRegFirstThenWritesAndHides)
{
    test::RecordingDevice driver(machine(), kFileLockDevice);
    // Lock.reg clears a printer policy; the guard's own write must come after the import.
    m_machine.writeFile("C:\\VARNEX\\Lock.reg",
                        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + std::string(kExplorerPolicyKey) +
                            "]\r\n\"NoPrinterTabs\"=dword:00000000\r\n\"FromLockReg\"=dword:00000001\r\n");
    setValue(RegRoot::LocalMachine, std::string(kControlPanelNameSpace) + "\\{ENTRY}", "x", RegValue::text("1"));
    setValue(RegRoot::LocalMachine, kControlsFolderKey, "Presentation Cache", RegValue::text("cache"));
    m_switch.ActivateSecurity({true, true, true});

    EXPECT_EQ(policy("FromLockReg"), 1u);
    EXPECT_EQ(policy("NoPrinterTabs"), 1u);
    EXPECT_EQ(dword(RegRoot::LocalMachine, kWinOldAppPolicyKey, "NoRealMode"), 1u);
    RegValue ignored;
    EXPECT_EQ(registry().readValue(RegRoot::LocalMachine, kControlsFolderKey, "Presentation Cache", ignored),
              RegStatus::NotFound);
    // The entry's key has moved from the name space to the hidden key, from where switching off
    // brings it back.
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, std::string(kControlPanelHidden) + "\\{ENTRY}"));
    // Compares the whole list, so an extra, missing or reordered step fails. SecurityOn is
    // reported last.
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"icons hidden", "Image1", "WM_WININICHANGE", "Timer2",
                                                      "Timer3 on", "SecurityOn"}));
    const auto codes = driver.codes();
    // An assertion rather than an expectation, because back() on an empty list is undefined.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), filelock::kSetProtection);
    EXPECT_TRUE(m_ui.boxes().empty());
    EXPECT_EQ(formatMergerCalls(1), "VXFmtMrg.exe\n");
}

TEST_F(PolicySwitchTest, FlagsNotSetLeaveTheDefaultsInForce)
{
    test::RecordingDevice driver(machine(), kFileLockDevice);
    m_switch.EnsurePolicyDefaults(test::kUser);
    m_host.scanMode = true;
    // A flag that is false means the policy is not written; it does not write 0. The 1 from the
    // defaults therefore stays until DeactivateSecurity clears it.
    m_switch.ActivateSecurity({false, false, false});
    EXPECT_EQ(policy("NoPrinterTabs"), 1u) << "the default holds until security is switched off once";
    EXPECT_EQ(m_host.calls.front(), "Image4") << "no icons hidden without the flag; scan mode's picture";
    m_switch.DeactivateSecurity();
    EXPECT_EQ(policy("NoPrinterTabs"), 0u);
}

// The guard's window serves its events while an import runs: a switch asked for then comes after
// the one under way, whole.
TEST_F(PolicySwitchTest, ASwitchAskedForDuringAnImportRunsAfterTheOneUnderWay)
{
    test::RecordingDevice driver(machine(), kFileLockDevice);
    m_machine.writeFile("C:\\VARNEX\\Lock.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Locked]\r\n");
    m_host.duringWait = [this] { m_switch.DeactivateSecurity(); };
    m_switch.ActivateSecurity({false, false, false});
    const auto& calls = m_host.calls;
    const auto on = std::find(calls.begin(), calls.end(), "SecurityOn");
    const auto off = std::find(calls.begin(), calls.end(), "Timer3 off");
    ASSERT_NE(on, calls.end());
    ASSERT_NE(off, calls.end());
    EXPECT_LT(on, off) << "switching off began before switching on was done";
    EXPECT_EQ(calls.back(), "SecurityOff");
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, "Software\\Locked"));
}

TEST_F(PolicySwitchTest, SwitchingOffClearsEverythingAndImportsUnlockReg)
{
    test::RecordingDevice driver(machine(), kFileLockDevice);
    m_machine.writeFile("C:\\VARNEX\\Unlock.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Unlocked]\r\n");
    // Sets up by hand what an earlier switching on would have left, so that switching off is
    // tested alone.
    setValue(RegRoot::LocalMachine, std::string(kControlPanelHidden) + "\\{ENTRY}", "x", RegValue::text("1"));
    setValue(RegRoot::CurrentUser, kExplorerPolicyKey, "NoDrives", RegValue::dword(12));
    m_switch.DeactivateSecurity();
    // These values are read from the machine's key, while NoDrives was set for the current user.
    // Each must exist and be 0, because a missing value would not compare equal.
    for (const char* name : {"NoPrinterTabs", "NoDeletePrinter", "NoAddPrinter", "NoDrives"})
        EXPECT_EQ(policy(name), 0u) << name;
    EXPECT_EQ(dword(RegRoot::LocalMachine, kWinOldAppPolicyKey, "NoRealMode"), 0u);
    EXPECT_EQ(dword(RegRoot::CurrentUser, kExplorerPolicyKey, "NoDrives"), 0u);
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, "Software\\Unlocked"));
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, std::string(kControlPanelNameSpace) + "\\{ENTRY}"));
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"Timer3 off", "icons shown", "Image3", "CloseCryptDisk",
                                                      "WM_WININICHANGE", "SecurityOff"}));
    // The exact sequence counts here: the log switch, the announcement, then the protection
    // itself.
    EXPECT_EQ(driver.codes(), (std::vector<std::uint32_t>{filelock::kSetLogSwitch, filelock::kAnnounceProtection,
                                                          filelock::kSetProtection}));
    // The merger gets -u when security goes off and no argument when it comes on.
    EXPECT_EQ(formatMergerCalls(1), "VXFmtMrg.exe -u\n");
    EXPECT_TRUE(m_ui.boxes().empty());
}

TEST_F(PolicySwitchTest, DriverThatRefusesEitherWayShowsText201AndTheSequenceGoesOn)
{
    // Refuses the protection switch alone and accepts other codes, so the error can come from that
    // one step.
    test::RecordingDevice driver(machine(), kFileLockDevice, [](const DeviceRequest& request) {
        return DeviceAnswer{request.code != filelock::kSetProtection, {}};
    });
    m_ui.answer(MessageAnswer::Ok);
    m_switch.ActivateSecurity({});
    // Each direction shows one box, so each needs its own queued answer.
    m_ui.answer(MessageAnswer::Ok);
    m_switch.DeactivateSecurity();
    ASSERT_EQ(m_ui.boxes().size(), 2u);
    for (const MessageRequest& box : m_ui.boxes()) {
        EXPECT_EQ(box.text, "Error in assigning directory rights");
        EXPECT_EQ(box.caption, "Varnex");
        EXPECT_EQ(box.owner, 7u);
    }
    // The sequence ran to its end although the driver refused: the state is still reported as off.
    EXPECT_EQ(m_host.calls.back(), "SecurityOff");
}

TEST_F(PolicySwitchTest, WithoutTheDriverSwitchingOnSaysSo)
{
    // No device is served in this test, which leads to the same message as a refusal.
    m_ui.answer(MessageAnswer::Ok);
    m_switch.ActivateSecurity({});
    ASSERT_EQ(m_ui.boxes().size(), 1u);
    EXPECT_EQ(m_ui.boxes()[0].text, "Error in assigning directory rights");
    // The guard reports security as on even though the driver could not be reached.
    EXPECT_EQ(m_host.calls.back(), "SecurityOn");
}

} // namespace
} // namespace vx
