// SPDX-License-Identifier: GPL-3.0-or-later
// Config.xml, the message table and Interface.lng.

#include "DataTestSupport.h"

#include "data/AppConfig.h"
#include "data/Conversions.h"
#include "data/LangProcUnit.h"
#include "data/ShareDataUnit.h"
#include "data/XmlUtil.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kpl27;
using namespace kpl27::test;

namespace {

// This fixture gives each test a fresh temporary folder for Config.xml. It also restores the
// process-wide ANSI code page afterwards, because loading a file with a CodePage attribute changes
// it.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The code page is saved before the test body runs, so a CodePage loaded by one test
        // cannot leak into the next.
        savedCodePage = AnsiCodePage();
    }
    void TearDown() override { SetAnsiCodePage(savedCodePage); }
    QString file() const { return dir.filePath("Config.xml"); }

    QTemporaryDir dir;
    QByteArray savedCodePage;
};

// A default-constructed config names port 1 at 9615 baud.
TEST_F(ConfigTest, defaultsAreComOneAt9615)
{
    const TAppConfig c;
    EXPECT_EQ(c.ComPortNum, 1);
    EXPECT_EQ(c.ComBaudRate, 9615);
}

// Each case loads into a fresh config. Fields that parse take their value, and the rest keep the
// defaults of 1 and 9615. A problem is reported as non-empty text. Values are taken field by
// field: "non-numeric port" still takes rate 19200 while reporting a problem. Port 15 is kept with
// no problem even though it is outside the list.
TEST_F(ConfigTest, readingKeepsTheDefaultsForWhateverIsMissingOrBroken)
{
    const struct {
        const char *name;
        QByteArray bytes;
        int port, baud;
        bool problem;
    } cases[] = {
        {"port 3", "<Root><ComPort PortNum=\"3\" BaudRate=\"9615\"/></Root>", 3, 9615, false},
        {"hand-written rate", "<Root><ComPort PortNum=\"2\" BaudRate=\"19200\"/></Root>", 2, 19200, false},
        {"utf16", utf16le("<?xml version=\"1.0\" encoding=\"Unicode\"?><Root><ComPort PortNum=\"4\" BaudRate=\"9600\"/></Root>"), 4, 9600, false},
        {"port outside the list kept", "<Root><ComPort PortNum=\"15\" BaudRate=\"9615\"/></Root>", 15, 9615, false},
        {"not well-formed", "<Root><ComPort PortNum=\"3\" BaudRate=\"19200\"></Root>", 1, 9615, true},
        {"no Root", "<Config><ComPort PortNum=\"3\" BaudRate=\"19200\"/></Config>", 1, 9615, true},
        {"no ComPort", "<Root/>", 1, 9615, true},
        {"non-numeric port", "<Root><ComPort PortNum=\"COM3\" BaudRate=\"19200\"/></Root>", 1, 19200, true},
        {"missing rate", "<Root><ComPort PortNum=\"5\"/></Root>", 5, 9615, true},
        {"zero rate", "<Root><ComPort PortNum=\"5\" BaudRate=\"0\"/></Root>", 5, 9615, true},
        {"DTD", "<!DOCTYPE Root [<!ENTITY p \"3\">]><Root><ComPort PortNum=\"&p;\" BaudRate=\"9615\"/></Root>", 1, 9615, true},
        {"empty file", "", 1, 9615, true},
    };
    // The same file path is overwritten for each case, so the cases are independent only because
    // each one writes its own bytes first.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), c.bytes);
        TAppConfig config;
        const QString problem = LoadConfigFile(file(), config);
        EXPECT_EQ(config.ComPortNum, c.port);
        EXPECT_EQ(config.ComBaudRate, c.baud);
        EXPECT_EQ(!problem.isEmpty(), c.problem) << qPrintable(problem);
    }
    // ComPortListIndex maps port n in 1..12 to n-1 and anything else to -1. Port 15 therefore
    // loads but has no list position.
    EXPECT_EQ(ComPortListIndex(15), -1);
    EXPECT_EQ(ComPortListIndex(0), -1);
    EXPECT_EQ(ComPortListIndex(1), 0);
    EXPECT_EQ(ComPortListIndex(12), 11);
}

