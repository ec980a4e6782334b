// kpl27ctl: the KPL27 door station from a terminal, for scripts, remote sites
// and fleets. The same operations and files as the window.

#include "CliCommands.h"
#include "CliSession.h"
#include "Console.h"
#include "TerminalInteraction.h"
#include "data/MessageError.h"
#include "data/ShareDataUnit.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

#ifndef KPL27_VERSION
#define KPL27_VERSION "0"
#endif

using namespace kpl27;
using namespace kpl27::cli;

namespace {

void PrintError(const QString &text)
{
    std::fprintf(stderr, "kpl27ctl: %s\n", text.toLocal8Bit().constData());
}

QString MainHelp()
{
    QString text = QStringLiteral(
        "Usage: kpl27ctl [OPTIONS] COMMAND [ARGUMENTS]\n"
        "The KPL27 door station from a terminal: the same device operations and files as KPL27-Config.\n"
        "\n"
        "Options:\n"
        "  --device PATH       the serial device (/dev/ttyUSB0, /dev/serial/by-id/...) or a device server\n"
        "  --port N            COMn: /dev/ttyUSB(n-1) when it exists, else /dev/ttyS(n-1)\n"
        "  --baud N            the baud rate (9615 unless Config.xml says otherwise)\n"
        "  --code-page NAME    the code page of names and exports (windows-1252, GBK, windows-1251, ...)\n"
        "  --json              one JSON document per command on standard output\n"
        "  --yes               answer Yes to every question\n"
        "  --quiet             no progress bar, no information lines\n"
        "  --log FILE          every frame sent and received, time-stamped and decoded, for support cases\n"
        "  --help              this text; 'kpl27ctl COMMAND --help' for a command\n"
        "  --version           the program's version\n"
        "\n"
        "Without --device or --port the port comes from Config.xml, as KPL27-Config uses it.\n"
        "\n"
        "Commands:\n");
    for (const TCommandInfo &c : Commands())
        text += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(c.Name), -10).arg(QString::fromLatin1(c.Summary));
    text += QStringLiteral(
        "\n"
        "Exit codes:\n"
        "  0    success\n"
        "  1    the station refused or did not answer\n"
        "  2    usage error, or a question needed an answer (use --yes, or run it on a terminal)\n"
        "  3    file error\n"
        "  4    port error (not found; permission: join the dialout group with\n"
        "       'sudo usermod -aG dialout $USER' and log in again; in use by another program)\n"
        "  130  interrupted (Ctrl+C)\n");
    return text;
}

QString CommandHelp(const TCommandInfo &c)
{
    return QStringLiteral("Usage: kpl27ctl [OPTIONS] %1 %2\n%3\n\n%4\n")
        .arg(QString::fromLatin1(c.Name), QString::fromLatin1(c.Synopsis), QString::fromLatin1(c.Summary),
             QString::fromLatin1(c.Details));
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kpl27ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));
    PrepareConsoleOutput();
    InstallInterruptHandler();

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    TGlobalOptions options;
    // The program's options come before the command word.
    auto value = [&](const QString &option) -> QString {
        if (args.isEmpty()) {
            PrintError(QStringLiteral("%1 needs a value (see kpl27ctl --help).").arg(option));
            std::exit(exUsage);
        }
        return args.takeFirst();
    };
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        QString a = args.takeFirst();
        const int eq = a.indexOf(QLatin1Char('='));
        if (eq > 0) {
            args.prepend(a.mid(eq + 1));
            a = a.left(eq);
        }
        bool ok = true;
        if (a == QLatin1String("--help")) {
            std::fputs(MainHelp().toLocal8Bit().constData(), stdout);
            return exOk;
        } else if (a == QLatin1String("--version")) {
            std::printf("kpl27ctl %s\n", KPL27_VERSION);
            return exOk;
        } else if (a == QLatin1String("--device")) {
            options.Port.Device = value(a);
        } else if (a == QLatin1String("--port")) {
            options.Port.PortNum = value(a).toInt(&ok);
            ok = ok && options.Port.PortNum > 0;
        } else if (a == QLatin1String("--baud")) {
            options.Port.Baud = value(a).toInt(&ok);
            ok = ok && options.Port.Baud > 0;
        } else if (a == QLatin1String("--code-page")) {
            options.Port.CodePage = value(a);
        } else if (a == QLatin1String("--log")) {
            options.Port.LogFile = value(a);
        } else if (a == QLatin1String("--json")) {
            options.Json = true;
        } else if (a == QLatin1String("--yes")) {
            options.AssumeYes = true;
        } else if (a == QLatin1String("--quiet")) {
            options.Quiet = true;
        } else {
            PrintError(QStringLiteral("unknown option %1 (see kpl27ctl --help).").arg(a));
            return exUsage;
        }
        if (!ok) {
            PrintError(QStringLiteral("%1 needs a positive whole number.").arg(a));
            return exUsage;
        }
    }
    if (!options.Port.Device.isEmpty() && options.Port.PortNum > 0) {
        PrintError(QStringLiteral("use either --device or --port, not both."));
        return exUsage;
    }
    if (args.isEmpty()) {
        std::fputs(MainHelp().toLocal8Bit().constData(), stderr);
        return exUsage;
    }
    const QString name = args.takeFirst();
    const TCommandInfo *command = nullptr;
    for (const TCommandInfo &c : Commands())
        if (name == QLatin1String(c.Name))
            command = &c;
    if (!command) {
        PrintError(QStringLiteral("unknown command \"%1\" (see kpl27ctl --help).").arg(name));
        return exUsage;
    }
    if (args.contains(QLatin1String("--help"))) {
        std::fputs(CommandHelp(*command).toLocal8Bit().constData(), stdout);
        return exOk;
    }

    TTerminalInteraction ui(options.AssumeYes, options.Quiet);
    std::optional<TCliSession> session;
    TCommandContext ctx{options, args, ui, [&]() -> TCliSession & {
                            if (!session) {
                                session.emplace(options.Port);
                                session->Link();
                            }
                            return *session;
                        }};
    int code = exOk;
    try {
        code = command->Run(ctx);
    } catch (const ECliError &e) {
        ui.ClearProgress();
        PrintError(e.Message());
        code = e.Code();
    } catch (const EUnansweredQuestion &e) {
        ui.ClearProgress();
        PrintError(QStringLiteral("this needs an answer: \"%1\"; answer it on a terminal, or give --yes.").arg(e.Text()));
        code = exUsage;
    } catch (const EMessageError &e) {
        ui.ClearProgress();
        PrintError(e.Message());
        code = exFile;
    } catch (const std::exception &e) {
        ui.ClearProgress();
        PrintError(QString::fromLocal8Bit(e.what()));
        code = exStation;
    }
    return code;
}
