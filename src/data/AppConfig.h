#pragma once
// Config.xml in the program's folder: the COM port and baud rate, an optional
// device path that wins over the port number, and the code page of 8-bit
// payload text.
//
//   <Root CodePage="GBK">                       (CodePage optional)
//     <ComPort PortNum="3" BaudRate="9615" Device="/dev/serial/by-id/..."/>
//   </Root>                                     (Device optional)

#include <QString>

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
};

// The process-wide settings; the defaults until Config.xml is read.
TAppConfig &AppConfig();

// AppPath() + "Config.xml".
QString ConfigFileName();

// Reads Config.xml into config. A missing file changes nothing. A file that
// cannot be read or parsed, or lacks Root or ComPort, leaves the values as
// they were; a missing or non-numeric PortNum or BaudRate (or a baud rate
// that is not positive) leaves that value as it was. A CodePage is applied
// with SetAnsiCodePage. Returns a description of what was wrong with the
// file, empty when nothing was (including a missing file).
QString LoadConfigFile(const QString &fileName, TAppConfig &config);
// Writes Config.xml (UTF-8) through QSaveFile. Throws EFileError on failure,
// the old file staying as it was.
void SaveConfigFile(const QString &fileName, const TAppConfig &config);

// Index of the port in the "COM1" to "COM12" list, -1 (no selection) when the
// number is outside 1 to 12.
int ComPortListIndex(int portNum);

}  // namespace kpl27
