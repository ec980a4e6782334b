// SPDX-License-Identifier: GPL-3.0-or-later
// kpl27ctl: the KPL27 door station from a terminal, for scripts, remote sites
// and fleets. The same operations and files as the window.

#include "KPL27Version.h"
#include "CliCommands.h"
#include "CliSession.h"
#include "Console.h"
#include "TerminalInteraction.h"
#include "bus/BusPort.h"
#include "bus/SerialPortList.h"
#include "data/Conversions.h"
#include "data/MessageError.h"
#include "data/ProgramInfo.h"
#include "data/ShareDataUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <cstdlib>


using namespace kpl27;
using namespace kpl27::cli;

namespace {

// Every error line starts with the program's name. Multi-line faults are split by the caller so
// that each line gets the prefix.
void PrintError(const QString &text)
{
    WriteText(stderr, QStringLiteral("kpl27ctl: %1\n").arg(text));
}

QString MainHelp()
{
    // %1 takes ComPortMeaning's text. The command list goes between the two blocks, in the order
    // Commands() gives it.
    QString text = QStringLiteral(
        "Usage: kpl27ctl [OPTIONS] COMMAND [ARGUMENTS]\n"
        "The KPL27 door station from a terminal: the same device operations and files as KPL27-Config.\n"
        "\n"
        "Options:\n"
        "  --device PATH       the serial device (/dev/ttyUSB0, /dev/serial/by-id/...) or a device server\n"
        "  --port N            COMn: %1\n"
        "  --baud N            the baud rate (9615 unless Config.xml says otherwise)\n"
        "  --code-page NAME    the code page of names and exports (windows-1252, GBK, windows-1251, ...);\n"
        "                      else Config.xml's, else the locale's; a site file's code_page decides it\n"
        "  --json              one JSON document on standard output for every run, failures included;\n"
        "                      its \"result\" says how it ended (done, error, declined, interrupted, ...)\n"
        "                      and \"exit\" gives the exit code\n"
        "  --yes               answer Yes to every question\n"
        "  --quiet             no progress bar, no information lines\n"
        "  --log FILE          every frame sent and received, time-stamped and decoded, for support cases\n"
        "  --capture FILE      every frame sent and received and the port's events, as a pcapng file\n"
        "                      that Wireshark and tshark open (also after the command word)\n"
        "  --help              this text; 'kpl27ctl COMMAND --help' for a command\n"
        "  --version           the program's version\n"
        "\n"
        "Without --device or --port the port comes from Config.xml, as KPL27-Config uses it.\n"
        "The options may come before or after the command. A device server is tcp://HOST:PORT or\n"
        "rfc2217://HOST:PORT.\n"
        "\n"
        "Commands:\n").arg(ComPortMeaning());
    // A field width of -10 pads the name on the right, so the summaries start in one column for
    // names of up to ten characters.
    for (const TCommandInfo &c : Commands())
        text += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(c.Name), -10).arg(QString::fromLatin1(c.Summary));
    // Each later line of PortErrorHelp is indented by seven spaces, the width of "  4    ", so it
    // lines up under the first line. One arg call with both strings fills %1 and %2 in a single
    // pass, so a percent sign inside the help text is not taken for a placeholder.
    text += QStringLiteral(
        "\n"
        "Exit codes:\n"
        "  0    success\n"
        "  1    the station refused or did not answer\n"
        "  2    usage error, or a question needed an answer (use --yes, or run it on a terminal)\n"
        "  3    file error (a file that cannot be read or written, or holds wrong data; the support log or the capture)\n"
        "  4    port error (%1)\n"
        "  5    a question was answered No: nothing was changed\n"
        "  10   plan, apply --check: changes pending (the station differs from the site file)\n"
        "  11   doctor: nothing comes back from the bus (or only our own bytes)\n"
        "  12   doctor: bytes come back, but none is the station's answer\n"
        "  13   doctor: answers come, some of them damaged\n"
        "  14   doctor: answers come late\n"
        "  15   doctor: another device sends on the bus\n"
        "  16   doctor: a station answers, but it is not a KPL27\n"
        "  130  interrupted (Ctrl+C, or the terminal closed); a second Ctrl+C ends the program at once\n"
        "\n"
        "Environment:\n"
        "  KPL27_EXTRA_PORTS  further ports for ports and find, separated by '%2' (a pseudo-terminal of\n"
        "                     kpl27-sim, a device outside the usual names)\n"
        "  KPL27_ONLY_EXTRA_PORTS=1  those ports alone, none of the machine's own\n")
                .arg(PortErrorHelp().replace(QLatin1Char('\n'), QStringLiteral("\n       ")), QString(QDir::listSeparator()));
    return text;
}

