// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Debug page: which flats' monitors are online, and their voltages.

#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace kpl27 {

class TDefDeviceWorkFrame;
class TMyADODataset;
class TMyADODatasetModel;
struct TFlatState;

class TDebugPage : public QWidget {
    Q_OBJECT
public:
    explicit TDebugPage(TDefDeviceWorkFrame *frame);

    // The polling runs over Edit_StartAddr..Edit_EndAddr. Link detection of
    // the communication thread pauses while they run and resumes in every
    // outcome.
    void RunOnlineCheck();
    void RunDiagnose();
    void ClearDebugTable();
    // The report tables from the Debug table.
    void FillOnlineReport();
    void FillDiagnoseReport();
    // The tab-separated result files.
    void ExportOnlineResult(const QString &fileName);
    void ExportDiagnoseResult(const QString &fileName);
    // Whether the table holds a Diagnose result (the voltage columns show).
    bool VoltageColumnsShown() const;

    void Btn_OnlineCheckClick();
    void Btn_DiagnoseClick();
    void Btn_PrintDebugClick();
    void Btn_ExportDebugClick();

    QSpinBox *Edit_StartAddr = nullptr, *Edit_EndAddr = nullptr;
    QPushButton *Btn_OnlineCheck = nullptr, *Btn_Diagnose = nullptr, *Btn_PrintDebug = nullptr,
                *Btn_ExportDebug = nullptr;
    QTableView *Grid_Debug = nullptr;
    // The outcome of the last check in words ("8 of 32 online").
    QLabel *Label_Summary = nullptr;
    // Address, RoomNo, Name, FDDip, WorkVoltage, StandbyVoltage, Online
    // (0 online, 1 offline, 2 error).
    TMyADODataset *Query_Debug = nullptr;
    TMyADODataset *RepData_Online = nullptr, *RepData_Diagnose = nullptr;

private:
    void RunPolling(bool diagnose);
    void AppendFlat(const TFlatState &flat);
    void SetVoltageColumnsShown(bool shown);
    void ArrangeColumns();
    QStringList ResultLines(bool diagnose) const;
    void FillReport(TMyADODataset &report, bool diagnose);

    TDefDeviceWorkFrame *FFrame;
    TMyADODatasetModel *FModel = nullptr;
    bool FVoltageShown = false;
};

}  // namespace kpl27
