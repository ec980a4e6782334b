// SPDX-License-Identifier: GPL-3.0-or-later
// kpl27-sim: a simulated KPL27 door station on a pseudo-terminal, for
// demonstrations, manual trials with a serial terminal, and benchmarks.

#include "KPL27Version.h"
#include "SimStation.h"
#include "SimStop.h"
#include "bus/BusCapture.h"
#include "data/ProgramInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

using namespace kpl27;

namespace {

// "1,3,5-8" -> the flats listed; a single number n alone means flats 1..n.
bool ParseFlats(const QString &text, std::vector<int> &flats)
{
    // A text that is one whole number with no comma is a count. "5" gives flats 1 to 5, and "0"
    // gives none but still succeeds. A negative count fails. A count above MonitorCount is cut
    // down to MonitorCount. Anything else, such as "3-5" or "5,", fails toInt or holds a comma, so
    // it takes the list path below.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && !text.contains(QLatin1Char(','))) {
        for (int a = 1; a <= std::min(n, MonitorCount); ++a)
            flats.push_back(a);
        return n >= 0;
    }
    // Each comma-separated part is one flat or a range lo-hi, so "1,3,5-8" gives 1, 3, 5, 6, 7 and
    // 8. Empty parts, as in "1,,3", are skipped. A flat listed twice is pushed twice, which only
    // marks the same monitor online again.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        // ok2 starts true, so a part without '-' depends on the first number alone. That part
        // counts as the range lo..lo.
        bool ok1 = false, ok2 = true;
        const int lo = range.value(0).toInt(&ok1);
        const int hi = range.size() > 1 ? range.value(1).toInt(&ok2) : lo;
        // This rejects flats below 1, above MonitorCount and reversed ranges such as "8-5". Flats
        // pushed from earlier parts stay in the vector, but the caller gives up on false.
        if (!ok1 || !ok2 || lo < 1 || hi > MonitorCount || lo > hi)
            return false;
        for (int a = lo; a <= hi; ++a)
            flats.push_back(a);
    }
    return true;
}