QString CommandHelp(const TCommandInfo &c)
{
    // The four strings are filled in one pass, so a "%2" inside a synopsis or its details stays as
    // written.
    return QStringLiteral("Usage: kpl27ctl [OPTIONS] %1 %2\n%3\n\n%4\n")
        .arg(QString::fromLatin1(c.Name), QString::fromLatin1(c.Synopsis), QString::fromLatin1(c.Summary),
             QString::fromLatin1(c.Details));
}


// What the command line says, before the command: the program's options
// (wherever they stand) and the command's own words.
struct TParsedLine {
    TGlobalOptions Options;
    QStringList Rest;  // the command word and its own arguments
    // Help comes from --help before any other word, CommandHelp from --help after one.
    bool Help = false, CommandHelp = false, Version = false;
};

// Global options are recognized anywhere on the line, as "--name value" or "--name=value". Every
// other word, unknown --options included, stays in Rest in its order. A repeated option keeps its
// last value.
TParsedLine ParseLine(const QStringList &args)
{
    static const QStringList flags{QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("--quiet"),
                                   QStringLiteral("--help"), QStringLiteral("--version")};
    static const QStringList valued{QStringLiteral("--device"), QStringLiteral("--port"), QStringLiteral("--baud"),
                                    QStringLiteral("--code-page"), QStringLiteral("--log"), QStringLiteral("--capture")};
    TParsedLine line;
    TGlobalOptions &o = line.Options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--")) {
            // Rest gets "--" itself and everything after it, so an option there belongs to the
            // command.
            line.Rest += args.mid(i);
            break;
        }
        const int eq = arg.indexOf(QLatin1Char('='));
        // The split needs '=' after the first character, so "--device=x" is looked up as --device.
        const QString name = eq > 0 ? arg.left(eq) : arg;
        if (!arg.startsWith(QLatin1String("--")) || (!flags.contains(name) && !valued.contains(name))) {
            line.Rest << arg;  // the command, its words and its own options
            continue;
        }
        if (flags.contains(name)) {
            if (eq > 0)
                throw ECliError(exUsage, QStringLiteral("%1 takes no value (see kpl27ctl --help).").arg(name));
            // Rest is not empty once any word other than a global option has been seen. So
            // "kpl27ctl read --help" shows the command's help, and "kpl27ctl --help read" shows
            // the main help.
            const bool afterCommand = !line.Rest.isEmpty();
            if (name == QLatin1String("--json"))
                o.Json = true;
            else if (name == QLatin1String("--yes"))
                o.AssumeYes = true;
            else if (name == QLatin1String("--quiet"))
                o.Quiet = true;
            else if (name == QLatin1String("--version"))
                line.Version = true;
            else if (afterCommand)
                line.CommandHelp = true;
            else
                line.Help = true;
            continue;
        }
        QString value;
        if (eq > 0)
            value = arg.mid(eq + 1);
        else if (i + 1 < args.size())
            value = args.at(++i);
        // Both "--baud=" and a valued option as the last word end here, with the usage exit code.
        if (value.isEmpty())
            throw ECliError(exUsage, QStringLiteral("%1 needs a value (see kpl27ctl --help).").arg(name));
        bool ok = true;
        if (name == QLatin1String("--device")) {
            o.Port.Device = value;
        } else if (name == QLatin1String("--port")) {
            // "5" or "COM5", as the Com Setting dialog names it.
            if (value.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
                value = value.mid(3);
            // "COM5" and "5" both give 5. "COM0", "COMx" or a negative number fail, because
            // toInt's ok alone would accept zero and negatives.
            o.Port.PortNum = value.toInt(&ok);
            ok = ok && o.Port.PortNum > 0;
        } else if (name == QLatin1String("--baud")) {
            o.Port.Baud = value.toInt(&ok);
            ok = ok && o.Port.Baud > 0;
        } else if (name == QLatin1String("--code-page")) {
            o.Port.CodePage = value;
        } else if (name == QLatin1String("--capture")) {
            o.Port.CaptureFile = value;
        } else {
            // The only valued name left at this point is --log.
            o.Port.LogFile = value;
        }
        if (!ok)
            throw ECliError(exUsage, QStringLiteral("%1 needs a positive whole number.").arg(name));
    }
    // These checks run after the whole line is read, so they hold however the options were
    // ordered.
    if (!o.Port.Device.isEmpty() && o.Port.PortNum > 0)
        throw ECliError(exUsage, QStringLiteral("use either --device or --port, not both."));
    QString fault;
    TNetPortName net;
    // A device server name that IsNetPortName recognizes but ParseNetPortName rejects is a usage
    // error with the parser's own text. The parsed parts are not kept here.
    if (IsNetPortName(o.Port.Device) && !ParseNetPortName(o.Port.Device, net, &fault))
        throw ECliError(exUsage, fault);
    // A name SetAnsiCodePage refuses ends the run with the usage exit code.
    if (!o.Port.CodePage.isEmpty() && !SetAnsiCodePage(o.Port.CodePage.toLatin1()))
        throw ECliError(exUsage, QStringLiteral("Unknown code page \"%1\" (for example windows-1252, GBK, windows-1251).")
                                     .arg(o.Port.CodePage));
    return line;
}

