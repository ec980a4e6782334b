// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration sheet of the door station: the configuration page
// (tags, device information, every parameter of the Parameter page) and the user code programming
// table, one ruled row per flat with its DIP setting and call button.

#include "Reports.h"

#include "Artwork.h"
#include "KPL27ConfigFrameUnit.h"
#include "NameListPage.h"
#include "data/MyADODataSetUnit.h"
#include "data/ShareDataUnit.h"
#include "data/TableDefs.h"

#include <QComboBox>

namespace kpl27 {

namespace {

// The frame keeps the two report tables; each print makes them afresh.
TMyADODataset &FreshTable(TDefDeviceWorkFrame &frame, const QString &name, void (*define)(TMyADODataset &))
{
    // Only direct children of the frame are searched by object name, so repeated prints reuse one
    // dataset; Close and the new definition drop the rows of the last print.
    auto *table = frame.findChild<TMyADODataset *>(name, Qt::FindDirectChildrenOnly);
    if (!table)
        table = new TMyADODataset(name, &frame);
    table->Close();
    define(*table);
    table->CreateDataSet();
    return *table;
}

QString VoltsText(double v)
{
    // Zero or a negative reading shows as unknown; 3.3 gives " 3.30", padded to five characters.
    return v > 0 ? QString::asprintf("%5.2f", v) : Msg(TMsg::Unknown);
}

// The DIP-switch picture of a flat's monitor for a "Monitor Dip" value 1..32.
QPixmap DipPicture(const QString &fdDip)
{
    bool ok = false;
    const int d = fdDip.toInt(&ok);
    // Text that is not a number or lies outside 1..32 gives a null pixmap; the caller leaves
    // DIPMap unset when the bytes come back empty.
    return ok && d >= 1 && d <= 32 ? DipSwitchPicture(d, DipLargeSize) : QPixmap();
}

// The picture of call button b (from 1) on the panels fitted on the
// NameList page; none for a row without a button.
QPixmap ButtonPicture(TDefDeviceWorkFrame &frame, int b)
{
    // An index of 0 or less gives a null pixmap, so rows without a button get no BtnMap.
    return b > 0 ? CallButtonPicture(frame.Page_NameList->PanelStr(), b) : QPixmap();
}

QVariant Value(const TMyADODataset &ds, int row, const char *column)
{
    // Reads by row index through DisplayValue, so the dataset's cursor is neither needed nor
    // moved.
    return ds.DisplayValue(row, ds.FieldByName(QString::fromLatin1(column)).Index());
}

QImage Picture(const TMyADODataset &ds, int row, const char *column)
{
    return PictureFromBytes(Value(ds, row, column).toByteArray());
}

void LayoutConfigurationPage(TReportCanvas &c, const TMyADODataset &info)
{
    auto text = [&](const char *column) {
        // An empty info table prints blank values instead of reading a row that is not there.
        return info.RecordCount() > 0 ? Value(info, 0, column).toString() : QString();
    };
    c.Text(QRectF(0, 0, c.Width(), 14), QStringLiteral("DOOR STATION CONFIGURATION"), TReportCanvas::Font(20, true),
           Qt::AlignCenter);
    c.Y = 24;
    const QFont sectionFont = TReportCanvas::Font(13, true);
    const QFont captionFont = TReportCanvas::Font(10.5);
    const QFont valueFont = TReportCanvas::Font(10.5, true);
    struct TRow {
        const char *Caption;
        const char *Column;
    };
    // Each section takes a 9-unit heading, a rule, 2 units of gap, 8 units per row and 10 after;
    // the Device section starting at Y = 24 has its rule at 33, rows at 35 and 43, and ends at Y =
    // 61.
    auto section = [&](const char *heading, std::initializer_list<TRow> rows) {
        c.Text(QRectF(0, c.Y, c.Width(), 8), QString::fromUtf8(heading), sectionFont, Qt::AlignLeft | Qt::AlignBottom);
        c.Y += 9;
        c.Line(QPointF(0, c.Y), QPointF(c.Width(), c.Y), 0.4);
        c.Y += 2;
        for (const TRow &r : rows) {
            // Captions fill x 8..70 and values x 72 to the right edge, each row underlined across
            // the page.
            c.Text(QRectF(8, c.Y, 62, 8), QString::fromUtf8(r.Caption), captionFont);
            c.Text(QRectF(72, c.Y, c.Width() - 72, 8), text(r.Column), valueFont);
            c.Line(QPointF(8, c.Y + 8), QPointF(c.Width(), c.Y + 8), 0.1);
            c.Y += 8;
        }
        c.Y += 10;
    };
    section("Device", {{"Project Name", "ProjectName"}, {"Device Name", "DeviceName"}});
    section("Information", {{"Model", "Model"},
                            {"Hardware Version", "HDVersion"},
                            {"Software Version", "SoftVersion"},
                            {"Serial No.", "SerialNo"},
                            {"Work Voltage", "WorkVoltage"},
                            {"Standby Voltage", "StandbyVoltage"}});
    section("Paramter", {{"Monitor Timing", "MonTime"},
                         {"Camera Switch Timing", "CamerSwitchTime"},
                         {"Wait Timing", "WaitTime"},
                         {"Talk Timing", "TalkTime"},
                         {"Unlock Timing", "UnlockTime"},
                         {"Mon Speak", "MonSpeak"},
                         {"Mon Unlock", "MonUnlock"},
                         {"Unlock Relay", "UnlockRelay"},
                         {"Ring Numbers", "RingNum"}});
}

// The programming table: column borders at 0, 20, 45, 90, 135 and 190 mm, a
// 10 mm heading row and a 22 mm row per flat, continued on further pages
// with the heading repeated.
void LayoutProgrammingTable(TReportCanvas &c, const TMyADODataset &names)
{
    static constexpr double Border[] = {0, 20, 45, 90, 135, 190};
    constexpr double HeadRow = 10, Row = 22;
    const QFont headFont = TReportCanvas::Font(9, true);
    const QFont cellFont = TReportCanvas::Font(10);
    const QFont callFont = TReportCanvas::Font(7.5, true);
    // cell(k) spans Border[k] to Border[k+1]; cell(2) starts at 45 and is 45 wide.
    auto cell = [](int k, double y, double h) { return QRectF(Border[k], y, Border[k + 1] - Border[k], h); };

    // The table always begins on a page of its own after the configuration page.
    c.NewPage();
    c.Text(QRectF(0, 0, c.Width(), 14), QStringLiteral("USER CODE PROGRAMMING TABLE"), TReportCanvas::Font(20, true),
           Qt::AlignCenter);
    c.Y = 20;
    auto heading = [&] {
        static const char *const captions[] = {"User Code", "Room No", "Name Lable", "Monitor Dip", "Call Button"};
        c.Fill(QRectF(0, c.Y, Border[5], HeadRow), QColor(225, 225, 225));
        for (int k = 0; k < 5; ++k) {
            c.Box(cell(k, c.Y, HeadRow), 0.3);
            c.Text(cell(k, c.Y, HeadRow), QString::fromLatin1(captions[k]), headFont, Qt::AlignCenter);
        }
        c.Y += HeadRow;
    };
    heading();
    // An inactive name table prints the heading alone.
    const int rows = names.Active() ? names.RecordCount() : 0;
    for (int r = 0; r < rows; ++r) {
        // Checked before each row, so a row never splits; the new page repeats the heading.
        if (!c.Fits(Row)) {
            c.NewPage();
            heading();
        }
        for (int k = 0; k < 5; ++k)
            c.Box(cell(k, c.Y, Row), 0.3);
        c.Text(cell(0, c.Y, Row), Value(names, r, "Address").toString(), TReportCanvas::Font(12, true), Qt::AlignCenter);
        c.Text(cell(1, c.Y, Row).adjusted(1.5, 0, -1, 0), Value(names, r, "RoomNo").toString(), cellFont,
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere);
        c.Text(cell(2, c.Y, Row).adjusted(1.5, 0, -1, 0), Value(names, r, "Name").toString(), cellFont,
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        // Pictures sit 1 unit inside their cells: the DIP picture 43 wide in the 45-wide column,
        // the button picture 34 wide in the 55-wide column.
        c.Picture(QRectF(Border[3] + 1, c.Y + 1, 43, 20), Picture(names, r, "DIPMap"));
        c.Picture(QRectF(Border[4] + 1, c.Y + 1, 34, 20), Picture(names, r, "BtnMap"));
        // The call label fills x 170..189, to the right of the button picture and 1 unit short of
        // the border.
        c.Text(QRectF(Border[4] + 35, c.Y, Border[5] - Border[4] - 36, Row), Value(names, r, "BtnCall").toString(),
               callFont, Qt::AlignRight | Qt::AlignVCenter);
        c.Y += Row;
    }
}

}  // namespace

TReportDocument BuildConfigurationSheet(TDefDeviceWorkFrame &frame)
{
    // Both stores run first, so the sheet reflects values still in the page widgets.
    frame.StoreParameters();
    frame.Page_NameList->StoreNameList();

    TMyADODataset &info = FreshTable(frame, QStringLiteral("RepData_DevInfo"), DefineRepData_DevInfo);
    TMyADODataset &names = FreshTable(frame, QStringLiteral("RepData_NameList"), DefineRepData_NameList);

    // MonSpeak, MonUnlock and UnlockRelay are used as combo indices, so the sheet shows the
    // combo's text instead of the raw number.
    const TDevice_KPL27 &d = frame.Device();
    info.Append();
    auto set = [&info](const char *column, const QVariant &v) { info.FieldByName(QString::fromLatin1(column)).SetValue(v); };
    set("Model", d.Model());
    set("HDVersion", d.HDVersion());
    set("SoftVersion", d.SoftVersion());
    set("SerialNo", d.Serial());
    set("WorkVoltage", VoltsText(d.WorkVoltage()));
    set("StandbyVoltage", VoltsText(d.StandbyVoltage()));
    set("ProjectName", d.ProjectName());
    set("DeviceName", d.DeviceName());
    set("MonTime", d.MonTime());
    set("CamerSwitchTime", d.CamSwitchTime());
    set("WaitTime", d.WaitTime());
    set("TalkTime", d.TalkTime());
    set("UnlockTime", d.UnLockTime());
    set("MonSpeak", frame.CB_MonSpeak->itemText(d.MonSpeak()));
    set("MonUnlock", frame.CB_MonUnlock->itemText(d.MonUnLock()));
    set("UnlockRelay", frame.CB_UnlockRelay->itemText(d.UnLockRelay()));
    set("RingNum", frame.CB_RingNum->itemText(d.RingNum() - 1));
    info.Post();

    TMyADODataset &nameList = *frame.Page_NameList->Query_NameList;
    nameList.First();
    while (!nameList.Eof()) {
        names.Append();
        // These six columns are copied as they are; BtnCall, DIPMap and BtnMap are derived below.
        for (const char *column : {"Address", "RoomNo", "Name", "FDDip", "BtnIndex", "BtnPos"}) {
            const QString c = QString::fromLatin1(column);
            names.FieldByName(c).SetValue(nameList.FieldByName(c).Value());
        }
        const int btnIndex = nameList.FieldByName(QStringLiteral("BtnIndex")).AsInteger();
        // The message's %d is replaced by the button index, so index 3 puts "3" in its place; rows
        // without a button keep BtnCall empty.
        if (btnIndex > 0)
            names.FieldByName(QStringLiteral("BtnCall")).SetAsString(QString(Msg(TMsg::ButtonLabel)).replace(QStringLiteral("%d"), QString::number(btnIndex)));
        const QByteArray dip = PictureBytes(DipPicture(nameList.FieldByName(QStringLiteral("FDDip")).AsString()));
        if (!dip.isEmpty())
            names.FieldByName(QStringLiteral("DIPMap")).SetAsBytes(dip);
        const QByteArray button = PictureBytes(ButtonPicture(frame, btnIndex));
        if (!button.isEmpty())
            names.FieldByName(QStringLiteral("BtnMap")).SetAsBytes(button);
        names.Post();
        nameList.Next();
    }
    // Both cursors go back to the first row once the walk ends.
    nameList.First();
    names.First();

    // The layout captures pointers to the frame's datasets, not copies, so it depends on the frame
    // and on these tables as they stand when it runs.
    const TMyADODataset *infoTable = &info, *nameTable = &names;
    return TReportDocument(QStringLiteral("Configuration Sheet"), [infoTable, nameTable](TReportCanvas &c) {
        LayoutConfigurationPage(c, *infoTable);
        LayoutProgrammingTable(c, *nameTable);
    });
}

void ShowConfigurationSheet(TDefDeviceWorkFrame &frame)
{
    // Builds the sheet afresh on each call, then hands it to the preview.
    PreviewReport(BuildConfigurationSheet(frame));
}

}  // namespace kpl27