// "CODE:KIND[:FIRST[-LAST]]", CODE in hexadecimal or "any".
bool ParseFault(const QString &text, TSimFault &fault, int &code, int &first, int &last)
{
    // "1F:late:2-4" gives code 0x1F (31), the kind named "late", and tries 2 to 4. Fewer than two
    // or more than three colon-separated fields fail.
    const QStringList p = text.split(QLatin1Char(':'));
    if (p.size() < 2 || p.size() > 3)
        return false;
    bool ok = true;
    // ok starts true so that "any" passes the check below. It becomes -1, which the station takes
    // as every code.
    code = p[0] == QLatin1String("any") ? -1 : p[0].toInt(&ok, 16);
    if (!ok || code > 0xFF || !FaultFromName(p[1], fault))
        return false;
    // Without a third field, the fault applies from the first try on with no upper bound.
    first = 1;
    last = INT_MAX;
    if (p.size() == 3) {
        const QStringList r = p[2].split(QLatin1Char('-'));
        bool ok1 = false, ok2 = true;
        first = r.value(0).toInt(&ok1);
        // A single number such as "3" limits the fault to that one try, with first and last both
        // 3.
        last = r.size() > 1 ? r.value(1).toInt(&ok2) : first;
        if (!ok1 || !ok2 || first < 1 || last < first)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    // This must run before QCoreApplication and before the station's threads start. On Linux they
    // then inherit the blocked stop signals, which leaves them for WaitForStop on this thread.
    PrepareStop();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kpl27-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated KPL27 door station. Makes a pseudo-terminal, links PATH to it, prints the "
        "terminal's path and serves until %1. With --listen it serves a TCP port instead, "
        "as a serial device server does, and prints the address.").arg(StopWords()));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Symlink to the terminal."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Serve tcp://HOST:PORT (raw) or rfc2217://HOST:PORT (Telnet COM port control) "
                       "instead of a terminal; PORT 0 takes a free port."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("Hold back every burst the station sends by MS "
                                                    "(a device server's or USB adapter's delay)."),
                                     QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Model text (10 bytes)."),
                                   QStringLiteral("TEXT"), QStringLiteral("KPL27"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial number, 10 digits."),
                                    QStringLiteral("DIGITS"), QStringLiteral("1203456789"));
    const QCommandLineOption cards(QStringLiteral("cards"),
                                   QStringLiteral("Preload N user cards (10000001, 10000002, ...)."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption monitors(QStringLiteral("monitors"),
                                      QStringLiteral("Monitors online: N (flats 1..N) or a list 1,3,5-8."),
                                      QStringLiteral("FLATS"), QStringLiteral("0"));
    const QCommandLineOption pace(QStringLiteral("pace"), QStringLiteral("Pace bytes at the wire rate of BAUD."),
                                  QStringLiteral("BAUD"), QStringLiteral("0"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Fault knob CODE:KIND[:FIRST[-LAST]] (repeatable). CODE hex or 'any'; KIND one of "
                       "drop-ack, corrupt-checksum, noise, late, refuse, wrong-code, vanish, mute, forget; "
                       "FIRST-LAST the tries of that code it applies to."),
        QStringLiteral("KNOB"));
    const QCommandLineOption lateMs(QStringLiteral("late-ms"), QStringLiteral("Delay of a late answer."),
                                    QStringLiteral("MS"), QStringLiteral("350"));
    const QCommandLineOption vanishMs(QStringLiteral("vanish-ms"),
                                      QStringLiteral("How long a vanished terminal stays away."),
                                      QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption traceMs(QStringLiteral("trace-interval"),
                                     QStringLiteral("Milliseconds between trace frames while tracing."),
                                     QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption capture(QStringLiteral("capture"),
                                     QStringLiteral("Write every byte on the line, as the station sees it, to FILE "
                                                    "(pcapng, for Wireshark)."),
                                     QStringLiteral("FILE"));
    // What is wrong with the line rather than with the station.
    const QCommandLineOption echo(QStringLiteral("echo"),
                                  QStringLiteral("Every byte the PC sends comes back to it first, as from a two-wire "
                                                 "adapter whose receiver stays on."));
    const QCommandLineOption garble(QStringLiteral("garble"),
                                    QStringLiteral("The station answers, but the PC receives every byte with its bits "
                                                   "inverted (A and B swapped): bytes that are no frame."));
    const QCommandLineOption noise(QStringLiteral("noise"),
                                   QStringLiteral("Damage each byte of the station's answers with probability RATE "
                                                  "(0 to 1; one bit flipped)."),
                                   QStringLiteral("RATE"), QStringLiteral("0"));
    const QCommandLineOption noiseSeed(QStringLiteral("noise-seed"),
                                       QStringLiteral("Seed of --noise: the same seed damages the same bytes "
                                                      "(0: a random seed)."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption otherMaster(
        QStringLiteral("other-master"),
        QStringLiteral("Another device sends a frame (code A5) on the bus every MS; a byte the PC sends while it "
                       "talks collides."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("The port opens, nothing ever answers (no station on the line)."));
    parser.addOptions({link, listen, latency, model, serial, cards, monitors, pace, fault, lateMs, vanishMs, traceMs,
                       capture, echo, garble, noise, noiseSeed, otherMaster, silent});
    if (PrintVersionIfAsked(parser, QStringLiteral("kpl27-sim"), QStringLiteral(KPL27_VERSION)))
        return 0;
    parser.process(app);

    // Each usage error prints one line to stderr and ends main with exit status 2.
    auto fail = [](const QString &msg) {
        std::fprintf(stderr, "kpl27-sim: %s\n", qPrintable(msg));
        return 2;
    };
    // Exactly one of the two is needed: both set or neither set fails alike.
    if (parser.isSet(link) == parser.isSet(listen))
        return fail(QStringLiteral("either --link PATH or --listen ADDRESS is required"));
    const QByteArray serialText = parser.value(serial).toLatin1();
    // The serial needs exactly ten characters, and the \D match rejects any non-digit. The default
    // "1203456789" passes.
    if (serialText.size() != 10 || serialText.contains('-') || serialText.toLongLong() < 0
        || QString::fromLatin1(serialText).contains(QRegularExpression(QStringLiteral("\\D"))))
        return fail(QStringLiteral("--serial needs 10 digits"));
    bool ok = false;
    const int cardCount = parser.value(cards).toInt(&ok);
    if (!ok || cardCount < 0 || cardCount > CardSlots)
        return fail(QStringLiteral("--cards needs 0 to %1").arg(CardSlots));
    // ParseFlats may have pushed some flats before it failed, but the program exits in that case,
    // so they are never used.
    std::vector<int> online;
    if (!ParseFlats(parser.value(monitors), online))
        return fail(QStringLiteral("--monitors needs N or a list of flats 1..32"));
    const int baud = parser.value(pace).toInt(&ok);
    if (!ok || baud < 0)
        return fail(QStringLiteral("--pace needs a baud rate"));
    const int latencyMs = parser.value(latency).toInt(&ok);
    if (!ok || latencyMs < 0)
        return fail(QStringLiteral("--latency needs milliseconds"));

    TSimLineFaults lineFaults;
    lineFaults.Echo = parser.isSet(echo);
    lineFaults.Garble = parser.isSet(garble);
    lineFaults.Silent = parser.isSet(silent);
    // The rate is a per-byte probability, and the default "0" damages nothing.
    lineFaults.NoiseRate = parser.value(noise).toDouble(&ok);
    if (!ok || lineFaults.NoiseRate < 0 || lineFaults.NoiseRate > 1)
        return fail(QStringLiteral("--noise needs a rate from 0 to 1"));
    // By the option's help, 0 asks for a random seed; any other value repeats the same damage on
    // each run.
    lineFaults.NoiseSeed = parser.value(noiseSeed).toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--noise-seed needs a whole number"));
    lineFaults.OtherMasterMs = parser.value(otherMaster).toInt(&ok);
    if (!ok || lineFaults.OtherMasterMs < 0)
        return fail(QStringLiteral("--other-master needs milliseconds"));

    TSimStation station;
    station.SetLineFaults(lineFaults);
    // Flat a is index a-1 in Monitors. Its raw readings are offset by the flat number so each
    // monitor reports its own values: flat 3 gets standby 763 and work 693.
    station.EditState([&](TSimDeviceState &s) {
        s.Model = parser.value(model).toLatin1();
        s.Serial = serialText;
        for (int a : online) {
            s.Monitors[a - 1].Online = true;
            s.Monitors[a - 1].StandbyRaw = 760 + a;
            s.Monitors[a - 1].WorkRaw = 690 + a;
        }
    });
    // Card i gets number 10000000+i and goes to flats 1 to 32 in turn. Card 1 goes to flat 1, card
    // 32 to flat 32, and card 33 to flat 1 again.
    for (int i = 1; i <= cardCount; ++i)
        station.AddCard(QString::number(10000000 + i), (i - 1) % 32 + 1);
    // Each --fault is applied as it is parsed. The first malformed one ends the program with
    // status 2 before the station serves.
    for (const QString &knob : parser.values(fault)) {
        TSimFault f;
        int code, first, last;
        if (!ParseFault(knob, f, code, first, last))
            return fail(QStringLiteral("bad --fault %1").arg(knob));
        station.SetFault(f, code, first, last);
    }
    // These three values are not checked: text that is not a number reads as 0.
    station.SetLateMs(parser.value(lateMs).toInt());
    station.SetVanishMs(parser.value(vanishMs).toInt());
    station.SetTraceIntervalMs(parser.value(traceMs).toInt());
    station.SetPace(baud);
    station.SetLatencyMs(latencyMs);
    TBusCapture busCapture;
    if (parser.isSet(capture)) {
        // The capture's interface is named after the address or link path as typed. baud is 0
        // without --pace, which leaves out the speed option and the baud part of the description.
        const QString where = parser.isSet(listen) ? parser.value(listen) : parser.value(link);
        // recorderIsStation is true, so the inbound and outbound flags describe the line from the
        // station's side.
        if (!busCapture.Open(parser.value(capture), {where, baud}, QStringLiteral("kpl27-sim %1").arg(QStringLiteral(KPL27_VERSION)), true))
            return fail(QStringLiteral("cannot write the capture file %1: %2").arg(parser.value(capture), busCapture.Error()));
        // The file name is captured by value and the capture by reference. Write calls this after
        // releasing its lock, so the Records() call inside can take that lock again.
        busCapture.SetFailureObserver([file = parser.value(capture), &busCapture](const QString &why) {
            std::fprintf(stderr, "kpl27-sim: cannot write the capture file %s: %s; the capture stopped after %lld records\n",
                         qPrintable(file), qPrintable(why), static_cast<long long>(busCapture.Records()));
        });
        // Every byte the station sends or receives is recorded with its direction, from whichever
        // thread the station calls this on.
        station.SetWireObserver([&busCapture](bool fromStation, const QByteArray &bytes) {
            busCapture.Write(fromStation ? TWireDir::FromStation : TWireDir::ToStation, bytes);
        });
    }
    if (parser.isSet(listen)) {
        if (!station.Listen(parser.value(listen)))
            return fail(station.ErrorText());
        // The address is printed first thing on stdout. With PORT 0 it is the port actually taken.
        std::printf("%s\n", qPrintable(station.ListenAddress()));
    } else {
        if (!station.Start(parser.value(link)))
            return fail(station.ErrorText());
        std::printf("%s\n", qPrintable(station.SlavePath()));
    }
    // stdout may be fully buffered when piped, so the flush lets a program reading it get the
    // address or path while the station serves.
    std::fflush(stdout);
    busCapture.Event(QStringLiteral("station serving %1").arg(parser.isSet(listen) ? station.ListenAddress() : station.SlavePath()));

    // The main thread blocks here until a stop is asked for. The station is then stopped and its
    // last capture record written before StopDone. On Windows a closing console lets the process
    // end only after StopDone.
    WaitForStop();
    station.Stop();
    busCapture.Event(QStringLiteral("station stopped"));
    StopDone();
    return 0;
}
