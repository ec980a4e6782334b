// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsLocation.h"

#include "ShareDataUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <windows.h>

#include <string>

namespace kpl27 {

namespace {

std::wstring Native(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// A folder's access rights under Windows are its ACL, which the read-only
// attribute does not show: the one sure answer is a file created there
// (and gone again when its handle closes).
bool MayCreateIn(const QString &folder)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString probe = QDir(folder).filePath(
            QStringLiteral(".kpl27-write-test-%1-%2").arg(GetCurrentProcessId()).arg(GetTickCount() + attempt));
        HANDLE h = CreateFileW(Native(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

// An existing file may be written when it opens for writing (without
// changing it).
bool MayOpenForWriting(const QString &file)
{
    HANDLE h = CreateFileW(Native(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

}  // namespace

QString UserSettingsBase()
{
    // The roaming application data folder, where Windows programs keep the
    // user's settings.
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return QDir::fromNativeSeparators(appData);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QDir::homePath() : base;
}

QString UserSettingsFolderHelp() { return QStringLiteral("%APPDATA%\\KPL27-Config"); }

QString NewSettingsFolder()
{
    const QString program = AppPath();
    return MayWrite(program) ? program : UserConfigPath();
}

QString TextListFile() { return QStringLiteral("c:\\tt.txt"); }

bool MayWrite(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return MayCreateIn(info.absoluteFilePath());
    if (info.isFile())
        return MayOpenForWriting(info.absoluteFilePath());
    return false;
}

}  // namespace kpl27
