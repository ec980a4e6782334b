// SPDX-License-Identifier: GPL-3.0-or-later
// kpl27ctl ports, find and doctor as an installer runs them at a new bus:
// processes with no terminal, against simulated stations on real
// pseudo-terminals, which the port list takes from KPL27_EXTRA_PORTS.

#include "SimStation.h"
#include "support/SimProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kpl27 {
using kpl27::testing::TSimProgram;

namespace {

// Result of one kpl27ctl run: exit code, standard output and standard error. Json parses the
// output as a single JSON object. Text that is not a JSON object gives an empty object, so a
// failed parse shows up as missing or default values in the checks that follow, not as a crash.
struct TRun {
    int Code = -1;
    QString Out, Err;
    QJsonObject Json() const { return QJsonDocument::fromJson(Out.toUtf8()).object(); }
};

// Each test gets a fresh temporary folder and two simulated stations reached through links in that
// folder. Station answers; Dead is set Mute before any test body runs, so find and doctor see it
// as a silent port. Run hands the links to kpl27ctl only through KPL27_EXTRA_PORTS.
class Kpl27ctlDoctor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test before any station starts, because both link paths are
        // built inside this folder.
        ASSERT_TRUE(Dir.isValid());
        // Start is given the link path to create. If either station fails to start, the test ends
        // here and does not go on to report misleading command failures.
        ASSERT_TRUE(Station.Start(Link));
        ASSERT_TRUE(Dead.Start(DeadLink));
        Dead.SetFault(TSimFault::Mute);
    }

    // Runs kpl27ctl with args and closes its standard input, so it runs without a terminal. It
    // waits up to 60 s. extraPorts are joined with QDir::listSeparator (':' on Unix, ';' on
    // Windows) into one variable.
    TRun Run(const QStringList &args, const QStringList &extraPorts = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this, an AddressSanitizer build reports leaks at exit and changes the exit code
        // that the tests compare.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // No Config.xml of the machine's user: the port comes from the arguments.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
        // Set on every run, empty when no ports are given, so a value inherited from the caller's
        // environment never leaks in.
        env.insert(QStringLiteral("KPL27_EXTRA_PORTS"), extraPorts.join(QDir::listSeparator()));
        env.insert(QStringLiteral("KPL27_ONLY_EXTRA_PORTS"), QStringLiteral("1"));  // no real port is touched
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KPL27CTL_PATH), args);
        p.closeWriteChannel();
        // EXPECT rather than ASSERT: a run that outlasts 60 s is recorded as a failure, but its
        // output still comes back for the caller's messages.
        EXPECT_TRUE(p.waitForFinished(60000));
        // Both streams are decoded with the local 8-bit encoding.
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
    }

    // The entry of a port in a ports or find document.
    static QJsonObject Entry(const QJsonObject &doc, const QString &port)
    {
        // Returns the first entry whose "port" equals the given path exactly: the link path, not
        // the device it resolves to. A missing "ports" array or no match gives an empty object,
        // which callers test with isEmpty.
        for (const QJsonValue &v : doc.value(QStringLiteral("ports")).toArray())
            if (v.toObject().value(QStringLiteral("port")).toString() == port)
                return v.toObject();
        return {};
    }

    // Declared first: members initialise in declaration order, so Link and DeadLink below are
    // built from an already valid folder path.
    QTemporaryDir Dir;
    QString Link = Dir.filePath(QStringLiteral("station"));
    QString DeadLink = Dir.filePath(QStringLiteral("dead"));
    // Declared after Dir, so by reverse declaration order both stations are destroyed before the
    // folder holding their links is removed.
    TSimStation Station, Dead;
};

