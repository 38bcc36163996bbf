// The guard's policy switching: the policy and profile defaults written at every start, and the
// steps that switch security on and off (Windows policy values, Control Panel entries, desktop
// icons, the optional "Lock.reg" and "Unlock.reg", VXFmtMrg.exe, the settings broadcast). What
// lies in the guard's window (icons, tray picture, timers, the broadcast, the crypto disk) is
// reached through PolicyHost, so the sequence runs without a window in tests.
#pragma once

#include "guard/FLTreiber.h"
#include "lang/TextNumbers.h"
#include "platform/PolicyKeys.h"
#include "platform/UiHost.h"

#include "platform/Child.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace vx {

// The tray pictures: normal, the animation's second frame, security off, scan mode.
enum class TrayPicture { Image1 = 1, Image2 = 2, Image3 = 3, Image4 = 4 };

// The logged-on user's profile flags as the guard read them.
struct ProfileFlags {
    bool dos = false;
    bool printers = false;
    bool icons = false;
};

// What the switching steps need from the guard's window.
class PolicyHost {
public:
    virtual ~PolicyHost() = default;
    virtual WindowHandle Owner() const = 0;
    // The desktop's icon view ("SHELLDLL_DefView" below "Progman"), when the guard has found it.
    virtual bool DesktopIconViewKnown() const = 0;
    virtual void ShowDesktopIconView(bool show) = 0;
    // A window of class "Progman" exists.
    virtual bool ProgmanExists() const = 0;
    virtual bool ScanMode() const = 0;
    virtual void SetTrayPicture(TrayPicture picture) = 0;
    // WM_WININICHANGE to all top-level windows.
    virtual void BroadcastSettingChange() = 0;
    virtual void EnableTimer2() = 0;
    virtual void SetTimer3(bool enabled) = 0;
    virtual void SetSecurityOn(bool on) = 0;
    virtual void CloseCryptDisk() = 0;
    // Waits up to `bound` for the end of a program the switching must not race with; true when it
    // ended. A window keeps serving its events meanwhile (a switch asked for then runs after
    // this one); without a window the wait just blocks.
    virtual bool AwaitEnd(Child& program, std::chrono::milliseconds bound)
    {
        return program.waitFor(bound).has_value();
    }
};

class PolicySwitch {
public:
    PolicySwitch(Machine& machine, TTreiber& treiber, PolicyHost& host, std::uint16_t language);

    // Writes each missing printer, real-mode, crypto-disk and profile default of `user`. Registry
    // errors are logged; nothing is shown.
    void EnsurePolicyDefaults(const std::string& user);
    // Switches security on for the flags (texts 201 and 202 on failures; the sequence goes on).
    void ActivateSecurity(const ProfileFlags& flags);
    // Switches security off (texts 200 and 201 on failures; the sequence goes on).
    void DeactivateSecurity();
    // A switch asked for while another one waits (PolicyHost::AwaitEnd) runs once that one is
    // done, as it would have with a guard busy until then.

    // How long an import of "Lock.reg" or "Unlock.reg" may take before the guard goes on.
    void SetRegeditBound(std::chrono::milliseconds bound) { m_regeditBound = bound; }

private:
    Machine& m_machine;
    TTreiber& m_treiber;
    PolicyHost& m_host;
    std::uint16_t m_language;
    std::chrono::milliseconds m_regeditBound{10'000};
    bool m_switching = false;
    std::deque<std::function<void()>> m_deferred;

    void runSwitch(std::function<void()> step);
    void activate(const ProfileFlags& flags);
    void deactivate();

    std::string programFolder();
    void importRegFile(std::string_view name);
    void runFormatMerger(bool unlock);
    void showText(lang::TextId text);
    bool writeDword(RegRoot root, std::string_view key, std::string_view name, std::uint32_t value);
    bool deleteValue(RegRoot root, std::string_view key, std::string_view name);
};

// Starts a machine program and waits up to `bound` for its end through `host`. False when it
// could not start, or did not end within the bound (it then runs on).
bool runProgramAndWait(Machine& machine, PolicyHost& host, const std::string& program,
                       const std::vector<std::string>& arguments, std::chrono::milliseconds bound);

} // namespace vx
