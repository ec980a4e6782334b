// SPDX-License-Identifier: GPL-3.0-or-later
// Saves that cannot finish: into a folder the program may not write, onto
// a full disk, or cut off by the end of the process. The device file, the
// card list file and Config.xml each keep their previous contents, and the
// installer is told (an interrupted program cannot tell; its next start
// finds the previous file).

#include "workbench/access/AccessTestUtil.h"

#include "data/AppConfig.h"
#include "shell/CommSettingFormUnit.h"
#include "support/FullDisk.h"

#include <QAction>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

QByteArray Bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// A folder the program may not write to. Root writes anywhere, so the
// calling thread also gives up its right to override permissions for the
// life of this object (the save runs on this thread).
class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(const QString &dir) : FDir(QFile::encodeName(dir))
    {
        ::chmod(FDir.constData(), 0555);
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &h, FSaved) == 0) {
            __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
            lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            FLowered = syscall(SYS_capset, &h, lowered) == 0;
        }
    }
    ~TReadOnlyFolder()
    {
        if (FLowered) {
            __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
            syscall(SYS_capset, &h, FSaved);
        }
        ::chmod(FDir.constData(), 0755);
    }

private:
    QByteArray FDir;
    __user_cap_data_struct FSaved[2]{};
    bool FLowered = false;
};

enum class TFailure { ReadOnlyFolder, FullDisk };

// The three files, each saved once to hold "old" contents and then saved
// again with changes through the program's own command.
struct TFileKind {
    const char *Name;
    std::function<QString(TAccessWindow &)> SaveOld;  // returns the file's path
    std::function<void(TAccessWindow &)> SaveNew;     // the installer's command
    std::function<void(TAccessWindow &)> CheckStillChanged;
};

std::vector<TFileKind> FileKinds()
{
    return {
        {"device file",
         [](TAccessWindow &w) {
             QDir().mkpath(w.File("files"));
             const QString path = w.File("files/site.ddx");
             w.Frame().Edit_ProjectName->setText("Old Project");
             w.Boxes->FileNames = {path};
             w.Form->Btn_SaveAs->trigger();
             return path;
         },
         [](TAccessWindow &w) {
             w.Frame().Edit_ProjectName->setText("New Project");
             w.Frame().SetDataChangedMark();
             w.Form->MM_File_Save->trigger();
         },
         [](TAccessWindow &w) { EXPECT_TRUE(w.Frame().DataChanged()); }},
        {"card list file",
         [](TAccessWindow &w) {
             QDir().mkpath(w.File("files"));
             const QString path = w.File("files/cards.acd");
             w.ShowFilePage();
             QuickInput(w.Page(), "00000001");
             w.Boxes->FileNames = {path};
             w.Page().Btn_SaveAsAccessFile->click();
             return path;
         },
         [](TAccessWindow &w) {
             QuickInput(w.Page(), "00000002");
             w.Page().Btn_SaveAccessFile->click();
         },
         [](TAccessWindow &w) { EXPECT_TRUE(w.Page().AccessFileChange()); }},
        {"Config.xml",
         [](TAccessWindow &w) {
             OnDialog<TCommSettingForm>([](TCommSettingForm &d) { d.Btn_OK->click(); });
             w.Form->MM_Setting_Com->trigger();
             return AppConfig().FileName;  // the user's folder: none was read
         },
         [](TAccessWindow &w) {
             OnDialog<TCommSettingForm>([](TCommSettingForm &d) {
                 d.Edit_BaudRate->setValue(19200);
                 d.Btn_OK->click();
             });
             w.Form->MM_Setting_Com->trigger();
         },
         nullptr},
    };
}

}  // namespace

