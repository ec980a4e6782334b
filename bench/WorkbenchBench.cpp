// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the installer's program as a whole, on Qt's offscreen
// platform, against kpl27-sim running as its own process:
//   ops      the workbench operations at 9615 baud (station paced at the
//            wire rate): Backup to File and Restore From File of 1000
//            cards, Download NameList of 32 entries, the full Upload; each
//            as elapsed time over the wire time of the bytes exchanged;
//   backup N the Backup to File alone, N times in a row;
//   idle S   CPU of this process (window, timers, communication thread)
//            over S seconds: linked to a station, with a station that does
//            not answer, and with no port at all; the same through a
//            device server (the station as tcp://), and with a device
//            server that refuses the connection;
//   startup  launch of a fresh process to the main window shown and to
//            "Device connected" (median of five launches);
//   soak S   resident size while a bus trace runs at 20 records a second
//            with the communication log on, sampled every S/10 seconds.
// Prints one "name<TAB>value<TAB>unit" line per figure. With
// KPL27_BENCH_WIRE_LOG=PREFIX each measure's communication log (tick in ms,
// bytes in hex) is appended to PREFIX.NAME, to see where its time went.

#include "BenchSupport.h"

#include "link/RS485CommThreadUnit.h"
#include "data/AppConfig.h"
#include "data/ShareDataUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/SplashFormUnit.h"
#include "support/ScriptedBoxes.h"
#include "workbench/CardViewFormUnit.h"
#include "workbench/KPL27ConfigFrameUnit.h"
#include "workbench/AccessControlPage.h"
#include "workbench/NameListPage.h"
#include "workbench/TracePage.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace kpl27;
using namespace kpl27::bench;
using kpl27::testing::TScriptedBoxes;

namespace {

// The scripted installer, noting when the program asked for a file name
// to save to and when it showed its information box: between the two lies
// the part of a Backup to File that kpl27ctl's own figure covers (the
// station's cards read and the file written), without the window's access
// check before the file dialog.
class TTimedBoxes : public TScriptedBoxes {
public:
    double SaveAskedMs = -1, InfoShownMs = -1;
    QString GetSaveFileName(TFileDialogSpec &dialog) override
    {
        SaveAskedMs = MonotonicMs();
        return TScriptedBoxes::GetSaveFileName(dialog);
    }
    void ShowInfo(const QString &text) override
    {
        InfoShownMs = MonotonicMs();
        TScriptedBoxes::ShowInfo(text);
    }
};

// A program folder with Config.xml pointing at device, and the scripted
// installer in place of the message boxes.
struct TProgramFolder {
    QTemporaryDir Dir;
    TTimedBoxes *Boxes = nullptr;
    explicit TProgramFolder(const QString &device)
    {
        QFile f(Dir.filePath(QStringLiteral("Config.xml")));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<Root>\n  <ComPort PortNum=\"1\" BaudRate=\"9615\" "
                               "Device=\"%1\"/>\n</Root>\n")
                    .arg(device)
                    .toUtf8());
        f.close();
        ResetMessages();
        AppConfig() = TAppConfig{};
        SetAppPath(Dir.path() + QLatin1Char('/'));
        auto boxes = std::make_unique<TTimedBoxes>();
        Boxes = boxes.get();
        SetMessageService(std::move(boxes));
    }
    QString File(const QString &name) const { return Dir.filePath(name); }
};

bool LinkedAndChecked(TMainForm &form)
{
    // Linked, checked, and the device actions enabled by the window.
    return form.DeviceLinked()
        && form.DefDeviceWorkFrame->Label_AccessControl->text() != Msg(TMsg::Unknown)
        && !form.DefDeviceWorkFrame->Label_DevLink->isHidden();
}

std::unique_ptr<TMainForm> OpenLinked(TProgramFolder &folder, const char *what)
{
    folder.Boxes->Answers = {TAnswer::No};  // no upload for the new station
    auto form = std::make_unique<TMainForm>();
    form->show();
    if (!WaitUntil([&] { return LinkedAndChecked(*form); }, 15000)) {
        std::fprintf(stderr, "%s: the station did not link\n", what);
        return nullptr;
    }
    folder.Boxes->Clear();
    return form;
}