// The ports command lists each extra terminal with its canonical device, its use and its adapter,
// in JSON and in text. find refuses a --device argument with exit 2.
TEST_F(Kpl27ctlDoctor, portsListsTheExtraTerminalsWithTheirDevices)
{
    const TRun json = Run({QStringLiteral("--json"), QStringLiteral("ports")}, {Link, DeadLink});
    ASSERT_EQ(json.Code, 0) << json.Err.toStdString();
    const QJsonObject station = Entry(json.Json(), Link);
    // The entry is keyed by the link path, while "device" holds the link's resolved target, which
    // QFileInfo::canonicalFilePath gives.
    EXPECT_EQ(station.value(QStringLiteral("device")).toString(), QFileInfo(Link).canonicalFilePath());
    EXPECT_EQ(station.value(QStringLiteral("use")).toString(), QStringLiteral("free"));
    EXPECT_EQ(station.value(QStringLiteral("adapter")).toString(), QStringLiteral("pseudo-terminal"));
    // The muted station is listed all the same: ports does not wait for a station to answer.
    EXPECT_FALSE(Entry(json.Json(), DeadLink).isEmpty());

    const TRun text = Run({QStringLiteral("ports")}, {Link});
    EXPECT_EQ(text.Code, 0);
    // The text form is the path, two spaces and the adapter, then the use on a line indented by
    // four spaces.
    EXPECT_TRUE(text.Out.contains(QStringLiteral("%1  pseudo-terminal\n    free\n").arg(Link))) << text.Out.toStdString();

    // The line's commands search every port: a port named for them is a mistake.
    const TRun given = Run({QStringLiteral("--device"), Link, QStringLiteral("find")});
    // Exit 2 marks a refused command line, and standard error names the reason.
    EXPECT_EQ(given.Code, 2);
    EXPECT_TRUE(given.Err.contains(QStringLiteral("find looks at every serial port"))) << given.Err.toStdString();
}

TEST_F(Kpl27ctlDoctor, findSaysWhereTheStationAnswersAndEndsWithOneWhereNoneDoes)
{
    // DeadLink comes first, so find has to go past a silent port before it reaches the one that
    // answers.
    const TRun found = Run({QStringLiteral("find")}, {DeadLink, Link});
    EXPECT_EQ(found.Code, 0) << found.Err.toStdString();
    EXPECT_TRUE(found.Out.contains(QStringLiteral("%1  pseudo-terminal\n    nothing comes back\n").arg(DeadLink)))
        << found.Out.toStdString();
    // The text names the answering link and repeats it as the --device argument to use next.
    EXPECT_TRUE(found.Out.contains(QStringLiteral("A station answers on %1. Use it with --device %1").arg(Link)));

    const TRun json = Run({QStringLiteral("--json"), QStringLiteral("find")}, {DeadLink, Link});
    EXPECT_EQ(json.Code, 0);
    EXPECT_EQ(Entry(json.Json(), Link).value(QStringLiteral("outcome")).toString(), QStringLiteral("station"));
    EXPECT_EQ(Entry(json.Json(), DeadLink).value(QStringLiteral("outcome")).toString(), QStringLiteral("silent"));
    // A port with a station gives result "done" together with exit 0.
    EXPECT_EQ(json.Json().value(QStringLiteral("result")).toString(), QStringLiteral("done"));

    // Only the dead one: no station anywhere is the station's exit code.
    Station.SetFault(TSimFault::Mute);
    // With Station muted too, both ports are silent. find then ends with exit 1, a null "station"
    // and result "timeout", and the document's "exit" repeats the process code.
    const TRun none = Run({QStringLiteral("--json"), QStringLiteral("find")}, {DeadLink, Link});
    EXPECT_EQ(none.Code, 1);
    EXPECT_TRUE(none.Json().value(QStringLiteral("station")).isNull());
    EXPECT_EQ(none.Json().value(QStringLiteral("result")).toString(), QStringLiteral("timeout"));
    EXPECT_EQ(none.Json().value(QStringLiteral("exit")).toInt(), 1);
    // The count in the message is the number of ports searched: 2 here, both free.
    EXPECT_EQ(none.Json().value(QStringLiteral("message")).toString(), QStringLiteral("No station answers on any of 2 free ports."));
    // Only the ports named are in the list.
    EXPECT_EQ(none.Json().value(QStringLiteral("ports")).toArray().size(), 2);
}