// A missing file is not a problem. The config keeps whatever it held (here 7), and no file is
// created on disk.
TEST_F(ConfigTest, missingFileKeepsTheDefaultsAndCreatesNothing)
{
    TAppConfig config;
    config.ComPortNum = 7;
    EXPECT_EQ(LoadConfigFile(file(), config), u"");
    EXPECT_EQ(config.ComPortNum, 7);
    EXPECT_FALSE(QFile::exists(file()));
}

// The exact text written is a UTF-8 declaration, CRLF line ends, a two-space indent, and PortNum
// before BaudRate. trimmed() drops only a final line end.
TEST_F(ConfigTest, writtenFileHoldsRootWithOneComPort)
{
    TAppConfig config;
    config.ComPortNum = 3;
    SaveConfigFile(file(), config);
    const QString text = QString::fromUtf8(readBytes(file())).trimmed();
    EXPECT_EQ(text, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root>\r\n"
                                   "  <ComPort PortNum=\"3\" BaudRate=\"9615\"/>\r\n</Root>"));
}

// Loading sets the process code page and the device path. Saving after changing only the port must
// keep the rate of 19200, the device and the CodePage attribute.
TEST_F(ConfigTest, deviceAndCodePageAndTheRateAreWrittenBackUnchanged)
{
    writeBytes(file(), "<Root CodePage=\"GBK\"><ComPort PortNum=\"2\" BaudRate=\"19200\" "
                       "Device=\"/dev/serial/by-id/usb-FTDI_RS485-if00\"/></Root>");
    TAppConfig config;
    EXPECT_EQ(LoadConfigFile(file(), config), u"");
    EXPECT_EQ(AnsiCodePage(), QByteArray("GBK"));
    EXPECT_TRUE(config.HasComDevice);
    EXPECT_EQ(config.ComDevice, u"/dev/serial/by-id/usb-FTDI_RS485-if00");

    config.ComPortNum = 4;  // the dialog's OK
    SaveConfigFile(file(), config);
    TAppConfig back;
    EXPECT_EQ(LoadConfigFile(file(), back), u"");
    EXPECT_EQ(back.ComPortNum, 4);
    EXPECT_EQ(back.ComBaudRate, 19200);
    EXPECT_EQ(back.ComDevice, config.ComDevice);
    EXPECT_EQ(back.CodePage, u"GBK");

    // An unknown code page is reported, kept out of use and still written back.
    SetAnsiCodePage("windows-1252");
    writeBytes(file(), "<Root CodePage=\"no-such-page\"><ComPort PortNum=\"1\" BaudRate=\"9615\"/></Root>");
    TAppConfig odd;
    // An unknown code page gives a problem and leaves AnsiCodePage unchanged, but the attribute
    // value is still kept for the save.
    EXPECT_NE(LoadConfigFile(file(), odd), u"");
    EXPECT_EQ(AnsiCodePage(), QByteArray("windows-1252"));
    SaveConfigFile(file(), odd);
    EXPECT_TRUE(QString::fromUtf8(readBytes(file())).contains(u"<Root CodePage=\"no-such-page\">"));
}

// Unknown root attributes, unknown sibling elements with nested children and text, and extra
// ComPort attributes must all survive a load followed by a save.
TEST_F(ConfigTest, whatThisProgramDoesNotKnowIsWrittenBackUnchanged)
{
    // Elements and attributes of other versions of the program (window
    // geometry, dialog folders, ...) survive the Com Setting dialog's OK.
    writeBytes(file(), "<Root CodePage=\"GBK\" Theme=\"dark\">"
                       "<Window X=\"10\" Y=\"20\"><Dialog Name=\"Open\" Folder=\"/home/ana/sites\">note</Dialog></Window>"
                       "<ComPort PortNum=\"2\" BaudRate=\"9615\" Parity=\"N\"/>"
                       "<Recent File=\"/home/ana/a.ddx\"/></Root>");
    TAppConfig config;
    EXPECT_EQ(LoadConfigFile(file(), config), u"");
    config.ComPortNum = 5;
    SaveConfigFile(file(), config);

    const auto root = ReadXmlFile(file());
    EXPECT_EQ(root->Attribute("Theme"), u"dark");
    EXPECT_EQ(root->Attribute("CodePage"), u"GBK");
    // Exactly three children remain (Window, ComPort, Recent), so the save updates ComPort in
    // place and adds no second one.
    ASSERT_EQ(root->Children.size(), 3u);
    const TXmlElement *port = root->Child("ComPort");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Attribute("PortNum"), u"5");
    EXPECT_EQ(port->Attribute("Parity"), u"N");
    const TXmlElement *window = root->Child("Window");
    ASSERT_TRUE(window && window->Child("Dialog"));
    EXPECT_EQ(window->Attribute("Y"), u"20");
    EXPECT_EQ(window->Child("Dialog")->Attribute("Folder"), u"/home/ana/sites");
    EXPECT_EQ(window->Child("Dialog")->Text, u"note");
    ASSERT_TRUE(root->Child("Recent"));
    EXPECT_EQ(root->Child("Recent")->Attribute("File"), u"/home/ana/a.ddx");
}

