// SPDX-License-Identifier: GPL-3.0-or-later
// kpl27-manual-gen: builds the installer's manual "Veltcfg_KPL27.pdf" from
// docs/manual.md, with pictures of the real window taken while it is built.
//
// It starts the simulated door station on a pseudo-terminal, opens the main
// window on it (offscreen), answers the program's questions itself, visits
// every page and grabs it, then lays the Markdown out on A4 pages with the
// pictures in the text. A picture is written in the Markdown as
// ![caption](shot:NAME); every level-2 heading starts a new page.

#include "SimStation.h"
#include "data/AppConfig.h"
#include "data/MyADODataSetUnit.h"
#include "data/ShareDataUnit.h"
#include "shell/CommSettingFormUnit.h"
#include "shell/MainFormUnit.h"
#include "ui/UtilityUnit.h"
#include "workbench/AccessControlPage.h"
#include "workbench/DebugPage.h"
#include "workbench/TracePage.h"
#include "data/PanelLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QDateTime>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

using namespace kpl27;

namespace {

// The window as it stands on a 1366 x 768 laptop screen.
constexpr QSize WindowSize(1366, 768);
// How long the station may take to link and the upload to run, on a busy
// build machine with the sanitizers on.
constexpr int LinkTimeoutMs = 90000;
constexpr int StepTimeoutMs = 60000;

[[noreturn]] void Fail(const QString &text)
{
    std::fprintf(stderr, "kpl27-manual-gen: %s\n", qPrintable(text));
    std::fflush(stderr);
    std::_Exit(1);
}

// Runs the event loop until pred holds; false when ms pass first.
bool WaitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return pred();
        loop.exec();
    }
    return true;
}

void Require(const std::function<bool()> &pred, int ms, const char *what)
{
    if (!WaitFor(pred, ms))
        Fail(QStringLiteral("timed out waiting for %1").arg(QString::fromUtf8(what)));
}

// The installer, played by the generator: Yes to every question, no file
// chosen, and any error box ends the run (the pictures would be wrong).
class TManualBoxes : public TMessageService {
public:
    QStringList Infos;
    void ShowError(const QString &text) override { Fail(QStringLiteral("the program showed an error: ") + text); }
    void ShowInfo(const QString &text) override { Infos << text; }
    bool AskYesNo(const QString &) override { return true; }
    TAnswer AskYesNoCancel(const QString &) override { return TAnswer::Yes; }
    QString GetOpenFileName(TFileDialogSpec &) override { return {}; }
    QString GetSaveFileName(TFileDialogSpec &) override { return {}; }
};

// A building with a main panel of four buttons and an extension of twelve,
// the Cancel and Manage control buttons on buttons 1 and 2, and eight flats
// named.
void FurnishStation(TSimStation &station)
{
    struct TFlat {
        int Address;
        const char *RoomNo, *Name;
    };
    const TFlat flats[] = {{1, "101", "Andersen"}, {2, "102", "Berger"},  {3, "103", "Costa"},
                           {4, "104", "Dubois"},   {5, "201", "Eriksen"}, {6, "202", "Fischer"},
                           {7, "203", "Garcia"},   {8, "204", "Hansen"}};
    const TPanelSet panels = PanelSet(QStringLiteral("S04"), QStringLiteral("S12"), QStringLiteral("---"));
    station.EditState([&](TSimDeviceState &s) {
        s.ProjectName = "Parkside Court";
        s.BlockName = "Block A";
        s.PanelString = "2S04S12---";
        s.MapStr = QByteArray(34, char(0xFF));
        // Flats 1 to 14 on buttons 3 to 16; Cancel and Manage on 1 and 2.
        for (int a = 1; a <= 14; ++a)
            s.MapStr[a - 1] = char(0x30 + BtnIndexToPos(panels, a + 2));
        s.MapStr[32] = char(0x30 + BtnIndexToPos(panels, 1));
        s.MapStr[33] = char(0x30 + BtnIndexToPos(panels, 2));
        for (const TFlat &f : flats) {
            const int idx = f.Address % 32;  // flat 32 is stored at 0
            s.NameEntries[idx] = QByteArray("[") + f.RoomNo + "]" + f.Name;
            s.HasNameEntry[idx] = true;
        }
        for (int a = 1; a <= 6; ++a) {
            s.Monitors[a - 1].Online = true;
            s.Monitors[a - 1].StandbyRaw = 760 + 3 * a;
            s.Monitors[a - 1].WorkRaw = 690 + 2 * a;
        }
    });
    for (int i = 1; i <= 25; ++i)
        station.AddCard(QString::number(10000000 + i), (i - 1) % 8 + 1);
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The widget as it looks on screen, drawn at twice the pixel density so
// that the picture stays sharp when the reader zooms into the page.
constexpr qreal PictureDensity = 2.0;

// The simulated station sits on a link in a temporary folder; the pictures
// show the port as an installer's laptop has it.
QString StationLink;
const QString ShownPort = QStringLiteral("/dev/ttyUSB0");

void ShowInstallersPort(QWidget &w)
{
    if (StationLink.isEmpty())
        return;
    for (TStatusPanel *panel : w.findChildren<TStatusPanel *>())
        if (panel->Text().contains(StationLink))
            panel->SetText(panel->Text().replace(StationLink, ShownPort));
    for (QLabel *label : w.findChildren<QLabel *>())
        if (label->text().contains(StationLink))
            label->setText(label->text().replace(StationLink, ShownPort));
    for (QComboBox *combo : w.findChildren<QComboBox *>())
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).contains(StationLink))
                combo->setItemText(i, combo->itemText(i).replace(StationLink, ShownPort));
    // The new words take their room; nothing else runs meanwhile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QImage Grab(QWidget &w)
{
    Settle();
    ShowInstallersPort(w);
    QImage image(w.size() * PictureDensity, QImage::Format_RGB32);
    image.setDevicePixelRatio(PictureDensity);
    image.fill(w.palette().window().color());
    w.render(&image);
    return image;
}