TEST(FileFailures, AFailedSaveKeepsThePreviousFileAndSaysWhy)
{
    for (const TFailure failure : {TFailure::ReadOnlyFolder, TFailure::FullDisk}) {
        for (const TFileKind &kind : FileKinds()) {
            const char *how = failure == TFailure::ReadOnlyFolder ? "read-only folder" : "full disk";
            SCOPED_TRACE(std::string(kind.Name) + " / " + how);
            TAccessWindow w(false);
            const QString path = kind.SaveOld(w);
            const QByteArray before = Bytes(path);
            ASSERT_GT(before.size(), 20);
            ASSERT_TRUE(w.Boxes->Texts("error").isEmpty()) << w.Boxes->Texts().join(" / ").toStdString();
            w.Boxes->Clear();
            {
                std::unique_ptr<TReadOnlyFolder> ro;
                std::unique_ptr<TFullDisk> full;
                if (failure == TFailure::ReadOnlyFolder)
                    ro = std::make_unique<TReadOnlyFolder>(QFileInfo(path).absolutePath());
                else
                    full = std::make_unique<TFullDisk>(16);
                kind.SaveNew(w);
            }
            EXPECT_EQ(Bytes(path), before);
            const QStringList errors = w.Boxes->Texts("error");
            ASSERT_EQ(errors.size(), 1) << w.Boxes->Texts().join(" / ").toStdString();
            EXPECT_TRUE(errors[0].contains(QFileInfo(path).fileName())) << errors[0].toStdString();
            if (kind.CheckStillChanged)
                kind.CheckStillChanged(w);
            // Nothing of the failed attempt is left beside the file.
            EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).filter(QFileInfo(path).fileName()),
                      QStringList{QFileInfo(path).fileName()});
        }
    }
}

// The child of the next test: saves over path while the file-size limit
// kills the process in the middle of the write (SIGXFSZ at its default).
TEST(FileFailuresChild, SaveKilledMidWrite)
{
    const QByteArray kind = qgetenv("KPL27_INTERRUPTED_SAVE");
    const QString path = QString::fromLocal8Bit(qgetenv("KPL27_INTERRUPTED_PATH"));
    if (kind.isEmpty())
        GTEST_SKIP() << "runs only as the child of InterruptedSaveLeavesThePreviousFile";
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit l{256, RLIM_INFINITY};
    getrlimit(RLIMIT_FSIZE, &l);
    l.rlim_cur = 256;
    setrlimit(RLIMIT_FSIZE, &l);
    if (kind == "device") {
        TDevice_KPL27 d;
        d.SetProjectName(QString(2000, QLatin1Char('N')));
        d.SaveToFile(path);
    } else if (kind == "cards") {
        WriteCardFile(path, Sequence(20000000, 100, 1));
    } else {
        TAppConfig c;
        c.ComBaudRate = 19200;
        c.ComDevice = QString(2000, QLatin1Char('d'));
        c.HasComDevice = true;
        SaveConfigFile(path, c);
    }
    std::_Exit(0);  // not reached: the write past the limit ends the process
}

TEST(FileFailures, InterruptedSaveLeavesThePreviousFile)
{
    QTemporaryDir dir;
    const struct {
        const char *Kind;
        const char *File;
        std::function<void(const QString &)> WriteOld;
    } cases[] = {
        {"device", "site.ddx",
         [](const QString &p) {
             TDevice_KPL27 d;
             d.SetProjectName("Old Project");
             d.SaveToFile(p);
         }},
        {"cards", "cards.acd", [](const QString &p) { WriteCardFile(p, {"00000001/01"}); }},
        {"config", "Config.xml", [](const QString &p) { SaveConfigFile(p, TAppConfig{}); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Kind);
        const QString path = dir.filePath(QString::fromLatin1(c.File));
        c.WriteOld(path);
        const QByteArray before = Bytes(path);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KPL27_INTERRUPTED_SAVE", c.Kind);
        env.insert("KPL27_INTERRUPTED_PATH", path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=FileFailuresChild.SaveKilledMidWrite"});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the save was not cut off";
        EXPECT_EQ(Bytes(path), before);
        // The program reads the previous file as before.
        if (QByteArray(c.Kind) == "device") {
            TDevice_KPL27 d;
            EXPECT_TRUE(d.LoadFromFile(path));
            EXPECT_EQ(d.ProjectName(), "Old Project");
        } else if (QByteArray(c.Kind) == "cards") {
            EXPECT_EQ(ReadCardFile(path), QStringList{"00000001/01"});
        }
    }
}