// The problem text contains the file's path, both for a bad value and for truncated XML.
TEST_F(ConfigTest, aProblemNamesTheFile)
{
    writeBytes(file(), "<Root><ComPort PortNum=\"x\" BaudRate=\"9615\"/></Root>");
    TAppConfig config;
    EXPECT_TRUE(LoadConfigFile(file(), config).contains(file()));
    writeBytes(file(), "<Root><ComPort");
    EXPECT_TRUE(LoadConfigFile(file(), config).contains(file()));
    // FileName is set even when loading fails, so a later save goes to the same path.
    EXPECT_EQ(config.FileName, file());  // written back there by the dialog's OK
}

// A COM name in range sets the port and clears the device path. An absolute path keeps the port
// and sets the device. Any other choice returns false and leaves the config untouched, so 7 and
// "/dev/old" remain. Surrounding blanks are trimmed and the letters match in any case. With the
// default bound, COM13 and COM0 are refused.
TEST(ComPortChoice, takesComNamesAndDevicePaths)
{
    const struct {
        const char *text;
        bool ok;
        int port;
        const char *device;  // nullptr: no device path
    } cases[] = {
        {"COM4", true, 4, nullptr},
        {"com12", true, 12, nullptr},
        {" COM1 ", true, 1, nullptr},
        {"/dev/ttyUSB0", true, 7, "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_RS485-if00", true, 7, "/dev/serial/by-id/usb-FTDI_RS485-if00"},
        {"COM13", false, 7, "/dev/old"},
        {"COM0", false, 7, "/dev/old"},
        {"ttyUSB0", false, 7, "/dev/old"},
        {"", false, 7, "/dev/old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TAppConfig config;
        config.ComPortNum = 7;
        config.HasComDevice = true;
        config.ComDevice = "/dev/old";
        EXPECT_EQ(ParseComPortChoice(c.text, config), c.ok);
        EXPECT_EQ(config.ComPortNum, c.port);
        // Choosing a COM name must also clear HasComDevice, or the old device path would still be
        // used.
        EXPECT_EQ(config.HasComDevice, c.device != nullptr);
        EXPECT_EQ(config.ComDevice, c.device ? QString::fromLatin1(c.device) : QString());
    }
}

// The third argument raises the upper bound, here to 256. "COM257" and "COM1000" are refused
// rather than cut down, and "COM012" is refused because of its leading zero.
TEST(ComPortChoice, takesComNumbersUpToThePlatformsHighest)
{
    // Windows numbers its ports up to COM256: all of them are taken there,
    // none beyond, and none is cut to a byte.
    const struct {
        const char *text;
        bool ok;
        int port;
    } cases[] = {
        {"COM13", true, 13}, {"com200", true, 200}, {"COM256", true, 256},
        {"COM257", false, 7}, {"COM1000", false, 7}, {"COM012", false, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TAppConfig config;
        config.ComPortNum = 7;
        EXPECT_EQ(ParseComPortChoice(c.text, config, 256), c.ok);
        EXPECT_EQ(config.ComPortNum, c.port);
    }
}

// ------------------------------------------------------------ where the settings live

class SettingsPlaceTest : public ::testing::Test {
protected:
    // Only the program folder is created. The user folder is merely named, so the tests can see
    // when a save creates it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(program());
        SetAppPath(program());
        SetUserConfigPath(user());
    }
    void TearDown() override
    {
        // Owner write is restored so QTemporaryDir can delete the folder after the read-only test.
        QFile(program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This clears the user path set in SetUp, so it does not carry into later tests.
        SetUserConfigPath(QString());
    }
    QString program() const { return dir.filePath("opt/kpl27/"); }
    QString user() const { return dir.filePath("home/.config/KPL27-Config/"); }
    // The minimal file differs only by port, so the port read back shows which file was used.
    static QByteArray config(int port) { return "<Root><ComPort PortNum=\"" + QByteArray::number(port) + "\" BaudRate=\"9615\"/></Root>"; }
    // What the next start reads.
    static int portReadAtStart()
    {
        TAppConfig c;
        LoadConfigFile(ConfigFileName(), c);
        return c.ComPortNum;
    }

    QTemporaryDir dir;
};

TEST_F(SettingsPlaceTest, aNewFileGoesToTheUsersFolderAndIsReadFromThere)
{
    // With no file in either folder, the user's folder is chosen.
    EXPECT_EQ(ConfigFileName(), user() + "Config.xml");
    TAppConfig c;
    EXPECT_EQ(LoadConfigFile(ConfigFileName(), c), u"");
    c.ComPortNum = 3;
    // SaveConfigSettings returns the path it wrote and creates the user folder first, since SetUp
    // did not create it.
    EXPECT_EQ(SaveConfigSettings(c), user() + "Config.xml");  // the folder is made
    EXPECT_FALSE(QFile::exists(program() + "Config.xml"));
    EXPECT_EQ(portReadAtStart(), 3);

    // The same for Interface.lng: read from the user's folder when the
    // program's folder has none, from the program's folder first.
    EXPECT_EQ(LanguageFileName(), user() + "Interface.lng");
    writeBytes(program() + "Interface.lng", "<Root/>");
    EXPECT_EQ(LanguageFileName(), program() + "Interface.lng");
}

// When both folders hold a Config.xml, the program's copy is read and the save goes back there.
// The user's copy is left byte for byte as it was.
TEST_F(SettingsPlaceTest, aFileInTheProgramsFolderWinsAndIsWrittenBackThere)
{
    writeBytes(program() + "Config.xml", config(2));
    QDir().mkpath(user());
    writeBytes(user() + "Config.xml", config(9));
    EXPECT_EQ(portReadAtStart(), 2);
    TAppConfig c;
    LoadConfigFile(ConfigFileName(), c);
    c.ComPortNum = 4;
    EXPECT_EQ(SaveConfigSettings(c), program() + "Config.xml");
    EXPECT_EQ(portReadAtStart(), 4);
    EXPECT_EQ(readBytes(user() + "Config.xml"), config(9));
}

// Root writes into read-only folders: for as long as it lives, this takes
// that power (CAP_DAC_OVERRIDE) from the process, as an installer's program has none.
class TNoDacOverride {
public:
    // Reads this thread's capability sets (pid 0 in the header) into FSaved. It then drops the two
    // DAC bits from the effective set only, keeping the permitted set so the destructor can raise
    // them again. FLowered records whether capset succeeded.
    TNoDacOverride()
    {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &h, FSaved) == 0) {
            __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
            // Both capability numbers are below 32, so they sit in the first of the two version-3
            // data words.
            lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            FLowered = syscall(SYS_capset, &h, lowered) == 0;
        }
    }
    // The saved sets are put back only if lowering succeeded. If capget or capset failed, nothing
    // was changed and nothing is restored.
    ~TNoDacOverride()
    {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        if (FLowered)
            syscall(SYS_capset, &h, FSaved);
    }
    // Copying is disabled, because each copy would restore the capabilities again on destruction.
    TNoDacOverride(const TNoDacOverride &) = delete;
    TNoDacOverride &operator=(const TNoDacOverride &) = delete;

private:
    __user_cap_data_struct FSaved[2]{};
    bool FLowered = false;
};