class TShots {
public:
    void Add(const QString &name, const QImage &image)
    {
        if (image.isNull())
            Fail(QStringLiteral("picture %1 is empty").arg(name));
        FImages[name] = image;
    }
    const std::map<QString, QImage> &Images() const { return FImages; }

private:
    std::map<QString, QImage> FImages;
};

// The records' times in the Trace picture: the same in every build of the
// manual, so that two builds of one commit give the same file (the records
// arrive within a millisecond; their times are not what the picture shows).
void StageTraceTimes(TMyADODataset &table)
{
    QTime t(9, 41, 27, 350);
    for (table.First(); !table.Eof(); table.Next()) {
        table.Edit();
        table.FieldByName(QStringLiteral("TraceTime")).SetAsTime(t);
        table.Post();
        t = t.addMSecs(12);
    }
}

// QPdfWriter dates the file with the time it is written. A build given
// SOURCE_DATE_EPOCH gets that time instead, written over the same number of
// bytes (the file's offsets stay right).
void DateAsSource(const QString &fileName)
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (!ok)
        return;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite))
        Fail(QStringLiteral("cannot date %1: %2").arg(fileName, f.errorString()));
    QByteArray pdf = f.readAll();
    static const QRegularExpression date(QStringLiteral(R"(/CreationDate \(D:(\d{14})(Z|[+-]\d\d'\d\d'))"));
    const QRegularExpressionMatch m = date.match(QString::fromLatin1(pdf));
    if (!m.hasMatch())
        Fail(QStringLiteral("%1 has no creation date to set").arg(fileName));
    int offset = 0;  // the zone the writer used, kept
    if (m.captured(2) != QLatin1String("Z")) {
        offset = (m.captured(2).mid(1, 2).toInt() * 60 + m.captured(2).mid(4, 2).toInt()) * 60;
        if (m.captured(2).startsWith(QLatin1Char('-')))
            offset = -offset;
    }
    const QByteArray stamp =
        QDateTime::fromSecsSinceEpoch(epoch, Qt::OffsetFromUTC, offset).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    pdf.replace(m.capturedStart(1), stamp.size(), stamp);
    if (!f.seek(0) || f.write(pdf) != pdf.size() || !f.flush())
        Fail(QStringLiteral("cannot date %1: %2").arg(fileName, f.errorString()));
}

