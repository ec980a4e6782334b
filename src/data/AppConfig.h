// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Config.xml: the COM port and baud rate, an optional device path that wins
// over the port number, and the code page of 8-bit payload text.
//
//   <Root CodePage="GBK">                       (CodePage optional)
//     <ComPort PortNum="3" BaudRate="9615" Device="/dev/serial/by-id/..."/>
//   </Root>                                     (Device optional)
//
// The file is read from the program's folder when it is there (a copied
// program folder keeps working), else from the user's settings folder
// (~/.config/KPL27-Config/, %APPDATA%\KPL27-Config\ on Windows). It is
// written back where it was read, and to the user's folder when the program's
// folder cannot be written (an installed program under /usr or in Program
// Files). A file read from nowhere goes to the user's folder on Linux, and
// beside the program on Windows when that folder can be written. Elements and attributes this
// program does not know are kept and written back unchanged.

#include "XmlUtil.h"

#include <QString>
#include <QXmlStreamAttributes>

#include <memory>
#include <vector>

namespace kpl27 {

struct TAppConfig {
    int ComPortNum = 1;
    int ComBaudRate = 9615;
    // The ComPort element's Device attribute, written back unchanged.
    bool HasComDevice = false;
    QString ComDevice;
    // Root's CodePage attribute, written back unchanged.
    bool HasCodePage = false;
    QString CodePage;

    // The file the settings were read from; empty when there was none.
    QString FileName;
    // What the file held beyond the above, written back as it was read.
    QXmlStreamAttributes ExtraRootAttributes;
    QXmlStreamAttributes ExtraComPortAttributes;
    std::vector<std::shared_ptr<const TXmlElement>> ExtraElements;
};

// The process-wide settings; the defaults until Config.xml is read.
TAppConfig &AppConfig();

// The Config.xml to read: the program folder's when there is one, else the
// user's. A program-folder file that cannot be written (a read-only copy of
// the program) gives way to a file in the user's folder, because that is
// where a change to it was kept.
QString ConfigFileName();

// Reads Config.xml into config. A missing file changes nothing. A file that
// cannot be read or parsed, or lacks Root or ComPort, leaves the values as
// they were; a missing or non-numeric PortNum or BaudRate (or a baud rate
// that is not positive) leaves that value as it was. A CodePage is applied
// with SetAnsiCodePage. config.FileName becomes fileName when the file
// exists. Returns a description of what was wrong with the file, naming it,
// empty when nothing was (including a missing file).
QString LoadConfigFile(const QString &fileName, TAppConfig &config);
// Writes Config.xml (UTF-8) through QSaveFile. Throws EFileError on failure,
// the old file staying as it was.
void SaveConfigFile(const QString &fileName, const TAppConfig &config);
// Keeps the settings: writes them back to config.FileName, or to the user's
// folder (created when missing) when nothing was read or config.FileName's
// folder or file cannot be written. Sets config.FileName to the file written
// and returns it. Throws EFileError naming the file and why it could not be
// written.
QString SaveConfigSettings(TAppConfig &config);

// A port as an installer names it: "COM1" to "COM<highest>" (letter case
// ignored; the platform says how far: HighestComPort()) or a device path
// ("/dev/ttyUSB0", "/dev/serial/by-id/..."). Sets config's port number or
// device path as the Com Setting dialog does; false, changing nothing, when
// text is neither.
bool ParseComPortChoice(const QString &text, TAppConfig &config, int highest = 12);

// Index of the port in the "COM1" to "COM12" list, -1 (no selection) when the
// number is outside 1 to 12.
int ComPortListIndex(int portNum);

}  // namespace kpl27
