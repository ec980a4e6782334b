// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of kpl27ctl. Each takes its own arguments (after the command
// word), talks to the station through a linked session and the device
// operations, prints text or one JSON document, and returns an exit code.

#include "CliSession.h"
#include "TerminalInteraction.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QStringList>

#include <functional>

namespace kpl27::cli {

struct TGlobalOptions {
    TPortOptions Port;
    bool Json = false;
    bool AssumeYes = false;
    bool Quiet = false;
};

// What every command gets.
struct TCommandContext {
    const TGlobalOptions &Options;
    QStringList Args;  // the command's own arguments
    TTerminalInteraction &UI;
    // Links the station on first use.
    std::function<TCliSession &()> Session;
    // The session with its communication thread started, without waiting
    // for the port or a station (the line doctor looks at what comes).
    std::function<TCliSession &()> StartedSession;
};

struct TCommandInfo {
    const char *Name;
    const char *Synopsis;  // arguments, for --help
    const char *Summary;   // one line
    const char *Details;   // the command's own --help text
    int (*Run)(TCommandContext &ctx);
};

const std::vector<TCommandInfo> &Commands();
// The commands that run device operations (part of Commands()).
const std::vector<TCommandInfo> &DeviceCommands();
// The line: ports, find, doctor (part of Commands()).
const std::vector<TCommandInfo> &LineCommands();
// Site files: export, plan, apply, convert (part of Commands()).
const std::vector<TCommandInfo> &SiteCommands();
// 'cards import FILE.csv' and 'cards export FILE.csv'.
int RunCardsCsv(TCommandContext &ctx);
// 'names import FILE.csv' and 'names export FILE.csv'.
int RunNamesCsv(TCommandContext &ctx);

// A usage error: the text on standard error, exit code 2.
[[noreturn]] void UsageError(const QString &text);
// A command's own options and positional arguments (usage error when wrong).
void ParseArgs(QCommandLineParser &p, const TCommandContext &ctx, const QList<QCommandLineOption> &options = {});
// A usage error naming the first word when there are words left over.
void NoMoreWords(const QStringList &words, const QString &usage);
// A file the command writes after reading the station: checked before the
// port is opened, so that minutes of reading are not lost (exit code 3).
void CheckWritable(const QString &fileName);

// Output: text on standard output, or with --json one document. The
// command hands its document over; the program prints it when the command
// has ended, with the outcome in "result" and the exit code in "exit", so
// that every run prints one document, failures included.
void PrintText(const QString &text);
void KeepJson(const QJsonObject &document);
// The document kept so far (empty when none), and no longer kept.
QJsonObject TakeJson();
// One JSON object on a line of its own, printed at once (a stream of
// records before the final document).
void PrintJsonLine(const QJsonObject &object);
// The final document: indented, or on one line after lines of records.
void PrintJsonDocument(const QJsonObject &document);

}  // namespace kpl27::cli