// The program folder is made read-only, and the DAC override is dropped so that even root cannot
// write there. The save must then fall back to the user's folder and leave the program's copy
// unchanged. After that, the user's copy is the one read at start.
TEST_F(SettingsPlaceTest, aReadOnlyProgramFolderKeepsTheChangeInTheUsersFolder)
{
    writeBytes(program() + "Config.xml", config(2));
    // Owner read and search are kept so Config.xml can still be found and read. Only write is
    // removed.
    QFile(program()).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const TNoDacOverride asAnInstaller;
    TAppConfig c;
    LoadConfigFile(ConfigFileName(), c);
    EXPECT_EQ(c.ComPortNum, 2);
    c.ComPortNum = 6;
    EXPECT_EQ(SaveConfigSettings(c), user() + "Config.xml");
    EXPECT_EQ(readBytes(program() + "Config.xml"), config(2));
    // The user's copy now wins over the one the program's folder cannot keep.
    EXPECT_EQ(ConfigFileName(), user() + "Config.xml");
    EXPECT_EQ(portReadAtStart(), 6);
}

// A plain file stands where the .config folder should be, so the user folder cannot be made. The
// save must throw EFileError naming the intended file, and FileName must stay empty.
TEST_F(SettingsPlaceTest, aUserFolderThatCannotBeMadeIsReportedWithTheFileName)
{
    QDir().mkpath(dir.filePath("home"));
    writeBytes(dir.filePath("home/.config"), "a file where the folder should be");
    TAppConfig c;
    c.ComPortNum = 5;
    try {
        SaveConfigSettings(c);
        FAIL() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.Message().contains(user() + "Config.xml")) << e.Message().toStdString();
    }
    EXPECT_TRUE(c.FileName.isEmpty());
}