void Report(const char *name, double wallS, qint64 bytes, const QString &outcome)
{
    const double wire = WireSeconds(bytes);
    std::printf("%s\t%.3f\tx wire time (%.2f s for %lld bytes, wire %.2f s; %s)\n", name, wallS / wire, wallS,
                (long long)bytes, wire, qPrintable(outcome));
    std::fflush(stdout);
}

// Runs act, then reports the elapsed time (less the time a scripted
// dialog stood open waiting for the installer) against the logged bytes.
// Where the time of one measure went, on the error stream: before the
// first byte on the bus, from the first to the last byte, after the last;
// and the CPU of each thread of the program meanwhile.
void ReportWhere(const char *name, double t0, double t1, const QStringList &log, double processCpuS,
                 const QMap<QString, double> &cpu0, const QMap<QString, double> &cpu1)
{
    if (log.isEmpty())
        return;
    const auto tick = [](const QString &line) { return double(line.section(QLatin1Char(':'), 0, 0).toUInt()); };
    // The log's ticks are milliseconds of the same monotonic clock.
    const double first = tick(log.first()), last = tick(log.last());
    const double now = double(GetTickCount32()), shift = now - MonotonicMs();
    std::fprintf(stderr, "  %s: %.0f ms before the first byte, %.0f ms on the bus, %.0f ms after the last\n", name,
                 first - (t0 + shift), last - first, (t1 + shift) - last);
    // Threads that ended meanwhile (an operation's worker) count in the
    // process's figure only.
    std::fprintf(stderr, "    the whole process          %7.1f ms CPU\n", processCpuS * 1000);
    for (auto it = cpu1.cbegin(); it != cpu1.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(" runs")))
            continue;
        const double ms = (it.value() - cpu0.value(it.key())) / 1e6;
        if (ms >= 1)
            std::fprintf(stderr, "    thread %-28s %7.1f ms CPU, %6.0f runs\n", qPrintable(it.key()), ms,
                         cpu1.value(it.key() + QStringLiteral(" runs")) - cpu0.value(it.key() + QStringLiteral(" runs")));
    }
}

// The part of an operation between the file dialog that asked where to save
// and the information box at its end, against the bytes logged within it:
// what kpl27ctl's figure for the same operation covers.
void ReportFileToResult(const char *name, const TTimedBoxes &boxes, const QStringList &log)
{
    if (boxes.SaveAskedMs < 0 || boxes.InfoShownMs < boxes.SaveAskedMs)
        return;
    const double shift = double(GetTickCount32()) - MonotonicMs();
    QStringList within;
    for (const QString &line : log) {
        const double tick = line.section(QLatin1Char(':'), 0, 0).toDouble();
        if (tick >= boxes.SaveAskedMs + shift && tick <= boxes.InfoShownMs + shift + 1)
            within << line;
    }
    const QString what = QString::fromLatin1(name) + QStringLiteral("_op");
    Report(qPrintable(what), (boxes.InfoShownMs - boxes.SaveAskedMs) / 1000.0, LoggedBytes(within),
           QStringLiteral("file chosen to result shown, as kpl27ctl counts"));
}

void Measure(const char *name, TTimedBoxes &boxes, const QString &success, const std::function<void()> &act,
             const double *humanMs = nullptr)
{
    TakeLogLines();
    boxes.Clear();
    boxes.SaveAskedMs = boxes.InfoShownMs = -1;
    const QMap<QString, double> cpu0 = ThreadCpuNs();
    const double c0 = CpuSeconds();
    const double t0 = MonotonicMs();
    act();
    const double t1 = MonotonicMs();
    double wallMs = t1 - t0;
    if (humanMs)
        wallMs -= *humanMs;
    const QStringList log = TakeLogLines();
    if (const QString dump = qEnvironmentVariable("KPL27_BENCH_WIRE_LOG"); !dump.isEmpty()) {
        QFile f(dump + QLatin1Char('.') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write((log.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLatin1());
    }
    ReportWhere(name, t0, t1, log, CpuSeconds() - c0, cpu0, ThreadCpuNs());
    const qint64 bytes = LoggedBytes(log);
    const QStringList errors = boxes.Texts(QStringLiteral("error"));
    const bool ok = errors.isEmpty() && boxes.Texts().contains(success);
    Report(name, wallMs / 1000.0, bytes, ok ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + boxes.Texts().join(" / "));
    if (ok)
        ReportFileToResult(name, boxes, log);
}

// Clicks OK on the card list dialog as soon as it shows; humanMs gets the
// time it stood open before the click.
void AcceptCardList(double &humanMs)
{
    auto *timer = new QTimer;
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [timer, &humanMs] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<TCardViewForm *>(w);
            if (d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                // The dialog's own building counts as the program's time;
                // only its standing open is the installer's.
                const double shown = MonotonicMs();
                d->Btn_OK->click();
                humanMs = MonotonicMs() - shown;
                return;
            }
        }
    });
    timer->start();
}

