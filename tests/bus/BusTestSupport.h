// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the transport tests: a simulated station on a fresh
// pseudo-terminal link, the real communication thread opened on that link,
// and waiting for a condition with a deadline.

#include "SimStation.h"
#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Param.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace kpl27 {

// Processes Qt events while it waits; true once cond holds.
bool WaitFor(const std::function<bool()> &cond, int timeoutMs);

// One log line split into its tick and hexadecimal bytes.
struct TLogLine {
    quint32 Tick;
    QString Hex;
};
std::vector<TLogLine> ParseLog(const QStringList &lines);

struct TStationRig {
    QTemporaryDir Dir;
    QString Link;
    TSimStation Station;
    // Stands in for the main window; it goes with the rig, so that a model
    // handed over after the rig's end is dropped.
    std::unique_ptr<QObject> MainWindow;
    std::unique_ptr<TRS485CommThread> Thread;
    std::vector<QString> Models;  // models handed over to the "main window"
    QStringList Log;              // everything taken from the log so far

    TStationRig();
    ~TStationRig();
    void StartThread();
    // Started and linked, device type handed over and acknowledged.
    bool LinkUp();
    const QStringList &TakeLog();
};

// Every log line sent or received, as hex, in order.
QStringList HexOf(const std::vector<TLogLine> &lines);

}  // namespace kpl27
