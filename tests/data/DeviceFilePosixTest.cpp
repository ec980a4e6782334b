// SPDX-License-Identifier: GPL-3.0-or-later
// Device and card list files where only POSIX systems can make the trouble:
// a pipe, a file without permissions, a disk that fills up halfway.

#include "DeviceFileTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kpl27;
using namespace kpl27::test;

namespace {

// Writes beyond maxBytes fail as on a full disk while the guard lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t maxBytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = FOld;
        lim.rlim_cur = maxBytes;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            qFatal("setrlimit failed");
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int);
};

}  // namespace

// Whatever cannot be read as a file is refused with the reason: it never
// reads as an empty device file or an empty card list.
TEST_F(DeviceFileTest, whatCannotBeReadIsRefusedNeverEmpty)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.acd"));
    ASSERT_EQ(mkfifo(path("pipe.acd").toLocal8Bit().constData(), 0600), 0);
    writeBytes(path("locked.acd"), utf16le("<Root><AccessControl/></Root>"));
    QFile::setPermissions(path("locked.acd"), QFileDevice::Permissions());
    const bool asRoot = geteuid() == 0;  // root reads a file without permissions
    const struct {
        QString file;
        const char *reason;
    } cases[] = {
        {path("missing.acd"), "there is no such file"},
        {path("folder.acd"), "it is a folder"},
        {path("pipe.acd"), "a device or a pipe"},
        {"/dev/null", "a device or a pipe"},
        {path("locked.acd"), "ermission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        if (asRoot && c.file.endsWith("locked.acd"))
            continue;
        QString add = "A", del = "D";
        try {
            TDevice_KPL27::LoadCardList(c.file, add, del);
            ADD_FAILURE() << "read as a card list";
        } catch (const EFileError &e) {
            EXPECT_TRUE(e.Message().contains(c.reason)) << qPrintable(e.Message());
            EXPECT_TRUE(e.Message().contains(c.file)) << qPrintable(e.Message());
        }
        EXPECT_EQ(add, u"A");
        EXPECT_EQ(del, u"D");
        if (c.file.endsWith("missing.acd"))
            continue;  // a device file that is not there changes nothing, as above
        TDevice_KPL27 d;
        d.SetProjectName("keep");
        const QString before = snapshot(d);
        EXPECT_THROW(d.LoadFromFile(c.file), EFileError);
        EXPECT_EQ(snapshot(d), before);
    }
}

TEST_F(DeviceFileTest, failedSaveKeepsTheOldFileAndDeviceFile)
{
    TDevice_KPL27 d;
    d.SaveToFile(path("keep.ddx"));
    const QByteArray old = readBytes(path("keep.ddx"));

    EXPECT_THROW(d.SaveToFile(dir.filePath("no/such/folder/x.ddx")), EFileError);
    EXPECT_EQ(d.DeviceFile(), path("keep.ddx"));

    // A disk that fills up halfway through the new, longer file.
    TNameList list;
    for (int i = 1; i <= 32; ++i)
        addEntry(list, QString::number(i), QStringLiteral("Owner with a long name %1").arg(i), i, "R", i, i);
    d.SetNameList(list);
    {
        FileSizeLimit full(rlim_t(old.size()) + 100);
        EXPECT_THROW(d.SaveToFile(path("other.ddx")), EFileError);
        EXPECT_THROW(d.SaveToFile(path("keep.ddx")), EFileError);
    }
    EXPECT_EQ(readBytes(path("keep.ddx")), old);
    EXPECT_FALSE(QFile::exists(path("other.ddx")));
    EXPECT_EQ(d.DeviceFile(), path("keep.ddx"));
}