// The user folder is taken from XDG_CONFIG_HOME when it is set, and from ~/.config otherwise, with
// KPL27-Config/ and a trailing slash added.
TEST(SettingsPlace, theUsersFolderFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(UserConfigPath(), u"/srv/conf/KPL27-Config/");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserConfigPath(), QDir::homePath() + "/.config/KPL27-Config/");
    // isNull() tells an unset variable from an empty one, so only a variable that existed before
    // is put back.
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

// ------------------------------------------------------------ messages

TEST(MessageTable, holdsTheEnglishTextsInOrder)
{
    // The English table is restored first, because other tests replace entries.
    ResetMessages();
    const struct {
        int n;
        const char *text;
    } spots[] = {
        {1, "Error"},
        {3, "Warnning"},
        {13, "Not reading"},
        {20, "Download failed,Please try again!"},
        {52, "Import completed, %d cards added"},
        {60, "The master card(for add)  must be composed of numbers!"},
        {65, "Invalid file"},
        {74, "Error"},
        {79, "[BUTTON-%d]"},
        {86, "Do you want update all the device now?"},
    };
    // TMsg(n) treats entry numbers as the enum values. The texts are compared exactly as stored,
    // spelling included.
    for (const auto &s : spots)
        EXPECT_EQ(Msg(TMsg(s.n)), QString::fromLatin1(s.text)) << s.n;
    EXPECT_EQ(Msg(TMsg::InvalidFile), u"Invalid file");
    EXPECT_EQ(Msg(TMsg::UpdateAllDevicesAsk), u"Do you want update all the device now?");
}

TEST(MessageTable, appPathEndsWithASeparator)
{
    // A separator is added only when the path lacks one, so both forms give the same result.
    SetAppPath("/opt/kpl27");
    EXPECT_EQ(AppPath(), u"/opt/kpl27/");
    SetAppPath("/opt/kpl27/");
    EXPECT_EQ(AppPath(), u"/opt/kpl27/");
}

// ------------------------------------------------------------ Interface.lng

QString item(const QString &tag, const QString &resId, const QString &translations)
{
    // Builds an element with the given tag and ResID holding a Name with translation children. The
    // tag varies in the tests ("Caption", "x"), and matching goes by ResID.
    return QStringLiteral("<%1 ResID=\"%2\"><Name>%3</Name></%1>").arg(tag, resId, translations);
}

class LanguageTest : public ::testing::Test {
protected:
    // The app path is set to the temporary folder so Interface.lng is found there. Messages and
    // items are reset on both sides so no translation leaks between tests.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetAppPath(dir.path());
        SetUserConfigPath(dir.filePath("user"));
        ResetMessages();
        LanguageItems().Clear();
    }
    void TearDown() override
    {
        ResetMessages();
        LanguageItems().Clear();
        SetUserConfigPath(QString());
    }
    // The file is written as UTF-16LE, inside a Root element.
    void writeLng(const QString &body) { writeBytes(dir.filePath("Interface.lng"), utf16le("<Root>" + body + "</Root>")); }

    QTemporaryDir dir;
};