// doctor on a healthy station exits 0. The text starts with its verdict, and the JSON reports
// clean, no findings and figures that agree.
TEST_F(Kpl27ctlDoctor, doctorOnACleanLineSaysSoAndEndsWithZero)
{
    const TRun text = Run({QStringLiteral("--device"), Link, QStringLiteral("doctor")});
    EXPECT_EQ(text.Code, 0) << text.Err.toStdString() << text.Out.toStdString();
    // The first line of text names the link and the baud rate, so a script can match the verdict
    // with a startsWith.
    EXPECT_TRUE(text.Out.startsWith(QStringLiteral("The station answers cleanly on %1 at 9615 baud").arg(Link)))
        << text.Out.toStdString();

    const TRun json = Run({QStringLiteral("--device"), Link, QStringLiteral("--json"), QStringLiteral("doctor")});
    ASSERT_EQ(json.Code, 0);
    const QJsonObject o = json.Json();
    EXPECT_TRUE(o.value(QStringLiteral("clean")).toBool());
    EXPECT_TRUE(o.value(QStringLiteral("findings")).toArray().isEmpty());
    EXPECT_EQ(o.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    const QJsonObject figures = o.value(QStringLiteral("figures")).toObject();
    // At least three probes go out, and every probe and every read was answered. The two
    // equalities below tie the answered counts to the totals.
    EXPECT_GE(figures.value(QStringLiteral("probesAnswered")).toInt(), 3);
    EXPECT_EQ(figures.value(QStringLiteral("probesAnswered")).toInt(), figures.value(QStringLiteral("probes")).toInt());
    EXPECT_EQ(figures.value(QStringLiteral("model")).toString(), QStringLiteral("KPL27"));
    EXPECT_EQ(figures.value(QStringLiteral("reads")).toInt(), figures.value(QStringLiteral("readsAnswered")).toInt());
}

TEST_F(Kpl27ctlDoctor, doctorNamesWhatIsWrongWithItsOwnExitCode)
{
    // One failing device: a trace name, the path for --device, the expected exit code, the JSON
    // result, and the headline of the first finding.
    struct TCase {
        const char *Name;
        QString Device;
        int Code;
        const char *Finding, *Headline;
    };
    // A muted station gives "nothing-back" with 11. A path where nothing exists gives
    // "port-not-open" with 4, so the two failures are told apart by exit code alone.
    const TCase cases[] = {
        {"a dead station", DeadLink, 11, "nothing-back", "Nothing comes back"},
        {"no port", Dir.filePath(QStringLiteral("nothing")), 4, "port-not-open", "The port does not open"},
    };
    for (const TCase &c : cases) {
        // SCOPED_TRACE tags every failure in this pass with the case name.
        SCOPED_TRACE(c.Name);
        const TRun json = Run({QStringLiteral("--device"), c.Device, QStringLiteral("--json"), QStringLiteral("doctor")});
        EXPECT_EQ(json.Code, c.Code) << json.Out.toStdString();
        const QJsonObject o = json.Json();
        EXPECT_EQ(o.value(QStringLiteral("result")).toString(), QString::fromLatin1(c.Finding));
        EXPECT_EQ(o.value(QStringLiteral("exit")).toInt(), c.Code);
        const QJsonObject first = o.value(QStringLiteral("findings")).toArray().first().toObject();
        EXPECT_EQ(first.value(QStringLiteral("headline")).toString(), QString::fromLatin1(c.Headline));
        // Every finding carries non-empty advice next to its headline.
        EXPECT_FALSE(first.value(QStringLiteral("advice")).toString().isEmpty());

        const TRun text = Run({QStringLiteral("--device"), c.Device, QStringLiteral("doctor")});
        EXPECT_EQ(text.Code, c.Code);
        // In text the headline stands on its own line, and its advice follows indented by four
        // spaces.
        EXPECT_TRUE(text.Out.contains(QStringLiteral("\n%1\n    ").arg(QString::fromLatin1(c.Headline)))) << text.Out.toStdString();
    }
}

// Each fault option of the simulator program maps to one finding and one exit code, checked both
// on a pseudo-terminal and over TCP.
TEST_F(Kpl27ctlDoctor, eachFaultOfTheSimulatedLineGivesItsOwnFindingOnATerminalAndADeviceServer)
{
    struct TCase {
        QStringList Faults;
        int Code;
        const char *Finding;
        // Null means the default: the Finding itself for a failing case, and an empty list for a
        // clean one.
        const char *Listed = nullptr;  // the findings named, when not the one of Finding
    };
    // Codes 11 to 16 each belong to one fault. The two --echo cases show that an echo with a
    // station behind it still ends in "done" with exit 0, but lists "echo".
    const TCase cases[] = {
        {{}, 0, "done"},
        {{QStringLiteral("--silent")}, 11, "nothing-back"},
        {{QStringLiteral("--garble")}, 12, "no-frames"},
        {{QStringLiteral("--noise"), QStringLiteral("0.03"), QStringLiteral("--noise-seed"), QStringLiteral("7")}, 13,
         "damaged-answers"},
        {{QStringLiteral("--latency"), QStringLiteral("150")}, 14, "late-answers"},
        {{QStringLiteral("--other-master"), QStringLiteral("150")}, 15, "other-sender"},
        {{QStringLiteral("--model"), QStringLiteral("KPL30")}, 16, "other-model"},
        // An adapter that echoes: handled, and said; with no station behind it, its own finding.
        {{QStringLiteral("--echo")}, 0, "done", "echo"},
        {{QStringLiteral("--echo"), QStringLiteral("--silent")}, 11, "only-echo"},
    };
    // The transport is the outer loop, so every case runs on both. A new simulator is made per
    // case, so a fault never carries over to the next case.
    for (const bool network : {false, true}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE((network ? "tcp:// " : "terminal ") + c.Faults.join(QLatin1Char(' ')).toStdString());
            // Takes the transport, a working folder and the fault arguments. Device is what
            // --device is given, whether a terminal path or a network address.
            TSimProgram sim(network ? QStringLiteral("tcp") : QStringLiteral("pty"), Dir.path(), c.Faults);
            ASSERT_FALSE(sim.Device.isEmpty());
            const TRun run = Run({QStringLiteral("--device"), sim.Device, QStringLiteral("--json"), QStringLiteral("doctor")});
            const QJsonObject o = run.Json();
            EXPECT_EQ(run.Code, c.Code) << run.Out.toStdString();
            EXPECT_EQ(o.value(QStringLiteral("result")).toString(), QString::fromLatin1(c.Finding)) << run.Out.toStdString();
            // The time doctor spends looking stays within 6 s, in the failing cases too.
            EXPECT_LE(o.value(QStringLiteral("figures")).toObject().value(QStringLiteral("lookedMs")).toInt(), 6000);
            QStringList listed;
            for (const QJsonValue &f : o.value(QStringLiteral("findings")).toArray())
                listed << f.toObject().value(QStringLiteral("finding")).toString();
            // For example, --echo expects "echo", --silent expects "nothing-back", and the empty
            // case expects "" because its code is 0. The listed findings are joined with spaces
            // before the compare.
            const char *expected = c.Listed ? c.Listed : (c.Code == 0 ? "" : c.Finding);
            EXPECT_EQ(listed.join(QLatin1Char(' ')), QString::fromLatin1(expected)) << run.Out.toStdString();
        }
    }
}

// The general help lists exit codes 11 and 14 with their doctor meanings, the port variable, and
// the three subcommands indented by two spaces. doctor --help lists code 13.
TEST_F(Kpl27ctlDoctor, theHelpDocumentsTheCodesAndThePortVariable)
{
    const TRun help = Run({QStringLiteral("--help")});
    EXPECT_EQ(help.Code, 0);
    for (const char *line : {"  11   doctor: nothing comes back", "  14   doctor: answers come late", "KPL27_EXTRA_PORTS",
                             "  doctor ", "  find ", "  ports "})
        EXPECT_TRUE(help.Out.contains(QString::fromLatin1(line))) << line;
    // The --help after the subcommand brings up the doctor's own help, checked here for code 13.
    const TRun doctor = Run({QStringLiteral("doctor"), QStringLiteral("--help")});
    EXPECT_TRUE(doctor.Out.contains(QStringLiteral("13 damaged answers"))) << doctor.Out.toStdString();
}

}  // namespace
}  // namespace kpl27
