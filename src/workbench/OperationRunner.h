// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a device operation off the window thread. The window stays live: it
// repaints, its timers fire, the top bar shows the tip, the progress with its
// step text and a Cancel button, and every other device action is disabled
// until the operation ends, so nothing re-enters. Questions the operation
// asks are shown by the window thread while the operation waits.

#include "operations/Interaction.h"
#include "operations/OperationResult.h"

#include <functional>

namespace kpl27 {

class TDefDeviceWorkFrame;

using TOperation = std::function<TOpResult(TInteraction &)>;

enum class TRunStyle {
    // The top bar shows tip, progress and Cancel; every other device action
    // is disabled until the end.
    Progress,
    // A short exchange (a poll of the card reader, one card): nothing is
    // shown, the window repaints and its timers fire, user input waits.
    Quiet,
};

// Runs op on a worker thread and returns its result once it has ended (the
// window's events are handled meanwhile, as a modal dialog handles them).
// A job still running (StartJob) is waited for first.
// An exception thrown by op is rethrown here, on the window thread.
TOpResult RunOperation(TDefDeviceWorkFrame *frame, const TOperation &op, TRunStyle style = TRunStyle::Progress);

// A job: a short exchange that the window does not wait for (a poll of the
// card reader, the reader's reset when a dialog opens). op runs on a worker
// thread, quietly and without questions; done runs on the window thread with
// its result once it has ended. While it runs, OperationRunning() is true, so
// timer handlers skip their tick, and a RunOperation waits for it to end.
// Returns false, starting nothing, while an operation or a job runs.
using TJobDone = std::function<void(const TOpResult &)>;
bool StartJob(TDefDeviceWorkFrame *frame, const TOperation &op, TJobDone done);
// Handles the window's events (no user input) until no job runs.
void WaitForJob(TDefDeviceWorkFrame *frame);

// The window's answer to an operation's result: a failure shows its message
// in the error box and abandons the user action (EAbort); a cancel shows what
// was done; a success shows its information, if any. Declined shows nothing.
void ReportResult(const TOpResult &result);

// RunOperation, then ReportResult; returns the result when it did not fail.
TOpResult RunAndReport(TDefDeviceWorkFrame *frame, const TOperation &op, TRunStyle style = TRunStyle::Progress);

}  // namespace kpl27
