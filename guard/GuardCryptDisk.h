// The guard's side of the crypto disk: its settings, read at each load of the guard's settings,
// and opening and closing the disk through CRYPTDSK. The menu item that shows whether the disk is
// open is the window's.
#pragma once

#include "core/DatenMain.h"
#include "guard/FLTreiber.h"
#include "platform/Machine.h"

namespace vx {

class GuardPrompts;

class GuardCryptDisk {
public:
    // All outlive the disk; `prompts` shows its boxes.
    GuardCryptDisk(Machine& machine, TTreiber& treiber, TVXDataMain& data, const GuardPrompts& prompts);

    // Reads the disk's settings from the product settings into the driver's state. An error in
    // them is logged and passed over: the disk stays unavailable. True when a container is set.
    bool LoadSettings();
    // Opens the container on the highest free drive letter (texts 234 and 226 say how it went),
    // lets the user's rules reach the new drive and tells the shell. False when no container is
    // set or found, no letter is free or CRYPTDSK refused.
    bool OpenCryptDisk();
    // Flushes and closes the first disk CRYPTDSK lists as open; nothing when none is open or the
    // driver does not answer.
    void CloseCryptDisk();

private:
    Machine& m_machine;
    TTreiber& m_treiber;
    TVXDataMain& m_data;
    const GuardPrompts& m_prompts;

    void rebuildAndSend();
};

} // namespace vx