// The word for how a run ended, in a JSON document's "result".
QString ResultName(int code)
{
    // Every other code, exChangesPending included, gives "error"; Leave decides when this word
    // replaces the operation's own.
    switch (code) {
    case exOk: return QStringLiteral("done");
    case exDeclined: return QStringLiteral("declined");
    case exInterrupted: return QStringLiteral("interrupted");
    default: return QStringLiteral("error");
    }
}

// Ends the run: the outcome on its stream (with --json the one document on
// standard output), then the port closed within a bounded time. Returns the
// exit code.
int Leave(const TGlobalOptions &options, int code, const QString &failure, QJsonObject document,
                        std::optional<TCliSession> &session)
{
    QString fault = failure;
    if (session) {
        // The command's outcome stands; a support log with holes, or a
        // capture that stopped, is a fault of its own.
        for (const QString &fileFault : session->FileFaults()) {
            fault = fault.isEmpty() ? fileFault : fault + QLatin1Char('\n') + fileFault;
            if (code == exOk)
                code = exFile;
        }
    }
    if (options.Json) {
        // An operation's own word ("timeout", "refused") stays, unless the
        // run ended otherwise than the operation did.
        // A plan with changes pending ran as well as one without.
        const QString result = document.value(QStringLiteral("result")).toString();
        const bool ran = code == exOk || code == exChangesPending;
        // An operation's "timeout" with exStation keeps its word, since neither says the run went
        // through. A "done" whose code became exFile through a file fault turns into "error". A
        // missing result always takes ResultName(code).
        if (result.isEmpty() || (result == ResultName(exOk)) != ran)
            document.insert(QStringLiteral("result"), ResultName(code));
        if (!fault.isEmpty())
            document.insert(QStringLiteral("message"), fault);
        document.insert(QStringLiteral("exit"), code);
        PrintJsonDocument(document);
    } else if (!fault.isEmpty()) {
        // Each line is printed on its own, so every line gets the kpl27ctl: prefix.
        for (const QString &line : fault.split(QLatin1Char('\n')))
            PrintError(line);
    }
    // Everything is flushed before the close, so the output is complete even if the branch below
    // ends the process.
    std::fflush(stdout);
    std::fflush(stderr);
    // Close gets CloseWaitMs. If it does not finish in time, _Exit ends the process without
    // destructors or atexit handlers, so the console is restored by hand just before.
    if (session && !session->Close(CloseWaitMs)) {
        PrintError(QStringLiteral("the port did not close within %1 s; ending without it.").arg(CloseWaitMs / 1000));
        std::fflush(stderr);
        RestoreConsole();
        std::_Exit(code);
    }
    // The session is destroyed here, once Close has succeeded, before the exit code goes back to
    // main.
    session.reset();
    return code;
}

}  // namespace

