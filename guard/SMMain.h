// TVX98Main: the guard's window. Never shown; it holds the tray icon and its two menus and the
// three timers, decides at its creation whether this session is protected, switches security on
// and off (PolicySwitch), runs the tray's commands (their prompts, the crypto disk and the log
// viewer are parts of their own) and ends the session's protection cleanly.
#pragma once

#include "core/DatenMain.h"
#include "guard/FLTreiber.h"
#include "guard/GuardCryptDisk.h"
#include "guard/GuardLogViewer.h"
#include "guard/GuardPrompts.h"
#include "guard/PolicySwitch.h"
#include "guard/ProgramEndWait.h"
#include "guard/Tray.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// The timers' intervals; tests shorten them.
struct GuardTiming {
    int timer1Ms = 1000;
    int timer2Ms = 1000;
    int timer3Ms = 500;
    int animationStepMs = 150;
    std::chrono::milliseconds regeditBound{10'000};
};

// What the guard's window works with; all outlive it.
struct GuardParts {
    Machine& machine;
    TTreiber& treiber;
    TVXDataMain& data;
    Tray& tray;
    std::uint16_t language;
    GuardTiming timing;
};

class TVX98Main : public QWidget, public PolicyHost {
    Q_OBJECT

public:
    explicit TVX98Main(const GuardParts& parts);
    ~TVX98Main() override;

    void FormCreate();
    // The icon's start, once the desktop is there (Timer1), with its animation.
    void AddTrayIcon();
    void TrayCallback(TrayMouse message);
    // Windows ends the session: the clean end of FormCloseQuery, also while security is on.
    void EndSession();

    bool SecurityOn() const { return m_securityOn; }
    bool ScanModeOn() const { return m_scanMode->isChecked(); }
    bool ScanModeAtStart() const { return m_scanModeAtStart; }
    TrayPicture Picture() const { return m_picture; }
    bool AnimationPlaying() const { return m_animationStep >= 0; }
    // The program is to end (unprotected session, the Exit item, the session's end).
    bool Ended() const { return m_ended; }
    // The menu the tray shows now, and an item of it by name (null when it is not on it).
    QMenu* CurrentMenu() const { return m_securityOn ? m_popupMenu2 : m_popupMenu1; }
    QAction* MenuItem(const QString& name) const;
    // The permission to open the access log, as its menu item asks it: in scan mode given, else
    // the administrator's password at the log's prompt (text 297 for a wrong one).
    bool MayOpenAccessLog();

    // PolicyHost.
    WindowHandle Owner() const override;
    bool DesktopIconViewKnown() const override { return m_desktopIconView; }
    void ShowDesktopIconView(bool show) override;
    bool ProgmanExists() const override;
    bool ScanMode() const override { return ScanModeOn(); }
    void SetTrayPicture(TrayPicture picture) override;
    void BroadcastSettingChange() override;
    void EnableTimer2() override { m_timer2.start(); }
    void SetTimer3(bool enabled) override;
    void SetSecurityOn(bool on) override { m_securityOn = on; }
    // Unchecks the Partition item and closes the crypto disk.
    void CloseCryptDisk() override;
    bool AwaitEnd(Child& program, std::chrono::milliseconds bound) override
    {
        return awaitEndServingEvents(program, bound);
    }

signals:
    // The program is to end now.
    void ended();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Machine& m_machine;
    TTreiber& m_treiber;
    TVXDataMain& m_data;
    Tray& m_tray;
    std::uint16_t m_language;
    GuardTiming m_timing;
    PolicySwitch m_policy;
    GuardPrompts m_prompts;
    GuardCryptDisk m_cryptDisk;
    GuardLogViewer m_logViewer;

    bool m_securityOn = false;
    bool m_desktopIconView = false;
    ProfileFlags m_profile;
    bool m_protectThisSession = true;
    bool m_scanModeAtStart = false;
    bool m_ended = false;
    bool m_sessionEnding = false;
    TrayPicture m_picture = TrayPicture::Image1;
    int m_animationStep = -1;

    QMenu* m_popupMenu1;
    QMenu* m_popupMenu2;
    QAction* m_open;
    QAction* m_beenden;
    QAction* m_sicherheitAktivieren;
    QAction* m_sicherheitDeaktivieren;
    QAction* m_scanMode;
    QAction* m_dateiOk;
    QAction* m_partition;
    QTimer m_timer1;
    QTimer m_timer2;
    QTimer m_timer3;
    QTimer m_animation;

    bool LoadSettings();
    void Timer1Timer();
    void RemoveTrayIcon();
    void Timer2Timer();
    void Timer3Timer();
    void Sicherheitdeaktivieren1Click();
    void Sicherheitaktivieren1Click();
    void OpenClick();
    void BeendenClick();
    void ScanModi1Click();
    void DateiOKClick();
    void PartitionClick();
    // Closes the crypto disk, removes the icon, empties the log and writes "Status" 0. False when
    // one of them failed (the program then ends at once).
    bool FormCloseQuery();
    void StartAdministration();
    void EmptyAccessLog();

    void buildMenus();
    void setMenuTexts();
    void animationStep();
    void sendScanMode(bool on);
    void deletePresentationCache();
    void finish();
};

} // namespace vx
