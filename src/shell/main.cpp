// SPDX-License-Identifier: GPL-3.0-or-later
// KPL27-Config: the installer's configuration tool for the KPL27 door station.

#include "KPL27Program.h"
#include "KPL27Version.h"
#include "ColorScheme.h"
#include "MainFormUnit.h"
#include "ParentConsole.h"
#include "SplashFormUnit.h"
#include "SupportLog.h"
#include "bus/SerialPortList.h"
#include "data/AppConfig.h"
#include "data/ProgramInfo.h"
#include "data/SettingsLocation.h"
#include "data/ShareDataUnit.h"
#include "workbench/Artwork.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>

namespace {

// The single --port option, built once in main and handed to both parsers so that the help text
// and the parsed option are the same on the console path and the window path; its help text is
// filled in from HighestComPort and ComPortMeaning.
struct TOptions {
    QCommandLineOption Port{QStringLiteral("port"),
                            QStringLiteral("Use the RS485 adapter on PORT and keep that choice, as Setting > Com "
                                           "Setting does: COM1 to COM%1 (COMn is %2) or a device path such as "
                                           "/dev/serial/by-id/usb-FTDI_... .")
                                .arg(kpl27::HighestComPort())
                                .arg(kpl27::ComPortMeaning()),
                            QStringLiteral("PORT")};
};

// Both paths call this on their own parser, so --help shows the same description and options
// whether or not a display exists.
void SetUp(QCommandLineParser &parser, const TOptions &o)
{
    parser.setApplicationDescription(QStringLiteral(
        "The installer's configuration tool for the KPL27 door station: reads the station's identity, "
        "edits and downloads its parameters, name list and call buttons, manages its access cards, "
        "checks the flats' monitors and traces the bus, through a USB-RS485 adapter on the building bus.\n"
        "\n"
        "The settings are kept in Config.xml (port and baud rate) and, optionally, Interface.lng "
        "(replacement message texts). Both are read from the program's folder when they are there, "
        "else from the user's folder %1. "
        "%2").arg(kpl27::UserSettingsFolderHelp(), kpl27::PortAccessHelp()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(o.Port);
}

// --help and --version are answered without a display: before any window
// system is touched.
bool AsksForHelpOrVersion(int argc, char *argv[])
{
    // This runs on the raw argv before any application object exists; index 0 is the program name
    // and is skipped.
    for (int i = 1; i < argc; ++i) {
        // Everything after "--" is an argument and not an option, so a literal "--help" placed
        // there does not pick the console path.
        if (std::strcmp(argv[i], "--") == 0)
            break;
        // Only a whole argument equal to one of these spellings counts, compared byte by byte.
        for (const char *opt : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], opt) == 0)
                return true;
    }
    return false;
}

}  // namespace

int main(int argc, char *argv[])
{
    const TOptions options;
    // The help/version path needs only a QCoreApplication, so no window system is opened, and it
    // uses the same name, version and parser setup as the GUI path.
    if (AsksForHelpOrVersion(argc, argv)) {
        kpl27::UseParentConsole();
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kpl27-config"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));
        QCommandLineParser parser;
        SetUp(parser, options);
        // PrintVersionIfAsked is tried first; when it reports true, the program ends with status 0
        // before the parser handles the arguments.
        if (kpl27::PrintVersionIfAsked(parser, QStringLiteral("kpl27-config"), QStringLiteral(KPL27_VERSION)))
            return 0;
        parser.process(app);  // prints and exits
        return 0;
    }

    // What Qt says from here on (the platform, fonts, printing) is kept for
    // a support case: on Windows nobody sees a console.
    kpl27::InstallSupportLog(kpl27::UserConfigPath());
    // The support log is installed on the line above, before this constructor runs, so that what
    // Qt reports while it starts the platform is captured too.
    QApplication app(argc, argv);
    kpl27::ApplyColorScheme();
    QApplication::setApplicationName(QStringLiteral("KPL27-Config"));
    QApplication::setApplicationVersion(QStringLiteral(KPL27_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KPL27_APP_ID));
    QApplication::setWindowIcon(kpl27::AppIcon());
    QCommandLineParser parser;
    SetUp(parser, options);
    // An unknown option or a missing PORT value makes process() print an error and end the program
    // here, before any window is built.
    parser.process(app);

    kpl27::TAppConfig chosenPort;
    const bool portGiven = parser.isSet(options.Port);
    // The port is checked before the splash or any window appears; chosenPort is only a scratch
    // target for that check, because the text is parsed again into the main form's setting below.
    if (portGiven && !kpl27::ParseComPortChoice(parser.value(options.Port), chosenPort, kpl27::HighestComPort())) {
        kpl27::UseParentConsole();
        std::fprintf(stderr, "kpl27-config: --port %s: not COM1 to COM%d nor a device path\n",
                     qPrintable(parser.value(options.Port)), kpl27::HighestComPort());
        // A bad --port ends with status 2 and a message on stderr, without a window.
        return 2;
    }

    // processEvents lets the splash paint before the main form is built; without it the splash
    // could stay blank until the event loop starts.
    kpl27::TSplashForm splash;
    splash.show();
    QApplication::processEvents();

    kpl27::TMainForm mainForm;
    // The port is written through ApplyComSetting, so the choice is kept as the option's help text
    // says; this parse cannot fail, since the same text passed the check above.
    if (portGiven)
        mainForm.ApplyComSetting([&](kpl27::TAppConfig &c) { kpl27::ParseComPortChoice(parser.value(options.Port), c, kpl27::HighestComPort()); });
    // The splash stays up until the main form reports its first showing, not only until show()
    // returns.
    QObject::connect(&mainForm, &kpl27::TMainForm::FirstShown, &splash, &QWidget::hide);
    mainForm.show();
    return app.exec();
}