// ops, or with backups > 0 ("backup N") that many Backups to File alone,
// for runs beside kpl27ctl's (bench/cli-bench.sh).
int RunOps(int backups = 0)
{
    QTemporaryDir simDir;
    TSim sim(simDir.path(), {QStringLiteral("--pace"), QStringLiteral("9615"), QStringLiteral("--cards"),
                             QStringLiteral("1000")});
    TProgramFolder folder(sim.Link);
    auto form = OpenLinked(folder, "ops");
    if (!form)
        return 1;
    TDefDeviceWorkFrame &frame = *form->DefDeviceWorkFrame;
    TTimedBoxes &boxes = *folder.Boxes;

    // Access Control: Backup to File, then Restore From File of that file.
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
    TAccessControlPage &access = *frame.Page_AccessControl;
    const QString backup = folder.File(QStringLiteral("backup.acd"));
    for (int i = 0; i < std::max(1, backups); ++i)
        Measure("backup_1000_cards", boxes, Msg(TMsg::BackupAccessCompleted), [&] {
            boxes.FileNames = {backup};
            access.Btn_BackupAccess->click();
        });
    if (backups > 0)
        return 0;
    double dialogMs = 0;
    Measure(
        "restore_1000_cards", boxes, Msg(TMsg::RestoreAccessSucceeded),
        [&] {
            boxes.FileNames = {backup};
            AcceptCardList(dialogMs);
            access.Btn_RestoreAccess->click();
        },
        &dialogMs);

    // NameList: 32 flats on D08 + D24, each with a room and a name.
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgNameList);
    TNameListPage &names = *frame.Page_NameList;
    names.CB_MType->setCurrentText(QStringLiteral("D08"));
    names.CB_E1Type->setCurrentText(QStringLiteral("D24"));
    names.CB_E2Type->setCurrentText(QStringLiteral("---"));
    names.Chk_GMButton->setChecked(false);
    names.Edit_StartUserCode->setValue(1);
    names.Btn_AutoGrid->click();
    QAbstractItemModel *m = names.Grid_NameList->model();
    for (int a = 1; a <= 32; ++a) {
        m->setData(m->index(a - 1, 1), QString::number(100 + a), Qt::EditRole);
        m->setData(m->index(a - 1, 2), QStringLiteral("Resident %1").arg(a), Qt::EditRole);
    }
    if (!names.Btn_DownloadNameList->isEnabled()) {
        std::printf("namelist_32\t-\tDownload NameList is not enabled (%s)\n",
                    qPrintable(boxes.Texts().join(" / ")));
    } else {
        Measure("namelist_32", boxes, Msg(TMsg::DownloadSuccess), [&] {
            boxes.Answers = {TAnswer::No};  // no update request to all devices
            names.Btn_DownloadNameList->click();
        });
    }

    // The full Upload: identity, access status, tags, map, frame list and
    // the 32 name entries just sent (40 steps).
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgInformation);
    int steps = 0;
    Measure("upload_full", boxes, Msg(TMsg::UploadSuccess), [&] {
        frame.Btn_Upload->click();
        steps = frame.ProgressBar->maximum();
    });
    if (steps != 40)
        std::fprintf(stderr, "upload: %d steps\n", steps);
    form.reset();
    return 0;
}