// The capture in the tshark picture, as a line at 9615 baud would give it:
// from the first frame the PC sends (the link checks before it come and go
// with the timing of the run), each burst when the one before has gone out,
// ten bits a byte, and 3 ms more. So the picture is the same in every build.
// The file is ours (pcapng, little-endian, microseconds).
void StageCapture(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1: %2").arg(fileName, f.errorString()));
    const QByteArray in = f.readAll();
    f.close();
    QByteArray out;
    bool started = false;
    quint64 us = 0;
    for (qsizetype at = 0; at + 12 <= in.size();) {
        const quint32 type = qFromLittleEndian<quint32>(in.constData() + at);
        const quint32 length = qFromLittleEndian<quint32>(in.constData() + at + 4);
        if (length < 12 || at + length > in.size())
            Fail(QStringLiteral("%1: a damaged block").arg(fileName));
        QByteArray block = in.mid(at, length);
        at += length;
        if (type == 6 && length >= 32) {  // an enhanced packet: direction byte, then the burst
            const quint32 captured = qFromLittleEndian<quint32>(block.constData() + 20);
            const QByteArray packet = block.mid(28, captured);
            started = started || (packet.size() > 1 && packet[0] == 0 && packet.contains('\x02'));
            if (!started)
                continue;
            qToLittleEndian<quint32>(quint32(us >> 32), block.data() + 12);
            qToLittleEndian<quint32>(quint32(us), block.data() + 16);
            us += quint64(std::max<qsizetype>(packet.size() - 1, 0)) * 10 * 1000000 / 9615 + 3000;
        }
        out += block;
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size())
        Fail(QStringLiteral("cannot write %1: %2").arg(fileName, f.errorString()));
}

// The trace's capture as tshark decodes it with the dissector: the packet
// list, then the tree of the first trace record.
QImage TsharkPicture(TTracePage &trace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("trace.pcapng"));
    const QString fault = trace.SaveCaptureFile(file);
    if (!fault.isEmpty())
        Fail(QStringLiteral("cannot save the capture: %1").arg(fault));
    StageCapture(file);
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        Fail(QStringLiteral("tshark is needed for the capture picture (tools/install-deps.sh installs it)"));
    auto run = [&](const QStringList &more) {
        QProcess p;
        p.start(tshark, QStringList{QStringLiteral("-X"), QStringLiteral("lua_script:" KPL27_LUA_PATH), QStringLiteral("-r"), file} + more);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            Fail(QStringLiteral("tshark failed: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    QStringList lines = run({QStringLiteral("-Y"), QStringLiteral("kpl27.cmd != 0xb0 && kpl27.cmd != 0xb1")})
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.prepend(QStringLiteral("$ tshark -r trace.pcapng -Y \"kpl27.cmd != 0xb0 && kpl27.cmd != 0xb1\""));
    lines << QString() << QStringLiteral("$ tshark -r trace.pcapng -Y \"kpl27.cmd == 0x91\" -O kpl27 -V   (the first record)");
    const QString detail = run({QStringLiteral("-Y"), QStringLiteral("kpl27.cmd == 0x91"), QStringLiteral("-O"),
                                QStringLiteral("kpl27"), QStringLiteral("-V")});
    bool seenKpl27 = false;
    for (const QString &l : detail.split(QLatin1Char('\n'))) {
        if (l.isEmpty() && seenKpl27)
            break;  // the end of the first packet
        seenKpl27 = seenKpl27 || l.startsWith(QLatin1String("KPL27"));
        if (!l.isEmpty())
            lines << l;
    }
    if (!StationLink.isEmpty())
        lines.replaceInStrings(StationLink, ShownPort);  // the capture's interface is the port
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    int width = 0;
    for (const QString &l : lines)
        width = std::max(width, fm.horizontalAdvance(l));
    const QSize size(width + 24, fm.lineSpacing() * int(lines.size()) + 24);
    QImage image(size * PictureDensity, QImage::Format_RGB32);
    image.setDevicePixelRatio(PictureDensity);
    image.fill(QColor(0x1E, 0x1E, 0x1E));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0xE8, 0xE8, 0xE8));
    int y = 12 + fm.ascent();
    for (const QString &l : lines) {
        painter.drawText(12, y, l);
        y += fm.lineSpacing();
    }
    return image;
}