// Items of any tag replace messages by ResID, using only the EN child. When an item has two EN
// children, the later one wins. Entry 74 shares the text "Error" but is not replaced.
// GetLanguageText finds an ID regardless of case.
TEST_F(LanguageTest, sixItemsReplaceTheSixMessages)
{
    writeLng(item("Item", "Error", "<EN>Fehler</EN>") + item("Caption", "Confirm", "<EN>Bestätigen</EN>")
             + item("x", "Warnning", "<DE>Warnung</DE><EN>Warnung</EN>") + item("Item", "NotReading", "<EN>Nicht gelesen</EN>")
             + item("Item", "DownloadFail", "<EN>Fehlgeschlagen</EN>")
             + item("Item", "InvalidFile", "<EN>Ungültig</EN><EN>Ungültige Datei</EN>"));
    EXPECT_EQ(ApplyLanguageFile(), QStringList());
    EXPECT_EQ(Msg(TMsg::Error), u"Fehler");
    EXPECT_EQ(Msg(TMsg::Confirm), u"Bestätigen");
    EXPECT_EQ(Msg(TMsg::Warnning), u"Warnung");
    EXPECT_EQ(Msg(TMsg::NotReading), u"Nicht gelesen");
    EXPECT_EQ(Msg(TMsg::DownloadFail), u"Fehlgeschlagen");
    EXPECT_EQ(Msg(TMsg::InvalidFile), u"Ungültige Datei");  // the later translation wins
    EXPECT_EQ(Msg(TMsg::OnlineError), u"Error");               // entry 74 is not replaceable
    EXPECT_EQ(GetLanguageText("warnning"), u"Warnung");
}

// A NotReading element with no Name is skipped, and an item without a ResID is skipped, so
// NotReading is reported missing exactly once. An item with no EN text keeps its English message
// and reads as empty. Six items are stored: Error, Confirm, Warnning, DownloadFail, InvalidFile
// and Other.
TEST_F(LanguageTest, aMissingIdIsReportedOnceAndItsEnglishTextStays)
{
    writeLng(item("Item", "Error", "<EN>Fehler</EN>") + item("Item", "Confirm", "<EN>OK?</EN>")
             + item("Item", "Warnning", "<EN>Achtung</EN>") + item("Item", "DownloadFail", "<EN>Nein</EN>")
             + item("Item", "InvalidFile", "<DE>Ungültig</DE>")    // no EN: English stays
             + item("Item", "Other", "<EN></EN>")
             + "<Item><Name><EN>no ResID</EN></Name></Item><Item ResID=\"NotReading\"/>");  // both skipped
    EXPECT_EQ(ApplyLanguageFile(), QStringList({"Can't find language ID:NotReading"}));
    EXPECT_EQ(Msg(TMsg::NotReading), u"Not reading");
    EXPECT_EQ(Msg(TMsg::InvalidFile), u"Invalid file");
    EXPECT_EQ(Msg(TMsg::Error), u"Fehler");
    EXPECT_EQ(LanguageItems().Count(), 6);
    EXPECT_EQ(GetLanguageText("Other"), u"");
    EXPECT_EQ(GetLanguageText("InvalidFile"), u"");
    // An ID that was never stored throws ELanguageIdNotFound instead of returning empty.
    try {
        GetLanguageText("NotReading");
        FAIL();
    } catch (const ELanguageIdNotFound &e) {
        EXPECT_EQ(e.Message(), u"Can't find language ID:NotReading");
    }
}

// For each unusable file, LoadLanguageFile fails and ApplyLanguageFile reports exactly one
// problem. That problem names the path and contains a reason fragment, for example the unknown
// encoding's name. No items are kept, and the English text stays.
TEST_F(LanguageTest, anUnusableFileIsReportedOnceNamingItAndEnglishStays)
{
    const struct {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"not well-formed", utf16le("<Root><Item ResID=\"Error\"><Name><EN>Fehler</EN></Name></Root>"), "line"},
        {"no Root", utf16le("<Lang>" + item("Item", "Error", "<EN>Fehler</EN>") + "</Lang>"), "Lang"},
        {"DTD", "<!DOCTYPE Root [<!ENTITY e \"Fehler\">]><Root><Item ResID=\"Error\"><Name><EN>&e;</EN></Name></Item></Root>",
         "Document type"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-klingon\"?><Root/>", "x-klingon"},
    };
    const QString path = dir.filePath("Interface.lng");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        EXPECT_FALSE(LoadLanguageFile());
        const QStringList problems = ApplyLanguageFile();
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].contains(path)) << problems[0].toStdString();
        EXPECT_TRUE(problems[0].contains(QLatin1String(c.reason))) << problems[0].toStdString();
        EXPECT_EQ(LanguageItems().Count(), 0);
        EXPECT_EQ(Msg(TMsg::Error), u"Error");
    }
    // With no file at all, loading fails but no problem is reported.
    QFile::remove(path);
    EXPECT_FALSE(LoadLanguageFile());
    EXPECT_EQ(ApplyLanguageFile(), QStringList());  // no file: nothing to say
}