// CPU of this whole process over seconds, the event loop running.
double IdleCpu(int seconds)
{
    const double c0 = CpuSeconds();
    const double w0 = MonotonicMs();
    const QMap<QString, double> t0 = ThreadCpuNs();
    RunEventLoopFor(seconds * 1000);
    const double wallMs = MonotonicMs() - w0;
    // Where it went, thread by thread, on the error stream.
    const QMap<QString, double> t1 = ThreadCpuNs();
    for (auto it = t1.cbegin(); it != t1.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(" runs"))) {
            std::fprintf(stderr, "  thread %-28s %.1f /s\n", qPrintable(it.key()),
                         (it.value() - t0.value(it.key())) * 1000.0 / wallMs);
            continue;
        }
        const double share = 100.0 * (it.value() - t0.value(it.key())) / 1e6 / wallMs;
        if (share >= 0.005)
            std::fprintf(stderr, "  thread %-28s %.3f %%\n", qPrintable(it.key()), share);
    }
    return 100.0 * (CpuSeconds() - c0) / (wallMs / 1000.0);
}

int RunIdle(int seconds)
{
    {
        QTemporaryDir simDir;
        TSim sim(simDir.path(), {});
        TProgramFolder folder(sim.Link);
        auto form = OpenLinked(folder, "idle");
        if (!form)
            return 1;
        RunEventLoopFor(1000);
        std::printf("idle_cpu_linked\t%.3f\t%% of one core over %d s, whole program (target < 0.5)\n",
                    IdleCpu(seconds), seconds);
        std::fflush(stdout);
    }
    {
        QTemporaryDir simDir;
        TSim sim(simDir.path(), {QStringLiteral("--fault"), QStringLiteral("any:mute")});
        TProgramFolder folder(sim.Link);
        auto form = std::make_unique<TMainForm>();
        form->show();
        RunEventLoopFor(1000);
        const double cpu = IdleCpu(seconds);
        std::printf("idle_cpu_silent\t%.3f\t%% of one core over %d s, port open, no station answers%s\n", cpu,
                    seconds, form->DeviceLinked() ? " (LINKED?)" : "");
        std::fflush(stdout);
    }
    {
        QTemporaryDir none;
        TProgramFolder folder(none.filePath(QStringLiteral("no-such-port")));
        auto form = std::make_unique<TMainForm>();
        form->show();
        RunEventLoopFor(1000);
        std::printf("idle_cpu_no_port\t%.3f\t%% of one core over %d s, the configured port does not exist\n",
                    IdleCpu(seconds), seconds);
        std::fflush(stdout);
    }
    {
        TNetSim sim(QStringLiteral("tcp"), {});
        TProgramFolder folder(sim.Address);
        auto form = OpenLinked(folder, "idle over tcp");
        if (!form)
            return 1;
        RunEventLoopFor(1000);
        std::printf("idle_cpu_net_linked\t%.3f\t%% of one core over %d s, whole program, station at %s\n",
                    IdleCpu(seconds), seconds, qPrintable(sim.Address));
        std::fflush(stdout);
    }
    {
        // Nothing listens there: every try is refused.
        TNetSim gone(QStringLiteral("tcp"), {});
        const QString address = gone.Address;
        gone.Proc.terminate();
        gone.Proc.waitForFinished(5000);
        TProgramFolder folder(address);
        auto form = std::make_unique<TMainForm>();
        form->show();
        RunEventLoopFor(1000);
        std::printf("idle_cpu_net_refused\t%.3f\t%% of one core over %d s, the device server refuses (%s)\n",
                    IdleCpu(seconds), seconds, qPrintable(form->StatusPanel0->toolTip()));
        std::fflush(stdout);
    }
    return 0;
}