void TakeShots(TMainForm &form, TSimStation &station, TManualBoxes &boxes, TShots &shots)
{
    TDefDeviceWorkFrame &frame = *form.DefDeviceWorkFrame;

    // Linking: the program finds the station, asks the first question (Yes)
    // and uploads everything.
    Require([&] { return boxes.Infos.contains(Msg(TMsg::UploadSuccess)); }, LinkTimeoutMs,
            "the station to link and the upload to finish");
    Require([&] { return form.DeviceLinked() && !frame.Label_DevLink->isHidden(); }, StepTimeoutMs,
            "the window to show the link");

    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgInformation);
    shots.Add(QStringLiteral("information"), Grab(form));
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgParameter);
    shots.Add(QStringLiteral("parameter"), Grab(form));
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgNameList);
    shots.Add(QStringLiteral("namelist"), Grab(form));

    // Access Control: the station's store, then an offline list filled from it.
    TAccessControlPage &access = *frame.Page_AccessControl;
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
    access.AccessPager->setCurrentIndex(0);
    shots.Add(QStringLiteral("access-device"), Grab(form));
    access.AccessPager->setCurrentIndex(1);
    boxes.Infos.clear();
    access.Btn_Importfromdevice->click();
    Require([&] { return !boxes.Infos.isEmpty() && access.Query_Access->RecordCount() > 0; }, StepTimeoutMs,
            "the cards of the station");
    shots.Add(QStringLiteral("access-file"), Grab(form));
    access.AccessPager->setCurrentIndex(0);

    // Debug: an Online Check of flats 1 to 8 (six monitors answer), then a
    // Diagnose of the same flats.
    TDebugPage &debug = *frame.Page_Debug;
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgDebug);
    debug.Edit_StartAddr->setValue(1);
    debug.Edit_EndAddr->setValue(8);
    debug.Btn_OnlineCheck->click();
    Require([&] { return debug.Query_Debug->RecordCount() == 8 && frame.ProgressBar->isHidden(); }, StepTimeoutMs,
            "the online check");
    shots.Add(QStringLiteral("debug"), Grab(form));
    debug.Btn_Diagnose->click();
    Require([&] {
        return debug.Query_Debug->RecordCount() == 8 && debug.VoltageColumnsShown() && frame.ProgressBar->isHidden();
    }, StepTimeoutMs, "the diagnose");
    shots.Add(QStringLiteral("diagnose"), Grab(form));

    // Trace: a few transfers the station saw, one of them a test.
    TTracePage &trace = *frame.Page_Trace;
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgTrace);
    station.SetTraceIntervalMs(1000000);  // only the transfers below
    trace.Btn_ClearTrace->click();  // the capture below starts here
    trace.Btn_StartTrace->click();
    if (!trace.Btn_StopTrace->isEnabled())
        Fail(QStringLiteral("the trace did not start"));
    const QByteArray records[] = {
        QByteArray("0\x30\x00\x03\x40\x31", 6), QByteArray("0\x30\x03\x00\x41\x31", 6),
        QByteArray("0\x30\x00\x03\x42", 5),     QByteArray("0\x30\x03\x00\x43\x31\x35", 7),
        QByteArray("0\x31\x00\x07\x40\x31", 6), QByteArray("0\x30\x00\x05\x40\x31", 6),
        QByteArray("0\x30\x05\x00\x41\x31", 6), QByteArray("0\x30\x05\x00\x44", 5)};
    for (const QByteArray &r : records)
        station.SendUnsolicited(0x91, r);
    Require([&] { return trace.Query_Trace->RecordCount() >= int(std::size(records)); }, StepTimeoutMs,
            "the trace records");
    StageTraceTimes(*trace.Query_Trace);
    shots.Add(QStringLiteral("trace"), Grab(form));
    trace.Btn_StopTrace->click();
    Require([&] { return trace.Btn_StartTrace->isEnabled(); }, StepTimeoutMs, "the trace to stop");
    shots.Add(QStringLiteral("tshark"), TsharkPicture(trace));
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgInformation);

    // The port settings dialog, on the first port of the list.
    TCommSettingForm dialog(&form);
    if (auto *ports = dialog.findChild<QComboBox *>(QStringLiteral("Edit_ComPort")))
        ports->setCurrentIndex(0);
    dialog.show();
    shots.Add(QStringLiteral("com-setting"), Grab(dialog));
    dialog.close();
}

// --- the document ---------------------------------------------------------------

// Commands and file examples stay whole lines, as they are typed: a block
// whose longest line is wider than the text is set in a smaller type, down
// to a size still read on paper; one that is wider even then wraps.
constexpr qreal CodeIndent = 8;
constexpr qreal SmallestCodePoints = 6.5;

