// The Windows serial port: \\.\COMn (or an explicit device name), opened
// exclusively, synchronous reads and writes, the device control block set to
// the baud rate, 8N1, binary mode. Compiled on Windows only.

#include "RS485CommUnit.h"

#include <windows.h>

#include <thread>

namespace kpl27 {

namespace {
HANDLE H(qintptr v) { return reinterpret_cast<HANDLE>(v); }
constexpr qintptr Invalid = qintptr(-1);
}  // namespace

QString ComPortDeviceName(int comPort, bool (*)(const QString &))
{
    return QStringLiteral("\\\\.\\COM%1").arg(comPort);
}

int SetCustomBaudRate(int, quint32) { return 0; }
quint32 GetCustomBaudRate(int) { return 0; }

TMy485Comm::TMy485Comm() = default;
TMy485Comm::~TMy485Comm() { Close(); }

QString TMy485Comm::PortDeviceName() const
{
    return FDevicePath.isEmpty() ? ComPortDeviceName(FComPort) : FDevicePath;
}

bool TMy485Comm::Open()
{
    if (FOpened)
        return false;
    const QString name = PortDeviceName();
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        FLastError = QStringLiteral("%1: error %2").arg(name).arg(GetLastError());
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    SetupComm(h, 4096, 4096);
    if (!GetCommState(h, &dcb)) {
        CloseHandle(h);
        return false;
    }
    dcb.BaudRate = FBaud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) {
        FLastError = QStringLiteral("%1: baud rate %2 refused").arg(name).arg(FBaud);
        CloseHandle(h);
        return false;
    }
    // Reads return at once with what is there; waits are done by WaitChar.
    COMMTIMEOUTS to{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(h, &to);
    PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    DWORD errors = 0;
    ClearCommError(h, &errors, nullptr);
    FCom = reinterpret_cast<qintptr>(h);
    FOpened = true;
    FLastError.clear();
    return true;
}

void TMy485Comm::Close()
{
    if (FCom != Invalid)
        CloseHandle(H(FCom));
    FCom = Invalid;
    FOpened = false;
}

void TMy485Comm::CloseOnDeviceError()
{
    FLastError = QStringLiteral("%1: the device went away").arg(PortDeviceName());
    Close();
}

bool TMy485Comm::CheckDeviceError()
{
    if (!FOpened)
        return false;
    DWORD errors = 0;
    COMSTAT st{};
    if (!ClearCommError(H(FCom), &errors, &st) || (errors & CE_IOE)) {
        CloseOnDeviceError();
        return false;
    }
    return true;
}

bool TMy485Comm::CharReady()
{
    if (!CheckDeviceError())
        return false;
    DWORD errors = 0;
    COMSTAT st{};
    ClearCommError(H(FCom), &errors, &st);
    return st.cbInQue > 0;
}

void TMy485Comm::Wake()
{
    FWakeRequest = true;
}

void TMy485Comm::Rest(int ms)
{
    const quint32 start = GetTickCount32();
    while (TickElapsed(start) < quint32(ms)) {
        if (FWakeRequest.exchange(false)) {
            FWoken = true;
            return;
        }
        Sleep(1);
    }
}

bool TMy485Comm::WaitChar(int ms)
{
    if (FWoken && FWakeable) {
        FWoken = false;
        return CharReady();
    }
    const quint32 start = GetTickCount32();
    for (;;) {
        if (CharReady())
            return true;
        if (FWakeable && FWakeRequest.exchange(false))
            return false;
        if (!FOpened || TickElapsed(start) >= quint32(ms)) {
            if (!FOpened && TickElapsed(start) < quint32(ms))
                std::this_thread::sleep_for(std::chrono::milliseconds(ms - int(TickElapsed(start))));
            return false;
        }
        Sleep(1);
    }
}

quint8 TMy485Comm::ReadChar()
{
    if (!FOpened)
        return 0;
    quint8 b = 0;
    DWORD n = 0;
    ReadFile(H(FCom), &b, 1, &n, nullptr);
    return n == 1 ? b : 0;
}

QByteArray TMy485Comm::ReadString()
{
    if (!CheckDeviceError())
        return {};
    DWORD errors = 0;
    COMSTAT st{};
    ClearCommError(H(FCom), &errors, &st);
    if (st.cbInQue == 0)
        return {};
    QByteArray out(int(st.cbInQue), '\0');
    DWORD n = 0;
    if (!ReadFile(H(FCom), out.data(), st.cbInQue, &n, nullptr))
        return {};
    out.truncate(int(n));
    return out;
}

bool TMy485Comm::PutString(const QByteArray &aStr)
{
    if (!FOpened || FCom == Invalid)
        return true;
    DWORD n = 0;
    WriteFile(H(FCom), aStr.constData(), DWORD(aStr.size()), &n, nullptr);
    return true;
}

}  // namespace kpl27