// The child of "startup": the program's own start (splash, main window),
// reporting the milliseconds since the parent launched it.
int RunStartupChild(double launchedMs, const QString &device)
{
    TProgramFolder folder(device);
    folder.Boxes->Answers = {TAnswer::No};
    TSplashForm splash;
    splash.show();
    QApplication::processEvents();
    TMainForm mainForm;
    double shownMs = -1;
    QObject::connect(&mainForm, &TMainForm::FirstShown, &splash, [&] {
        splash.hide();
        shownMs = MonotonicMs() - launchedMs;
    });
    mainForm.show();
    const bool connected = WaitUntil(
        [&] { return mainForm.StatusPanel1->toolTip() == Msg(TMsg::DeviceConnected); }, 15000);
    const double connectedMs = MonotonicMs() - launchedMs;
    std::printf("%.1f %.1f\n", shownMs, connected ? connectedMs : -1.0);
    return 0;
}

int RunStartup(const QString &self)
{
    QTemporaryDir simDir;
    TSim sim(simDir.path(), {});
    std::vector<double> shown, connected;
    for (int i = 0; i < 5; ++i) {
        QProcess child;
        const double t0 = MonotonicMs();
        child.start(self, {QStringLiteral("startup-child"), QString::number(t0, 'f', 3), sim.Link});
        child.waitForFinished(30000);
        const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).simplified().split(' ');
        shown.push_back(f.value(0).toDouble());
        connected.push_back(f.value(1).toDouble());
    }
    std::sort(shown.begin(), shown.end());
    std::sort(connected.begin(), connected.end());
    std::printf("startup_window\t%.0f\tms launch to main window shown (median of 5, %.0f-%.0f)\n", shown[2], shown[0],
                shown[4]);
    std::printf("startup_connected\t%.0f\tms launch to \"Device connected\" (median of 5, %.0f-%.0f)\n",
                connected[2], connected[0], connected[4]);
    return 0;
}

int RunSoak(int seconds)
{
    QTemporaryDir simDir;
    TSim sim(simDir.path(), {QStringLiteral("--trace-interval"), QStringLiteral("50")});
    TProgramFolder folder(sim.Link);
    auto form = OpenLinked(folder, "soak");
    if (!form)
        return 1;
    TDefDeviceWorkFrame &frame = *form->DefDeviceWorkFrame;
    frame.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgTrace);
    TTracePage &trace = *frame.Page_Trace;
    trace.Btn_StartTrace->click();
    const int samples = 10;
    const int step = std::max(1, seconds / samples) * 1000;
    RunEventLoopFor(step);  // warm-up: the first records, the grid's first pages
    const qint64 first = ResidentKiB();
    const int rows0 = trace.Query_Trace->RecordCount();
    QStringList curve;
    qint64 last = first;
    for (int i = 0; i < samples; ++i) {
        RunEventLoopFor(step);
        last = ResidentKiB();
        curve << QString::number(last / 1024.0, 'f', 1);
    }
    const int rows = trace.Query_Trace->RecordCount();
    const double spanH = samples * step / 3600000.0;
    std::printf("soak_rss_start\t%.1f\tMiB resident after %d s of trace\n", first / 1024.0, step / 1000);
    std::printf("soak_rss_end\t%.1f\tMiB resident after %d s more (%d trace rows, %.1f rows/s; curve MiB: %s)\n",
                last / 1024.0, samples * step / 1000, rows, (rows - rows0) / (samples * step / 1000.0),
                qPrintable(curve.join(QLatin1Char(' '))));
    std::printf("soak_rss_growth\t%.1f\tMiB an hour at this rate\n", (last - first) / 1024.0 / spanH);
    trace.Btn_StopTrace->click();
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1, QStringLiteral("ops"));
    if (mode == QLatin1String("ops"))
        return RunOps();
    if (mode == QLatin1String("backup"))
        return RunOps(std::max(1, args.value(2, QStringLiteral("5")).toInt()));
    if (mode == QLatin1String("idle"))
        return RunIdle(args.value(2, QStringLiteral("60")).toInt());
    if (mode == QLatin1String("startup"))
        return RunStartup(QCoreApplication::applicationFilePath());
    if (mode == QLatin1String("startup-child"))
        return RunStartupChild(args.value(2).toDouble(), args.value(3));
    if (mode == QLatin1String("soak"))
        return RunSoak(args.value(2, QStringLiteral("300")).toInt());
    std::fprintf(stderr, "usage: %s ops | backup N | idle SECONDS | startup | soak SECONDS\n", argv[0]);
    return 2;
}
