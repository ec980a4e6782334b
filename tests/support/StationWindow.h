// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated station on a real pseudo-terminal, and the program's main
// window pointed at it through Config.xml in a temporary program folder.

#include "ScriptedBoxes.h"
#include "SimStation.h"
#include "shell/MainFormUnit.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kpl27::testing {

// Runs the event loop until pred holds or ms pass; returns pred().
bool WaitFor(const std::function<bool()> &pred, int ms = 5000);
// Lets queued events run for a while (for "nothing else happens" checks).
void Settle(int ms);

class TStationWindow {
public:
    // writeConfig false: no Config.xml at all.
    explicit TStationWindow(bool writeConfig = true, bool startStation = true);
    ~TStationWindow();

    // Creates and shows the main window (the thread starts when it is shown).
    TMainForm &Open();
    // Open, then wait until the window counts the station as linked and the
    // new-device handling is done.
    TMainForm &OpenLinked();

    // The user's settings folder of the window under test (not created).
    QString UserConfigDir() const;

    TSimStation Station;
    TScriptedBoxes *Boxes = nullptr;  // owned by the message-box service
    QTemporaryDir Dir;
    QString LinkPath;
    std::unique_ptr<TMainForm> Form;
    TDefDeviceWorkFrame &Frame() { return *Form->DefDeviceWorkFrame; }

private:
    std::unique_ptr<TMessageService> FPrevious;
};

}  // namespace kpl27::testing
