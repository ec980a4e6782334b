// SPDX-License-Identifier: GPL-3.0-or-later
// The commands about the line itself: which ports there are, where the
// station answers, and what is wrong with the line.

#include "CliCommands.h"

#include "bus/SerialPortList.h"
#include "link/RS485CommThreadUnit.h"
#include "operations/LineDoctor.h"
#include "operations/LineWords.h"
#include "operations/StationSearch.h"

#include <QJsonArray>

namespace kpl27::cli {

namespace {

// Implements the ports, find and doctor subcommands of kpl27ctl and the table that registers them.
// Each runner parses its options, refuses extra words, then either hands one JSON object to
// KeepJson or prints text, and returns an exit code. ports lists what FoundSerialPorts reports.
// find probes those ports at one baud rate and reports where a station answers. doctor instead
// opens a session on the configured port, lets CheckConnection fill a TLineReport, and turns its
// findings into words and an exit code. PortJson and PortLine give the JSON and text forms of a
// port that ports and find share.
QJsonObject PortJson(const TFoundPort &port)
{
    // "use" maps Free to "free", InUse to "in-use" and every other value to "no-permission", so a
    // new TPortUse value would be reported as a permission problem.
    QJsonObject o{{QStringLiteral("port"), port.Name},
                  {QStringLiteral("device"), port.Device},
                  {QStringLiteral("use"), port.Use == TPortUse::Free     ? QStringLiteral("free")
                                          : port.Use == TPortUse::InUse ? QStringLiteral("in-use")
                                                                        : QStringLiteral("no-permission")}};
    // The optional keys are left out when empty rather than written as empty strings, so a reader
    // of the JSON must treat a missing key as "not known".
    if (!port.StablePath.isEmpty())
        o.insert(QStringLiteral("stablePath"), port.StablePath);
    if (!port.Description.isEmpty())
        o.insert(QStringLiteral("adapter"), port.Description);
    if (!port.UsedBy.isEmpty())
        o.insert(QStringLiteral("usedBy"), port.UsedBy);
    return o;
}

// The port, its adapter and its stable name, on one line.
QString PortLine(const TFoundPort &port)
{
    QString text = port.Name;
    if (!port.Description.isEmpty())
        text += QStringLiteral("  ") + port.Description;
    // The stable path is skipped when it equals the name so a port listed under its stable path is
    // not printed twice; for example "/dev/ttyUSB0  <adapter>  /dev/serial/by-id/..." when they
    // differ.
    if (!port.StablePath.isEmpty() && port.StablePath != port.Name)
        text += QStringLiteral("  ") + port.StablePath;
    return text;
}

// The line's commands take the port from --device or --port (doctor) or
// search every port (ports, find): the other way round is a mistake.
void NoPortGiven(const TCommandContext &ctx, const char *command)
{
    // A non-empty device or a port number above zero counts as a port given; a PortNum of 0 or
    // below counts as none.
    if (!ctx.Options.Port.Device.isEmpty() || ctx.Options.Port.PortNum > 0)
        UsageError(QStringLiteral("%1 looks at every serial port; --device and --port are for the other commands.")
                       .arg(QString::fromLatin1(command)));
}

// ---- ports ----

int RunPorts(TCommandContext &ctx)
{
    QCommandLineParser p;
    // Options are parsed before NoPortGiven runs, since that check reads the parsed --device and
    // --port.
    ParseArgs(p, ctx);
    NoMoreWords(p.positionalArguments(), QStringLiteral("kpl27ctl ports"));
    NoPortGiven(ctx, "ports");
    const std::vector<TFoundPort> ports = FoundSerialPorts();
    // In JSON an empty machine gives an empty "ports" array and exit 0; only the text form prints
    // the hint about adapters and device servers.
    if (ctx.Options.Json) {
        QJsonArray list;
        for (const TFoundPort &port : ports)
            list.append(PortJson(port));
        KeepJson(QJsonObject{{QStringLiteral("ports"), list}});
        return exOk;
    }
    if (ports.empty()) {
        PrintText(QStringLiteral("No serial port found. Plug in the adapter; a device server is reached by its address "
                                 "(--device tcp://HOST:PORT)."));
        return exOk;
    }
    QString text;
    for (const TFoundPort &port : ports)
        text += QStringLiteral("%1\n    %2\n").arg(PortLine(port), PortUseWords(port));
    PrintText(text);
    return exOk;
}

// ---- find ----

int RunFind(TCommandContext &ctx)
{
    QCommandLineParser p;
    ParseArgs(p, ctx);
    NoMoreWords(p.positionalArguments(), QStringLiteral("kpl27ctl find"));
    NoPortGiven(ctx, "find");
    // The port choice is used here only for its baud rate, since a given port was already refused
    // above.
    const TPortChoice choice = ChoosePort(ctx.Options.Port);
    std::vector<TPortProbe> probes;
    // FindStation fills probes with one entry per probed port and sums the search up in r; both
    // are reported below.
    const TOpResult r = FindStation(ctx.UI, FoundSerialPorts(), choice.Baud, probes);
    // Progress is cleared before any output so the progress display does not mix with the listing.
    ctx.UI.ClearProgress();
    // found stays null when no probe got an answer, and the code below checks it before use.
    const TPortProbe *found = StationPort(probes);
    if (ctx.Options.Json) {
        QJsonArray list;
        for (const TPortProbe &probe : probes) {
            QJsonObject o = PortJson(probe.Port);
            o.insert(QStringLiteral("outcome"), ProbeOutcomeName(probe.Outcome));
            o.insert(QStringLiteral("words"), ProbeOutcomeWords(probe));
            // A negative AnswerMs means no answer time was measured, so the key is left out.
            if (probe.AnswerMs >= 0)
                o.insert(QStringLiteral("answerMs"), probe.AnswerMs);
            list.append(o);
        }
        QJsonObject o{{QStringLiteral("ports"), list}, {QStringLiteral("baud"), choice.Baud}};
        // "station" is always present: the answering port's name, or JSON null when none answered.
        o.insert(QStringLiteral("station"), found ? QJsonValue(PortChoiceName(found->Port)) : QJsonValue());
        // "result" appears only on failure, while "message" is always written.
        if (!r.Ok())
            o.insert(QStringLiteral("result"), OpStatusName(r.Status));
        o.insert(QStringLiteral("message"), r.Message);
        KeepJson(o);
    } else {
        QString text;
        for (const TPortProbe &probe : probes)
            text += QStringLiteral("%1\n    %2\n").arg(PortLine(probe.Port), ProbeOutcomeWords(probe));
        if (found)
            text += QStringLiteral("\nA station answers on %1. Use it with --device %1, or choose it in Com Setting.")
                        .arg(PortChoiceName(found->Port));
        // With no ports probed and no station the text is empty and nothing is printed.
        if (!text.isEmpty())
            PrintText(text);
        // In text mode a failed search throws with its exit code. On a time-out the message adds
        // that device servers are not searched, pointing to doctor with --device. JSON mode
        // returns the same code without throwing.
        if (!r.Ok())
            throw ECliError(ExitCodeOf(r), r.Message + (r.Status == TOpStatus::TimeOut
                                                           ? QStringLiteral(" A device server is not searched: try "
                                                                            "\"kpl27ctl --device tcp://HOST:PORT doctor\".")
                                                           : QString()));
    }
    return ExitCodeOf(r);
}

// ---- doctor ----

int DoctorExitCode(const TLineReport &report)
{
    // A cancelled check returns exInterrupted whatever was found before the cancel.
    if (report.Cancelled)
        return exInterrupted;
    // Findings are taken in report order and the first problem with an exit code wins; for example
    // [LateAnswers, OtherSender] gives exLate.
    for (const TLineFinding &f : report.Findings) {
        if (!f.Problem)
            continue;
        switch (f.Kind) {
        case TLineFindingKind::PortNotOpen: return exPort;
        case TLineFindingKind::NothingBack:
        case TLineFindingKind::OnlyEcho: return exNothingBack;
        case TLineFindingKind::NoFrames: return exNoAnswers;
        case TLineFindingKind::DamagedAnswers: return exDamaged;
        case TLineFindingKind::LateAnswers: return exLate;
        case TLineFindingKind::OtherSender: return exOtherSender;
        case TLineFindingKind::OtherModel: return exOtherModel;
        // This break leaves only the switch, so a problem Echo finding sets no code and the loop
        // goes on to the next finding.
        case TLineFindingKind::Echo: break;
        }
    }
    return exOk;
}

QJsonObject FiguresJson(const TLineFigures &f)
{
    QJsonArray answers;
    for (int ms : f.AnswerMs)
        answers.append(ms);
    QJsonObject o{{QStringLiteral("portOpen"), f.PortOpen},
                  {QStringLiteral("lookedMs"), f.LookedMs},
                  {QStringLiteral("probes"), f.Probes},
                  {QStringLiteral("probesAnswered"), f.ProbesAnswered},
                  {QStringLiteral("answerMs"), answers},
                  {QStringLiteral("delayMs"), f.DelayMs()},
                  {QStringLiteral("bytesBack"), f.BytesBack},
                  {QStringLiteral("strayBytes"), f.StrayBytes},
                  {QStringLiteral("echoBytes"), f.EchoBytes},
                  {QStringLiteral("framesReceived"), f.FramesReceived},
                  {QStringLiteral("damagedFrames"), f.DamagedFrames},
                  {QStringLiteral("repeats"), f.Repeats},
                  {QStringLiteral("unaskedFrames"), f.UnaskedFrames},
                  {QStringLiteral("collisions"), f.Collisions},
                  {QStringLiteral("reads"), f.Reads},
                  {QStringLiteral("readsAnswered"), f.ReadsAnswered}};
    // Every counter is always written; portError, straySample and model appear only when
    // non-empty.
    if (!f.PortError.isEmpty())
        o.insert(QStringLiteral("portError"), f.PortError);
    if (!f.StraySample.isEmpty())
        o.insert(QStringLiteral("straySample"), QString::fromLatin1(f.StraySample.toHex(' ').toUpper()));
    if (!f.Model.isEmpty())
        o.insert(QStringLiteral("model"), f.Model);
    return o;
}

int RunDoctor(TCommandContext &ctx)
{
    QCommandLineParser p;
    ParseArgs(p, ctx);
    NoMoreWords(p.positionalArguments(), QStringLiteral("kpl27ctl doctor"));
    // Unlike ports and find, doctor works on one port: the session is started from Config.xml,
    // --device or --port, so NoPortGiven is not called.
    TCliSession &session = ctx.StartedSession();
    TLineReport report;
    // CheckConnection works through the session's communication thread and writes its findings and
    // figures into report.
    CheckConnection(ctx.UI, session.Thread(), report);
    ctx.UI.ClearProgress();
    // The exit code is worked out once and returned by both the JSON and the text path.
    const int code = DoctorExitCode(report);
    if (ctx.Options.Json) {
        QJsonArray findings;
        for (const TLineFinding &f : report.Findings) {
            const TFindingWords words = FindingWords(f, report.Figures);
            findings.append(QJsonObject{{QStringLiteral("finding"), FindingName(f.Kind)},
                                        {QStringLiteral("problem"), f.Problem},
                                        {QStringLiteral("headline"), words.Headline},
                                        {QStringLiteral("figures"), words.Figures},
                                        {QStringLiteral("advice"), words.Advice}});
        }
        QJsonObject o{{QStringLiteral("port"), report.Figures.Port},
                      {QStringLiteral("clean"), report.Clean()},
                      {QStringLiteral("summary"), DoctorSummary(report)},
                      {QStringLiteral("findings"), findings},
                      {QStringLiteral("figures"), FiguresJson(report.Figures)}};
        // "result" names the first finding marked as a problem. It is left out when the check was
        // cancelled or when no finding is a problem.
        for (const TLineFinding &f : report.Findings)
            if (f.Problem && code != exInterrupted) {
                o.insert(QStringLiteral("result"), FindingName(f.Kind));
                break;
            }
        KeepJson(o);
        return code;
    }
    // The text opens with the summary line, then gives every finding, problems or not, with its
    // headline, figures and advice.
    QString text = DoctorSummary(report) + QLatin1Char('\n');
    for (const TLineFinding &f : report.Findings) {
        const TFindingWords words = FindingWords(f, report.Figures);
        text += QStringLiteral("\n%1\n    %2\n    %3\n").arg(words.Headline, words.Figures, words.Advice);
    }
    PrintText(text);
    return code;
}

}  // namespace

// The table is built once, on the first call, and a reference to that static list is returned.
// Each entry holds the command word, an empty string, a one-line help, the long help and its
// runner.
const std::vector<TCommandInfo> &LineCommands()
{
    static const std::vector<TCommandInfo> list = {
        {"ports", "", "The serial ports, their adapters, and whether another program holds them.",
         "Lists the serial ports of this machine: the device, the adapter's name and its stable\n"
         "/dev/serial/by-id name where the system knows them, and whether the port is free, in use by\n"
         "another program (named where the system tells) or not to be opened by this user. A port that another\n"
         "program holds is not opened. The environment variable KPL27_EXTRA_PORTS adds device paths to the list\n"
         "(separated by ':' on Linux; COMn names separated by ';' on Windows), for example a pseudo-terminal of\n"
         "kpl27-sim; with KPL27_ONLY_EXTRA_PORTS=1 the list holds those alone.",
         RunPorts},
        {"find", "", "Which port the station answers on.",
         "Sends the link probe (and nothing else) on every free port of 'kpl27ctl ports', side by side, and\n"
         "says where a station answers, at the baud rate of Config.xml or --baud. A port that another program\n"
         "holds is never opened. Exit code 0 when a station answers on a port, 1 when on none.",
         RunFind},
        {"doctor", "", "What is wrong with the line to the station, in words.",
         "Looks at the line to the station (the port of Config.xml, --device or --port) for at most 5 s and\n"
         "says what it sees, each finding with the figures behind it and what to check: the port does not\n"
         "open; nothing comes back; only our own bytes come back; bytes come back but none is an answer\n"
         "(A and B swapped, a wrong speed); answers come damaged (the rate); answers come late (the delay);\n"
         "another device sends on the bus; our bytes come back (an adapter whose receiver stays on: handled).\n"
         "It sends link probes and reads the station's identity, and changes nothing. With --json: the\n"
         "findings and the figures. Exit code 0 when the station answers cleanly, else the first finding's:\n"
         "4 the port does not open, 11 nothing comes back, 12 no answer among the bytes, 13 damaged answers,\n"
         "14 late answers, 15 another sender, 16 not a KPL27.",
         RunDoctor},
    };
    // The long help texts state exit codes and rules, such as exit 1 from find and the codes 4 and
    // 11 to 16 from doctor. Keep them in step with ExitCodeOf, DoctorExitCode and the runners when
    // these change.
    return list;
}

}  // namespace kpl27::cli