void FitCodeBlocks(QTextDocument &doc, qreal textWidth)
{
    // The type on the page runs a few per cent wider than the screen's
    // measure of it.
    const qreal room = (textWidth - CodeIndent) * 0.92;
    QTextBlock block = doc.begin();
    while (block.isValid()) {
        if (!block.blockFormat().nonBreakableLines()) {
            block = block.next();
            continue;
        }
        // One code example is a run of such blocks: one size for all of it.
        std::vector<QTextBlock> run;
        qreal widest = 0, points = 0;
        for (; block.isValid() && block.blockFormat().nonBreakableLines(); block = block.next()) {
            run.push_back(block);
            if (block.begin().atEnd())
                continue;  // an empty line
            const QFont font = block.begin().fragment().charFormat().font().resolve(doc.defaultFont());
            points = std::max(points, font.pointSizeF());
            const QFontMetricsF metrics(font);
            const QString text = block.text().replace(QChar::LineSeparator, QLatin1Char('\n'));
            for (const QString &line : text.split(QLatin1Char('\n')))
                widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        if (widest <= room || points <= 0)
            continue;
        const qreal fitted = std::floor(points * room / widest * 10) / 10;
        QTextCharFormat smaller;
        smaller.setFontPointSize(std::max(fitted, SmallestCodePoints));
        QTextBlockFormat wrapped;
        wrapped.setNonBreakableLines(false);
        for (const QTextBlock &b : run) {
            QTextCursor c(b);
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            c.mergeCharFormat(smaller);
            c.mergeBlockCharFormat(smaller);
            if (fitted < SmallestCodePoints)
                c.mergeBlockFormat(wrapped);
        }
    }
}

// Level-2 headings start a new page; pictures fit the text width; tables get
// thin rules.
void ShapeDocument(QTextDocument &doc, const TShots &shots, qreal textWidth)
{
    FitCodeBlocks(doc, textWidth);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 2 && block != doc.begin()) {
            QTextBlockFormat f;
            f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            QTextCursor(block).mergeBlockFormat(f);
        }
        // Commands and file examples on a light ground.
        if (block.blockFormat().nonBreakableLines() || block.blockFormat().hasProperty(QTextFormat::BlockCodeFence)) {
            QTextBlockFormat f;
            f.setBackground(QColor(238, 238, 238));
            f.setLeftMargin(CodeIndent);
            QTextCursor(block).mergeBlockFormat(f);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QString name = image.name();
            if (!name.startsWith(QLatin1String("shot:")))
                continue;
            const auto found = shots.Images().find(name.mid(5));
            if (found == shots.Images().end())
                Fail(QStringLiteral("the manual asks for an unknown picture %1").arg(name));
            const QImage &picture = found->second;
            const qreal width = std::min<qreal>(picture.width() / picture.devicePixelRatio(), textWidth);
            image.setWidth(width);
            image.setHeight(width * picture.height() / picture.width());
            QTextCursor c(&doc);
            c.setPosition(fragment.position());
            c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(image);
            QTextBlockFormat spaced;
            spaced.setTopMargin(4);
            spaced.setBottomMargin(8);
            c.mergeBlockFormat(spaced);
        }
    }
    for (QTextFrame *child : doc.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            QTextTableFormat f = table->format();
            f.setBorder(0.5);
            f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            f.setBorderBrush(QColor(160, 160, 160));
            f.setBorderCollapse(true);
            f.setCellPadding(3);
            f.setCellSpacing(0);
            f.setHeaderRowCount(1);
            f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(f);
            // Collapsed borders are the cells' own.
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    QTextTableCellFormat cf = cell.format().toTableCellFormat();
                    cf.setBorder(0.5);
                    cf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    cf.setBorderBrush(QColor(160, 160, 160));
                    if (r == 0)
                        cf.setBackground(QColor(238, 238, 238));
                    cell.setFormat(cf);
                }
            }
        }
    }
}

