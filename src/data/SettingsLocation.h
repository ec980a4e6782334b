// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where this platform keeps the program's settings, and whether a file or
// folder may be written. One unit per platform.

#include <QString>

namespace kpl27 {

// The folder under which the user's settings folder "KPL27-Config" lies:
// $XDG_CONFIG_HOME (~/.config when unset) on Linux, %APPDATA% on Windows.
QString UserSettingsBase();

// That folder as the programs' help names it: "$XDG_CONFIG_HOME/KPL27-Config
// (~/.config/KPL27-Config)" on Linux, "%APPDATA%\KPL27-Config" on Windows.
QString UserSettingsFolderHelp();

// The folder, with a trailing '/', where a settings file that exists
// nowhere yet is written: the user's settings folder on Linux (programs
// live under /usr there); on Windows the program's folder when it can be
// written (a program copied to a stick or a folder of its own), else the
// user's settings folder.
QString NewSettingsFolder();

// Where the hidden Write Res command puts its list of the window's texts:
// "c:\tt.txt" on Windows, tt.txt in the home folder on Linux (where the
// root of a drive is nobody's to write).
QString TextListFile();

// Whether this process may write path (a file, or a folder to create files
// in), judged by its effective rights.
bool MayWrite(const QString &path);

}  // namespace kpl27
