// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated station on a real pseudo-terminal, and the program's main
// window pointed at it through Config.xml in a temporary program folder.

#include "ScriptedBoxes.h"
#include "SimStation.h"
#include "shell/MainFormUnit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace kpl27::testing {

// Runs the event loop until pred holds or ms pass; returns pred().
bool WaitFor(const std::function<bool()> &pred, int ms = 5000);
// Lets queued events run for a while (for "nothing else happens" checks).
void Settle(int ms);

// Runs act on the first visible top-level widget of class T as soon as one
// shows (a modal dialog runs its own event loop, which runs this).
template <class T>
void OnDialog(std::function<void(T &)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<T *>(w);
            if (d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(*d);
                return;
            }
        }
    });
    timer->start();
}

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
