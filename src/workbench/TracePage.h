// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Trace page: bus traffic as the station sees it, live.

#include <QWidget>

class QPushButton;
class QTableView;
class QTimer;

namespace kpl27 {

class TDefDeviceWorkFrame;
class TMyADODataset;

class TTracePage : public QWidget {
    Q_OBJECT
public:
    explicit TTracePage(TDefDeviceWorkFrame *frame);

    // Before the page is left: a running trace is stopped as by its Stop
    // button. False when it did not stop (the page then stays).
    bool LeavePage();
    // A trace runs from a confirmed Start to a confirmed Stop. It is a state
    // of the page, not a running operation: Stop Trace is its Cancel.
    bool Tracing() const { return FTracing; }

    void Btn_StartTraceClick();
    void Btn_StopTraceClick();
    void Btn_ClearTraceClick();
    void Btn_PrintTraceClick();
    void Btn_ExportTraceClick();
    // Everything exchanged on the bus since the list was last cleared, as a
    // capture file that Wireshark opens. The program keeps the last
    // MaxLogLines records: a capture that starts later than the clear says
    // so, in the file and to the user.
    void Btn_SaveCaptureClick();
    // Empty on success, else why the file could not be written. shortfall:
    // set to what the file lacks at its start, empty when it lacks nothing.
    QString SaveCaptureFile(const QString &fileName, QString *shortfall = nullptr);
    // Moves the records the communication thread queued into the table.
    void TraceTimerTimer();
    void ExportTraceText(const QString &fileName);

    QPushButton *Btn_StartTrace = nullptr, *Btn_StopTrace = nullptr, *Btn_ClearTrace = nullptr,
                *Btn_PrintTrace = nullptr, *Btn_ExportTrace = nullptr, *Btn_SaveCapture = nullptr;
    QTableView *Grid_Trace = nullptr;
    QTimer *TraceTimer = nullptr;
    // No, TraceTime, TransSucc, SrcAddr, DestAddr, TransCode, TransData.
    TMyADODataset *Query_Trace = nullptr;

    // The grid keeps the newest records: at 20 a second, the last 25 minutes.
    static constexpr int MaxTraceRows = 30000;

private:
    void CreateTraceTable();
    TDefDeviceWorkFrame *FFrame;
    void SetTracing(bool on);
    bool FTracing = false;
    int FTraceNo = 0;  // number of the last record, counted since the last Clear
    qint64 FCaptureFromUs = 0;  // the wire history saved by Save Capture starts here
};

}  // namespace kpl27
