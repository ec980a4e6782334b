// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsLocation.h"

#include "ShareDataUnit.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace kpl27 {

QString UserSettingsBase()
{
    // An empty location from Qt falls back to the home folder plus "/.config". For home "/home/u"
    // this gives "/home/u/.config".
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : base;
}

QString UserSettingsFolderHelp() { return QStringLiteral("$XDG_CONFIG_HOME/KPL27-Config (~/.config/KPL27-Config)"); }

// On this platform a new settings file always goes to the user's settings folder, never beside the
// program.
QString NewSettingsFolder() { return UserConfigPath(); }

QString TextListFile() { return QDir::homePath() + QStringLiteral("/tt.txt"); }

// AT_EACCESS checks against the effective user and group IDs. A path that does not exist gives
// false, since faccessat then fails.
bool MayWrite(const QString &path)
{
    // access() would answer for the real user, and always yes for root.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

}  // namespace kpl27
