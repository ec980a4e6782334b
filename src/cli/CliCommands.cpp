// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliCommands.h"

#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit_Describe.h"
#include "commands/DeviceCmdUnit_Trace.h"
#include "data/ShareDataUnit.h"
#include "data/XmlUtil.h"
#include "operations/DiagnosticsOps.h"
#include "operations/StationOps.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cstdio>
#include <utility>

namespace kpl27::cli {

// Adds a newline only when the text lacks one. The flush keeps standard output in step with
// standard error and shows the text at once in a pipe.
void PrintText(const QString &text)
{
    WriteText(stdout, text.endsWith(QLatin1Char('\n')) ? text : text + u'\n');
    std::fflush(stdout);
}

namespace {
// The document the running command handed over through KeepJson. A later KeepJson replaces it, and
// TakeJson empties it.
QJsonObject KeptJson;
// Set by the first PrintJsonLine and never cleared. From then on the final document is printed on
// one line too, so the stream stays one object per line.
bool PrintedLines = false;
}

void KeepJson(const QJsonObject &document)
{
    KeptJson = document;
}

QJsonObject TakeJson()
{
    // Returns the kept document and leaves an empty one behind, so a second call gives an empty
    // object.
    return std::exchange(KeptJson, QJsonObject());
}

void PrintJsonDocument(const QJsonObject &document)
{
    if (PrintedLines) {
        PrintJsonLine(document);
        return;
    }
    WriteBytes(stdout, QJsonDocument(document).toJson(QJsonDocument::Indented));
    std::fflush(stdout);
}

void PrintJsonLine(const QJsonObject &object)
{
    PrintedLines = true;
    WriteBytes(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact));
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void UsageError(const QString &text)
{
    throw ECliError(exUsage, text);
}

void ParseArgs(QCommandLineParser &p, const TCommandContext &ctx, const QList<QCommandLineOption> &options)
{
    // With ParseAsLongOptions, "-raw" is read like "--raw" instead of as a cluster of one-letter
    // options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOptions(options);
    // parse() expects a program name first, so a placeholder is prepended to the command's own
    // arguments. Any parse error, such as an unknown option, ends the command as a usage error
    // with exit code 2.
    if (!p.parse(QStringList{QStringLiteral("kpl27ctl")} + ctx.Args))
        UsageError(p.errorText());
}

void NoMoreWords(const QStringList &words, const QString &usage)
{
    // Only the first leftover word is named, together with the command's usage.
    if (!words.isEmpty())
        UsageError(QStringLiteral("Unexpected \"%1\". Use: %2").arg(words.first(), usage));
}

void CheckWritable(const QString &fileName)
{
    // An empty fault text means the file can be written.
    if (const QString fault = WritableFileFault(fileName); !fault.isEmpty())
        throw ECliError(exFile, fault);
}

namespace {

// Identity and parameters (0x31), access status (0xC0): an unanswered read
// ends the command with the operation's text.
void Require(const TOpResult &r)
{
    // Any result that is not Ok ends the command with the exit code ExitCodeOf derives from it.
    if (!r.Ok())
        throw ECliError(ExitCodeOf(r), r.Message);
}

// ---- info ----

int RunInfo(TCommandContext &ctx)
{
    QCommandLineParser p;
    ParseArgs(p, ctx);
    NoMoreWords(p.positionalArguments(), QStringLiteral("kpl27ctl info"));
    // Called only to link the station before the reads. A link failure ends the command here.
    ctx.Session();
    TStationIdentity id;
    TAccessStatus access;
    // Identity is read before access status, and the first failure stops the command.
    Require(ReadIdentity(id));
    Require(ReadAccessStatus(access));
    // Volts as the window shows them, to the hundredth.
    const auto hundredths = [](double v) { return QString::number(v, 'f', 2).toDouble(); };
    // The station pads its texts with blanks.
    id.Model = id.Model.trimmed();
    id.HDVersion = id.HDVersion.trimmed();
    id.SoftVersion = id.SoftVersion.trimmed();
    id.Serial = id.Serial.trimmed();
    // With --json the object is kept, not printed. The program prints it after the command ends,
    // with the outcome added.
    if (ctx.Options.Json) {
        QJsonObject o{
            {QStringLiteral("model"), id.Model},
            {QStringLiteral("hardwareVersion"), id.HDVersion},
            {QStringLiteral("softwareVersion"), id.SoftVersion},
            {QStringLiteral("serial"), id.Serial},
            {QStringLiteral("workVoltage"), hundredths(id.WorkVoltage)},
            {QStringLiteral("standbyVoltage"), hundredths(id.StandbyVoltage)},
            {QStringLiteral("accessControl"), access.HavAccess},
            {QStringLiteral("cardCount"), access.HavAccess ? access.CardCount : 0},
            // How the line has been since the port opened.
            {QStringLiteral("bus"), BusHealthJson(ctx.Session().Thread().BusHealth())},
        };
        KeepJson(o);
        return exOk;
    }
    // "%5.2f" pads to five characters and the padding is trimmed, so 5.2 becomes "5.20 V".
    const auto volts = [](double v) { return QString::asprintf("%5.2f V", v).trimmed(); };
    // The seven strings fill %1 to %7 in one arg() call. The card count fills %8 in a second call,
    // and is 0 when the station has no access control.
    PrintText(QStringLiteral("Model:             %1\n"
                             "Hardware version:  %2\n"
                             "Software version:  %3\n"
                             "Serial number:     %4\n"
                             "Work voltage:      %5\n"
                             "Standby voltage:   %6\n"
                             "Access control:    %7\n"
                             "Cards stored:      %8")
                  .arg(id.Model, id.HDVersion, id.SoftVersion, id.Serial, volts(id.WorkVoltage),
                       volts(id.StandbyVoltage), access.HavAccess ? Msg(TMsg::Support) : Msg(TMsg::NotSupport))
                  .arg(access.HavAccess ? access.CardCount : 0));
    return exOk;
}

// ---- params ----

// The nine parameters under the device file's names, with their ranges
// (the option lists count from 0).
struct TParamRow {
    const char *Name;
    // Inclusive bounds, checked by RunParams before anything is sent.
    int Lo, Hi;
    const char *Meaning;  // unit or the option texts
    // A pointer to member, so this one table drives the text listing, the JSON keys and the
    // setting of values.
    int TStationParameters::*Field;
};

// The row order is the order of both the text listing and the JSON keys.
const TParamRow ParamRows[] = {
    {"MonTime", 6, 600, "s", &TStationParameters::MonTime},
    {"CamSwitchTime", 6, 600, "s", &TStationParameters::CameraSwitchTime},
    {"WaitTime", 10, 600, "s", &TStationParameters::WaitTime},
    {"TalkTime", 10, 600, "s", &TStationParameters::TalkTime},
    {"UnLockTime", 1, 99, "s", &TStationParameters::UnlockTime},
    {"MonSpeak", 0, 1, "0 Disabled, 1 Enabled", &TStationParameters::MonSpeak},
    {"MonUnLock", 0, 3, "0 Disable, 1 Enable, 2 Enable and Close, 3 Enable and Close in 5s", &TStationParameters::MonUnLock},
    {"UnLockRelay", 0, 1, "0 Normally Open, 1 Normally Close", &TStationParameters::UnlockRelay},
    {"RingNum", 1, 4, "1 Ring Once, 2 Ring Twice, 3 Ring Thrice, 4 Cycle Ring", &TStationParameters::RingNum},
};

// The parameters come back from the same identity read (0x31), through its optional second
// argument.
TStationParameters ReadParameters()
{
    TStationIdentity id;
    TStationParameters p;
    Require(ReadIdentity(id, &p));
    return p;
}

void PrintParams(const TCommandContext &ctx, const TStationParameters &v)
{
    if (ctx.Options.Json) {
        QJsonObject o;
        for (const TParamRow &row : ParamRows)
            o.insert(QString::fromLatin1(row.Name), v.*row.Field);
        KeepJson(QJsonObject{{QStringLiteral("parameters"), o}});
        return;
    }
    QString text;
    // The negative width left-aligns the name in 14 characters, and the value is right-aligned in
    // 4. This gives lines like "MonTime" padded to 14, then "  30", then "(6 to 600; s)".
    for (const TParamRow &row : ParamRows)
        text += QStringLiteral("%1 %2  (%3 to %4; %5)\n")
                    .arg(QString::fromLatin1(row.Name), -14)
                    .arg(v.*row.Field, 4)
                    .arg(row.Lo)
                    .arg(row.Hi)
                    .arg(QString::fromLatin1(row.Meaning));
    PrintText(text);
}

int RunParams(TCommandContext &ctx)
{
    QCommandLineParser p;
    ParseArgs(p, ctx);
    QStringList words = p.positionalArguments();
    // With no words the command only reads and shows the parameters.
    if (words.isEmpty()) {
        ctx.Session();
        PrintParams(ctx, ReadParameters());
        return exOk;
    }
    // The first word must be "set" and at least one assignment must follow. Anything else is a
    // usage error.
    if (words.takeFirst() != QLatin1String("set") || words.isEmpty())
        UsageError(QStringLiteral("Use: kpl27ctl params            (show)\n"
                                  "     kpl27ctl params set NAME=VALUE ..."));
    // Every value is checked before anything is sent.
    std::vector<std::pair<const TParamRow *, int>> changes;
    for (const QString &word : words) {
        // eq is -1 when there is no '=', and left(-1) then returns the whole word. The eq <= 0
        // test below rejects both a missing '=' and an empty name.
        const int eq = word.indexOf(QLatin1Char('='));
        const QString name = word.left(eq);
        const TParamRow *row = nullptr;
        for (const TParamRow &r : ParamRows)
            if (name.compare(QString::fromLatin1(r.Name), Qt::CaseInsensitive) == 0)
                row = &r;
        if (eq <= 0 || !row) {
            QStringList names;
            for (const TParamRow &r : ParamRows)
                names << QString::fromLatin1(r.Name);
            UsageError(QStringLiteral("Unknown parameter \"%1\"; the parameters are %2.").arg(word, names.join(QStringLiteral(", "))));
        }
        bool ok = false;
        // toInt fails on an empty or non-numeric value. A number outside the row's range is
        // rejected too; "MonTime=5" fails because MonTime starts at 6.
        const int value = word.mid(eq + 1).toInt(&ok);
        if (!ok || value < row->Lo || value > row->Hi)
            UsageError(QStringLiteral("%1 must be a whole number from %2 to %3 (%4).")
                           .arg(QString::fromLatin1(row->Name))
                           .arg(row->Lo)
                           .arg(row->Hi)
                           .arg(QString::fromLatin1(row->Meaning)));
        // A name given twice is kept twice, and the later value wins when the changes are applied.
        // "MonTime=10 MonTime=20" sends 20.
        changes.push_back({row, value});
    }
    // The station is linked only after every word has passed its check.
    ctx.Session();
    // The current values are read first, so names not given keep the station's values while all
    // nine are downloaded.
    TStationParameters v = ReadParameters();
    for (const auto &[row, value] : changes)
        v.*(row->Field) = value;
    const TOpResult r = DownloadParameters(v);
    Require(r);
    // The operation's own success text goes through the UI, unless --quiet or --json is set.
    if (!ctx.Options.Quiet && !ctx.Options.Json)
        ctx.UI.ShowInfo(r.Message);
    // Shows the values that were sent, not a fresh read-back.
    PrintParams(ctx, v);
    return exOk;
}

// ---- monitor ----

// The observed transfer in words, with the command's name.
QString TraceMeaning(const TDeviceCmd_91_R &r)
{
    bool ok = false;
    // TransCode is hexadecimal text. If it does not parse, the code and its command name are left
    // out of the meaning.
    const int code = r.TransCode().toInt(&ok, 16);
    // Only a state of 0x30 counts as transferred; every other value reads "not transferred".
    const QString outcome = r.TransSucc() == 0x30 ? QStringLiteral("transferred") : QStringLiteral("not transferred");
    QString text = QStringLiteral("%1 -> %2, %3").arg(r.SrcAddr(), r.DestAddr(), outcome);
    if (ok)
        text += QStringLiteral(", code %1 (%2)").arg(r.TransCode(), CommandName(quint8(code), true));
    return text;
}

int RunMonitor(TCommandContext &ctx)
{
    const QCommandLineOption raw(QStringLiteral("raw"), QStringLiteral("Hexadecimal only."));
    QCommandLineParser p;
    ParseArgs(p, ctx, {raw});
    NoMoreWords(p.positionalArguments(), QStringLiteral("kpl27ctl monitor [--raw]"));
    const bool hexOnly = p.isSet(raw);
    TCliSession &session = ctx.Session();
    TRS485CommThread &thread = session.Thread();

    // The station must accept the trace start (0x90) before any record is read. A refusal ends the
    // command with its own exit code.
    Require(StartTrace(&thread));
    if (!ctx.Options.Quiet && !ctx.Options.Json)
        WriteText(stderr, QStringLiteral("Tracing on %1; Ctrl+C stops.\n").arg(session.PortText()));

    // Every record is printed as it comes, with --json as one object a line.
    int count = 0;
    bool lost = false;
    // Runs until Interrupted becomes true or the port is found closed.
    while (!Interrupted && !lost) {
        // Takes every record gathered since the last pass, so none is printed twice.
        for (const auto &r : TakeTraceItems()) {
            ++count;
            const QString time = r->CmdTime().toString(QStringLiteral("HH:mm:ss.zzz"));
            if (ctx.Options.Json) {
                PrintJsonLine(QJsonObject{{QStringLiteral("time"), time},
                                          {QStringLiteral("state"), r->TransSucc()},
                                          {QStringLiteral("source"), r->SrcAddr()},
                                          {QStringLiteral("destination"), r->DestAddr()},
                                          {QStringLiteral("code"), r->TransCode()},
                                          {QStringLiteral("data"), r->TransData()},
                                          {QStringLiteral("meaning"), TraceMeaning(*r)}});
            } else if (hexOnly) {
                PrintText(QStringLiteral("%1 %2").arg(time, QString::fromLatin1(HexDump(r->CmdData()))));
            } else {
                // The state is shown as two hex digits, so 0x30 prints "30". Empty data prints
                // "-", which keeps the columns countable.
                PrintText(QStringLiteral("%1  %2  %3  %4  %5  %6   %7")
                              .arg(time)
                              .arg(r->TransSucc(), 2, 16, QLatin1Char('0'))
                              .arg(r->SrcAddr(), r->DestAddr(), r->TransCode(), r->TransData().isEmpty() ? QStringLiteral("-") : r->TransData(),
                                   TraceMeaning(*r)));
            }
        }
        // Nobody reads any more (monitor | head): stopped as by Ctrl+C.
        if (std::ferror(stdout))
            break;
        // A port that closed (an adapter pulled out, a device server gone)
        // is reported now; nothing can reach the station to stop its trace.
        lost = !thread.Connected();
        // Waits 50 ms between passes only while the link is still up.
        if (!lost)
            QThread::msleep(50);
    }
    if (lost) {
        const QString why = thread.PortError();
        // Ends with exit code exPort and the thread's port error, if there is one. For example:
        // "lost after 12 records: " followed by that error.
        throw ECliError(exPort, QStringLiteral("The connection to the station was lost after %1 records%2")
                                    .arg(count)
                                    .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    // Ctrl+C: the station stops tracing before the program ends.
    Require(StopTrace(&thread));
    if (!ctx.Options.Quiet && !ctx.Options.Json)
        std::fprintf(stderr, "Trace stopped after %d records.\n", count);
    KeepJson(QJsonObject{{QStringLiteral("records"), count}});
    // Ctrl+C and a closed standard output both end with exInterrupted, and the record count is
    // kept for --json.
    return exInterrupted;
}

}  // namespace

const std::vector<TCommandInfo> &Commands()
{
    // Built once on the first call.
    static const std::vector<TCommandInfo> list = {
        {"info", "", "Model, versions, serial number, voltages and access status.",
         "Reads the station's identity (0x31) and its access-control status (0xC0).", RunInfo},
        {"params", "[set NAME=VALUE ...]", "Show the nine parameters, or set some of them.",
         "Without arguments shows the station's parameters. 'set' changes the named ones (the names the device\n"
         "file uses: MonTime, CamSwitchTime, WaitTime, TalkTime, UnLockTime, MonSpeak, MonUnLock, UnLockRelay,\n"
         "RingNum) and downloads all nine; every value is checked against its range before anything is sent.",
         RunParams},
        {"monitor", "[--raw] [--capture FILE]", "Live bus trace until Ctrl+C.",
         "Starts the station's bus trace (0x90) and prints one line per record: time, state, source,\n"
         "destination, code, data and what the record means. --raw prints the record's bytes in hexadecimal.\n"
         "--capture FILE writes every frame to a pcapng file for Wireshark as well.\n"
         "Ctrl+C (or a closed terminal) stops the trace on the station (0x92) before the program ends (exit\n"
         "code 130). With --json every record is one JSON object on a line of its own, printed as it comes,\n"
         "and a last line gives the outcome. A lost connection ends the command at once (exit code 4).",
         RunMonitor},
    };
    // The full list is also built once: these three commands, then the device, line and site
    // commands, in that order. That order is the listing order.
    static const std::vector<TCommandInfo> all = [] {
        std::vector<TCommandInfo> v = list;
        for (const TCommandInfo &c : DeviceCommands())
            v.push_back(c);
        for (const TCommandInfo &c : LineCommands())
            v.push_back(c);
        for (const TCommandInfo &c : SiteCommands())
            v.push_back(c);
        return v;
    }();
    return all;
}

}  // namespace kpl27::cli
