// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortList.h"

#include <QRegularExpression>

#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

namespace kpl27 {

namespace {

// Accepts only the form COMn with n starting at 1, ignoring case and surrounding blanks, and
// returns n. Anything else gives 0, which every caller treats as "no port". For example " com12 "
// gives 12, while "COM0", "LPT1" and "\\.\COM3" give 0. Digits too many for an int also give 0,
// because QString::toInt returns 0 on overflow.
int ComNumber(const QString &name)
{
    // Static, so the pattern is compiled once. The ^ and $ anchors make a prefix or suffix fail
    // the match instead of being skipped.
    static const QRegularExpression comN(QStringLiteral("^COM([1-9][0-9]*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comN.match(name.trimmed());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Reads a REG_SZ value in two queries: the first gets only the size, the second gets the data. The
// buffer is zero-filled and one wchar_t longer than reported, so it ends in a NUL even when the
// stored string has none. For example, 10 reported bytes give a 6-character buffer. A missing
// value, a value of another type or a failed read gives an empty string.
QString RegistryString(HKEY key, const wchar_t *value)
{
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE *>(text.data()), &bytes) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(text.c_str());  // up to the first NUL
}

// The ports the serial drivers have announced: HARDWARE\DEVICEMAP\SERIALCOMM
// holds one value a port, its data the port name.
std::vector<int> RegisteredPorts()
{
    std::vector<int> ports;
    HKEY key = nullptr;
    // A missing SERIALCOMM key gives an empty list, not an error.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return ports;
    // Enumerates by index until ERROR_NO_MORE_ITEMS. An entry that fails, for example with data
    // longer than the buffer, or that is not REG_SZ is skipped and the loop goes on.
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = DWORD(std::size(valueName));
        wchar_t data[64];
        // One wchar_t is held back from the buffer size, so the NUL written below always lands
        // inside the array. For example, 8 bytes of "COM3" put the NUL at index 4.
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE *>(data),
                                     &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        // Ports keep the registry's enumeration order, and duplicates are kept here.
        // FoundSerialPorts sorts the list and removes duplicates.
        if (const int n = ComNumber(QString::fromWCharArray(data)); n > 0)
            ports.push_back(n);
    }
    RegCloseKey(key);
    return ports;
}

// The friendly names of the present ports ("USB Serial Port (COM5)"), by
// port number, from the Ports device class.
std::map<int, QString> FriendlyNames()
{
    std::map<int, QString> names;
    // DIGCF_PRESENT limits the set to devices that are attached now.
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    // cbSize must be set before SetupDiEnumDeviceInfo will fill the structure. The loop ends at
    // the first index that the call refuses, which is the end of the list.
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        // The port number comes from the device key's PortName value. The key is closed before the
        // property read, so no handle outlives one pass of the loop.
        const int n = ComNumber(RegistryString(key, L"PortName"));
        RegCloseKey(key);
        // Devices of the Ports class whose PortName is not COMn, such as LPT1, are left out.
        if (n <= 0)
            continue;
        // The buffer is zeroed and its size given one wchar_t short, so the text stays
        // NUL-terminated. A name that does not fit makes the call fail, and that port gets no
        // description.
        wchar_t friendly[256] = {};
        if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE *>(friendly), sizeof friendly - sizeof(wchar_t),
                                              nullptr))
            names[n] = QString::fromWCharArray(friendly);
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

// Whether another program holds the port: the port is opened exclusively,
// so an open of a held port is refused with "access denied". A free one is
// closed again at once.
void CheckByOpening(TFoundPort &port)
{
    // Share mode 0 asks for exclusive access. A port that opens is free and is closed at once.
    const std::wstring native = port.Device.toStdWString();
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return;
    }
    // Only these two errors mark the port as in use. Any other failure, such as a missing device,
    // leaves Use unchanged.
    if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION) {
        port.Use = TPortUse::InUse;
        port.UsedBy = QStringLiteral("another program (the port opens for one program at a time)");
    }
}

}  // namespace

std::vector<TFoundPort> FoundSerialPorts()
{
    // When OnlyExtraPorts() is true, the registry is not read and only the extra names count.
    std::vector<int> ports = OnlyExtraPorts() ? std::vector<int>() : RegisteredPorts();
    // Sorting by number puts COM2 before COM10. The extra ports are appended after the sort, in
    // their own order.
    std::sort(ports.begin(), ports.end());
    // The extra ports, after the registered ones; each port once.
    for (const QString &name : ExtraPortNames())
        if (const int n = ComNumber(name.startsWith(QLatin1String("\\\\.\\")) ? name.mid(4) : name); n > 0)
            ports.push_back(n);
    // Duplicates are dropped and the first occurrence keeps its place. For example, registered {3,
    // 5} with extra {5, 9} gives {3, 5, 9}.
    std::vector<int> unique;
    for (int n : ports)
        if (std::find(unique.begin(), unique.end(), n) == unique.end())
            unique.push_back(n);
    // Friendly names are read once for all ports. A port with no entry here gets an empty
    // Description.
    const std::map<int, QString> names = FriendlyNames();
    std::vector<TFoundPort> found;
    for (int n : unique) {
        const auto name = names.find(n);
        TFoundPort port;
        port.Name = QStringLiteral("COM%1").arg(n);
        port.ComNumber = n;
        port.Description = name == names.end() ? QString() : name->second;
        port.Device = QStringLiteral("\\\\.\\COM%1").arg(n);
        CheckByOpening(port);
        found.push_back(port);
    }
    return found;
}

QString AdapterLatencyAdvice()
{
    return QStringLiteral(
        "A USB adapter holds received bytes back for its latency timer: in Device Manager open Ports (COM & LPT), "
        "the adapter's Properties, Port Settings, Advanced, and set Latency Timer (msec) to 1.");
}

int HighestComPort() { return 256; }

QString ComPortMeaning() { return QStringLiteral("\\\\.\\COMn"); }

QString PortErrorHelp()
{
    return QStringLiteral("not found: Device Manager shows the adapter's COM number under\n"
                          "\"Ports (COM & LPT)\"; in use by another program: close that program;\n"
                          "the connection lost");
}

QString PortAccessHelp()
{
    return QStringLiteral("Device Manager shows the COM number of each adapter under \"Ports (COM & LPT)\".");
}

bool IsSerialDevicePath(const QString &text)
{
    return text.startsWith(QLatin1String("\\\\.\\")) && text.size() > 4;
}

}  // namespace kpl27