// Without a BOM, the encoding named in the XML declaration decides how the bytes are read. The
// single-quoted declaration and CRLF are read as well. Items and messages are reset for every
// case.
TEST_F(LanguageTest, aFileWithoutBomIsReadInTheEncodingItsDeclarationNames)
{
    const struct {
        const char *encoding;
        QString text;
    } cases[] = {
        {"GBK", QStringLiteral("错误")},
        {"windows-1251", QStringLiteral("Ошибка")},
        {"windows-1252", QStringLiteral("Fehlerß ä")},
        {"ISO-8859-2", QStringLiteral("Błąd")},
        {"UTF-8", QStringLiteral("Błąd 错误")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding='%1' ?>\r\n<Root>%2</Root>")
                                .arg(QLatin1String(c.encoding), item("Item", "Error", "<EN>" + c.text + "</EN>"));
        QStringEncoder enc(c.encoding);
        // The case can only be built if QStringEncoder supports the encoding, so the test stops
        // here otherwise.
        ASSERT_TRUE(enc.isValid());
        writeBytes(dir.filePath("Interface.lng"), enc.encode(doc));
        LanguageItems().Clear();
        ResetMessages();
        ApplyLanguageFile();
        EXPECT_EQ(Msg(TMsg::Error), c.text);
    }
    // UTF-16 with its BOM, declared "Unicode", stays as it was.
    writeLng(item("Item", "Error", "<EN>Błąd</EN>"));
    LanguageItems().Clear();
    ApplyLanguageFile();
    EXPECT_EQ(Msg(TMsg::Error), u"Błąd");
}

// ------------------------------------------------------------ TResManager

TEST(ResManager, holdsTheElevenTranslatableProperties)
{
    // Builds "Class.Property" texts in registration order. The class name runs to the first full
    // stop, and the rest is the property path, as in "TAdvSmoothLabel.Caption.Text".
    QStringList all;
    for (int i = 0; i < ResManager().Count(); ++i)
        for (const QString &p : ResManager().Items(i)->PropNames())
            all << ResManager().Items(i)->CompClassName() + u'.' + p;
    EXPECT_EQ(all, QStringList({"TForm.Caption", "TcxTabSheet.Caption", "TdxBar.Caption", "TdxBarSubItem.Caption",
                                "TdxBarButton.Caption", "TdxBarButton.Hint", "TdxBarLargeButton.Caption",
                                "TAdvOfficePage.Caption", "TcxLabel.Caption", "TAdvGlowButton.Caption",
                                "TAdvSmoothLabel.Caption.Text"}));
    // Lookup by class name ignores case, but the whole name must match, so a longer name gives
    // null.
    ASSERT_NE(ResManager().GetResItem("tdxbarbutton"), nullptr);
    EXPECT_EQ(ResManager().GetResItem("tdxbarbutton")->PropNames(), QStringList({"Caption", "Hint"}));
    EXPECT_EQ(ResManager().GetResItem("TdxBarButtonX"), nullptr);
}

TEST(ResManager, readsTheListedPropertiesOfAnObjectOfExactlyThatClass)
{
    TResManager m;
    m.AddResStr("QObject.objectName");
    m.AddResStr("QObject.objectName.Text");  // no such property: skipped
    m.AddResStr("NoFullStop");              // ignored
    // Count is 1 after the three calls.
    EXPECT_EQ(m.Count(), 1);
    QObject o;
    o.setObjectName("Upload");
    EXPECT_EQ(m.ReadResTexts(&o), QStringList({"Upload"}));
    // QTimer derives from QObject, yet nothing is read from it, because only the exact class
    // listed matches.
    QTimer derived;  // a QObject, but ancestors do not match
    derived.setObjectName("Timer");
    EXPECT_EQ(m.ReadResTexts(&derived), QStringList());

    QStringList collected;
    for (const char *t : {"Upload", "upload", "Download", "Upload"})
        AddResText(collected, t);
    EXPECT_EQ(collected, QStringList({"Upload", "Download"}));
}

}  // namespace