int main(int argc, char *argv[])
{
    // The application object comes first, because arguments() and the name and version below need
    // it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kpl27ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));
    // The console is prepared and the handler installed before anything is written or read, so
    // even a usage error goes out through the prepared console.
    PrepareConsoleOutput();
    InstallInterruptHandler();

    QStringList args = QCoreApplication::arguments();
    // The first argument is the program's own path.
    args.removeFirst();
    std::optional<TCliSession> session;
    TParsedLine line;
    try {
        line = ParseLine(args);
    } catch (const ECliError &e) {
        // Whether --json was asked for, even on a line that is wrong.
        TGlobalOptions options;
        // Only the exact word --json is looked for, because the parse that would have read it
        // failed. The empty document lets Leave take "result" from the error code.
        options.Json = args.contains(QStringLiteral("--json"));
        return Leave(options, e.Code(), e.Message(), {}, session);
    }
    const TGlobalOptions &options = line.Options;
    UseCodePageSetting(options.Port);
    // --version is checked before --help, so a line with both prints the version. Neither needs a
    // command or a port.
    if (line.Version) {
        std::fputs(VersionText(QStringLiteral("kpl27ctl"), QStringLiteral(KPL27_VERSION)).toLocal8Bit().constData(),
                   stdout);
        return exOk;
    }
    if (line.Help) {
        WriteText(stdout, MainHelp());
        return exOk;
    }
    // With no command word, --json gives a usage document. Otherwise the main help goes to
    // standard error, not standard output, and the exit code is the usage code.
    if (line.Rest.isEmpty()) {
        if (options.Json)
            return Leave(options, exUsage, QStringLiteral("no command given (see kpl27ctl --help)."), {}, session);
        WriteText(stderr, MainHelp());
        return exUsage;
    }
    const QString name = line.Rest.takeFirst();
    const TCommandInfo *command = nullptr;
    // Names must match a command's name exactly, case included.
    for (const TCommandInfo &c : Commands())
        if (name == QLatin1String(c.Name))
            command = &c;
    if (!command) {
        // ParseLine leaves unknown --options in Rest, so one standing first is reported as an
        // option rather than as a command.
        return Leave(options, exUsage,
              name.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option %1 (see kpl27ctl --help).").arg(name)
                                                : QStringLiteral("unknown command \"%1\" (see kpl27ctl --help).").arg(name),
              {}, session);
    }
    // Command help is given only once the command is known, so --help after an unknown word is an
    // error.
    if (line.CommandHelp) {
        WriteText(stdout, CommandHelp(*command));
        return exOk;
    }

    TTerminalInteraction ui(options.AssumeYes, options.Quiet);
    // The session is made with the port options on the first call and then kept. Every call runs
    // Start on it. A command that never uses either accessor leaves session empty, and Leave then
    // has no port to close.
    const auto started = [&]() -> TCliSession & {
        if (!session) {
            session.emplace(options.Port);
            // A capture that stops is told when it stops (with --json in the
            // document at the end); the command goes on.
            if (!options.Json)
                session->SetCaptureStoppedHandler([&ui](const QString &fault) { ui.ShowWarning(fault); });
        }
        session->Start();
        return *session;
    };
    // The command gets two ways to the session: the first also calls Link after starting it, the
    // second, started, only starts it.
    TCommandContext ctx{options, line.Rest, ui,
                        [&]() -> TCliSession & {
                            started().Link();
                            return *session;
                        },
                        started};
    int code = exOk;
    QString failure;
    QJsonObject failureDocument;  // what a failure's document holds beside its message
    // Both question exceptions derive from std::exception, so they must be caught before the last
    // handler, which would otherwise take them.
    try {
        code = command->Run(ctx);
    } catch (const ECliError &e) {
        code = e.Code();
        failure = e.Message();
    } catch (const EUnansweredQuestion &e) {
        code = exUsage;
        failure = QStringLiteral("this needs an answer: \"%1\"; answer it on a terminal, or give --yes.").arg(e.Text());
        // QuestionName puts the blocking question's kind into the JSON document beside the
        // message.
        failureDocument.insert(QStringLiteral("question"), QuestionName(e.Kind()));
    } catch (const EInterruptedQuestion &) {
        code = exInterrupted;
        failure = QStringLiteral("Interrupted at the question: nothing was changed.");
    } catch (const EMessageError &e) {
        code = exFile;
        failure = e.Message();
    } catch (const std::exception &e) {
        // Any other exception counts as the station refusing or not answering, exit code 1.
        code = exStation;
        failure = QString::fromLocal8Bit(e.what());
    }
    // The bar is erased before Leave writes, so an error line does not land on it.
    ui.ClearProgress();
    QJsonObject document = TakeJson();
    // On a failure, whatever the command had put into its document is dropped. Only
    // failureDocument remains, plus what Leave adds.
    if (!failure.isEmpty())
        document = failureDocument;  // a failure's document is the failure alone
    return Leave(options, code, failure, document, session);
}