void WritePdf(const QString &markdown, const TShots &shots, const QString &fileName, const QString &version)
{
    QPdfWriter pdf(fileName);
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("KPL27-Config: the installer's manual"));
    pdf.setCreator(QStringLiteral("KPL27-Config %1").arg(version));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 14),
                                  QPageLayout::Millimeter));

    // The text is laid out in screen units and drawn scaled onto the page.
    const qreal screenDpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY()
                                                               : 96.0;
    const qreal scale = pdf.resolution() / screenDpi;
    const QRect paint = pdf.pageLayout().paintRectPixels(pdf.resolution());
    const qreal footer = 8.0 / 25.4 * pdf.resolution();  // 8 mm below the text
    const QSizeF pageSize(paint.width() / scale, (paint.height() - footer) / scale);

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    // Any letter spacing turns ligatures off, so that "fi" stays two letters
    // a search in the PDF finds.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    for (const auto &[name, image] : shots.Images())
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("shot:") + name), image);
    doc.setPageSize(pageSize);
    ShapeDocument(doc, shots, pageSize.width());

    const int pages = doc.pageCount();
    QPainter p(&pdf);
    if (!p.isActive())
        Fail(QStringLiteral("cannot write %1").arg(fileName));
    QFont footerFont(font);
    footerFont.setPointSizeF(8);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            pdf.newPage();
        p.save();
        p.scale(scale, scale);
        p.translate(0, -i * pageSize.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = QRectF(0, i * pageSize.height(), pageSize.width(), pageSize.height());
        ctx.palette.setColor(QPalette::Text, Qt::black);
        p.setClipRect(ctx.clip);
        doc.documentLayout()->draw(&p, ctx);
        p.restore();
        p.setFont(footerFont);
        p.setPen(Qt::darkGray);
        const QRectF foot(0, paint.height() - footer * 0.6, paint.width(), footer * 0.6);
        p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("KPL27-Config %1 \u2013 installer's manual").arg(version));
        p.drawText(foot, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("%1 / %2").arg(i + 1).arg(pages));
    }
    if (!p.end())
        Fail(QStringLiteral("cannot write %1").arg(fileName));
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the user's own settings may reach the pictures.
    QTemporaryDir home;
    if (!home.isValid())
        Fail(QStringLiteral("no temporary folder"));
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir(home.path()).filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KPL27-Config"));
    QApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Builds the installer's manual PDF from Markdown, with pictures of the program's pages."));
    parser.addHelpOption();
    const QCommandLineOption markdownOpt(QStringLiteral("markdown"), QStringLiteral("The manual's Markdown."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption outputOpt(QStringLiteral("output"), QStringLiteral("The PDF to write."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption shotsOpt(QStringLiteral("shots"),
                                      QStringLiteral("Also save the pictures as PNG files in DIR."),
                                      QStringLiteral("DIR"));
    parser.addOptions({markdownOpt, outputOpt, shotsOpt});
    parser.process(app);
    if (!parser.isSet(markdownOpt) || !parser.isSet(outputOpt))
        Fail(QStringLiteral("--markdown FILE and --output FILE are required"));

    QFile md(parser.value(markdownOpt));
    if (!md.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1: %2").arg(md.fileName(), md.errorString()));
    const QString markdown = QString::fromUtf8(md.readAll());

    // A program folder of its own, with a Config.xml that points at the station.
    const QString appDir = QDir(home.path()).filePath(QStringLiteral("program"));
    QDir().mkpath(appDir);
    ResetMessages();
    SetAppPath(appDir + QLatin1Char('/'));
    TSimStation station;
    FurnishStation(station);
    const QString link = QDir(home.path()).filePath(QStringLiteral("station"));
    StationLink = link;
    if (!station.Start(link))
        Fail(QStringLiteral("simulated station: ") + station.ErrorText());
    TAppConfig config;
    config.HasComDevice = true;
    config.ComDevice = link;
    SaveConfigFile(QDir(appDir).filePath(QStringLiteral("Config.xml")), config);

    auto boxes = std::make_unique<TManualBoxes>();
    TManualBoxes &script = *boxes;
    auto previous = SetMessageService(std::move(boxes));

    TShots shots;
    {
        TMainForm form;
        // The window as the installer sees it on a laptop screen.
        form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        form.resize(WindowSize);
        form.show();
        TakeShots(form, station, script, shots);
    }
    station.Stop();
    SetMessageService(std::move(previous));

    if (parser.isSet(shotsOpt)) {
        const QDir dir(parser.value(shotsOpt));
        QDir().mkpath(dir.path());
        for (const auto &[name, image] : shots.Images())
            if (!image.save(dir.filePath(name + QStringLiteral(".png"))))
                Fail(QStringLiteral("cannot save %1").arg(dir.filePath(name + QStringLiteral(".png"))));
    }
    WritePdf(markdown, shots, parser.value(outputOpt), QApplication::applicationVersion());
    DateAsSource(parser.value(outputOpt));
    return 0;
}
