// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows serial port: \\.\COMn for any n (or an explicit device name),
// opened exclusively for overlapped I/O, the device control block set to the
// baud rate, 8N1, binary mode, no flow control. A wait for a byte blocks in
// WaitForMultipleObjects on a pending overlapped one-byte ReadFile and on
// the wake-up event, never in a sleep loop. (A pending WaitCommEvent would
// do as well on Windows, but wine emulates it by polling: a linked, idle
// window then keeps most of a core busy.) The byte that pending read takes
// is held and handed to the next read before anything the driver queued
// after it.

#include "RS485CommUnit.h"
#include "RS485CommUnit_Win32.h"
#include "Win32SystemText.h"

#include <QRegularExpression>

#include <windows.h>

#include <algorithm>

namespace kpl27 {

namespace {

// Longest time a write may wait for the line to take its bytes.
constexpr DWORD WriteStallLimitMs = 2000;
// Longest time the pending read for the next byte waits before it ends
// empty and is placed again. A read returns at once with the bytes there
// are, or with the first byte that comes.
constexpr DWORD PendingReadLimitMs = 1000;

HANDLE H(qintptr v) { return reinterpret_cast<HANDLE>(v); }
constexpr qintptr Invalid = qintptr(-1);

// What the driver calls a device that is not a character device.
QString FileTypeNote(DWORD type)
{
    const char *kind = type == FILE_TYPE_DISK ? "a file" : type == FILE_TYPE_PIPE ? "a pipe" : "of unknown type";
    return QStringLiteral("the driver calls the port %1 (file type %2), not a character device")
        .arg(QString::fromLatin1(kind))
        .arg(type);
}

// The errors that tell the adapter is gone (unplugged, driver stopped).
bool IsDeviceGone(DWORD error)
{
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

}  // namespace

QString Win32PortErrorText(quint32 error, const QString &port)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return QStringLiteral("%1: port is in use by another program").arg(port);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("%1: no such port (is the adapter plugged in? "
                              "Device Manager shows its COM number under \"Ports (COM & LPT)\")")
            .arg(port);
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
        return QStringLiteral("%1: the adapter does not answer (plug it in again)").arg(port);
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("%1: the port refuses these settings").arg(port);
    default:
        return QStringLiteral("%1: %2 (error %3)").arg(port, Win32SystemText(error)).arg(error);
    }
}

QString ComPortDeviceName(int comPort, bool (*)(const QString &))
{
    return QStringLiteral("\\\\.\\COM%1").arg(comPort);
}

// Not used on Windows: the device control block takes any rate.
int SetCustomBaudRate(int, quint32) { return 0; }
quint32 GetCustomBaudRate(int) { return 0; }
int SetLowLatency(int) { return 0; }

// The overlapped operations of an open port and the wake-up event. The
// one-byte read that waits for the next byte may stay pending from one
// WaitChar to the next; other reads and writes complete before they return.
struct TMy485Comm::TWinWait {
    HANDLE WakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
    HANDLE ByteEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE IoEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ByteOv{};
    quint8 PendingByte = 0;  // the pending read's buffer
    bool BytePending = false;  // that read is placed and not yet collected
    quint32 ByteStarted = 0;  // when it was placed (GetTickCount32)
    bool Held = false;  // it took a byte that no read has handed on yet
    quint8 HeldByte = 0;

    TWinWait() { ByteOv.hEvent = ByteEvent; }
    ~TWinWait()
    {
        for (HANDLE h : {WakeEvent, ByteEvent, IoEvent})
            if (h)
                CloseHandle(h);
    }
    // Waits for the wake-up event alone, up to ms.
    bool WaitWake(DWORD ms) const { return WakeEvent && WaitForSingleObject(WakeEvent, ms) == WAIT_OBJECT_0; }
};

TMy485Comm::TMy485Comm() : FWait(std::make_unique<TWinWait>()) {}

TMy485Comm::~TMy485Comm() { Close(); }

QString TMy485Comm::PortDeviceName() const
{
    if (FDevicePath.isEmpty())
        return ComPortDeviceName(FComPort);
    // "COM15" names the port as the Com Setting dialog shows it; Windows
    // opens COM10 and above only by their device name.
    static const QRegularExpression comN(QStringLiteral("^COM([1-9][0-9]*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comN.match(FDevicePath.trimmed());
    return m.hasMatch() ? ComPortDeviceName(m.captured(1).toInt()) : FDevicePath;
}

bool TMy485Comm::Open()
{
    if (FOpened)
        return false;
    FOpenNote.clear();
    const QString name = PortDeviceName();
    const std::wstring native = name.toStdWString();
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        FLastError = Win32PortErrorText(GetLastError(), name);
        return false;
    }
    // Some virtual COM port drivers call their device something other than
    // a character device; the serial settings below decide whether it is a
    // port, and the log keeps what the driver said.
    const DWORD fileType = GetFileType(h);
    FOpenNote = fileType == FILE_TYPE_CHAR ? QString() : FileTypeNote(fileType);
    auto fail = [&](const QString &what) {
        const DWORD error = GetLastError();
        FLastError = Win32PortErrorText(error, name)
            + QStringLiteral(" (%1)").arg(FOpenNote.isEmpty() ? what : what + QStringLiteral("; ") + FOpenNote);
        CloseHandle(h);
        return false;
    };
    SetupComm(h, 4096, 4096);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Every field that matters is set below: a driver that cannot tell its
    // present settings (wine on a pseudo-terminal has no modem lines to read)
    // starts from a clean block.
    if (!GetCommState(h, &dcb)) {
        dcb = DCB{};
        dcb.DCBlength = sizeof dcb;
    }
    dcb.BaudRate = FBaud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb))
        return fail(QStringLiteral("baud rate %1").arg(FBaud));
    // Reads return at once with what is there (waits are WaitChar's); a
    // write gives up when the line takes nothing for a while.
    COMMTIMEOUTS to{};
    to.ReadIntervalTimeout = MAXDWORD;
    to.ReadTotalTimeoutMultiplier = MAXDWORD;
    to.ReadTotalTimeoutConstant = PendingReadLimitMs;
    to.WriteTotalTimeoutConstant = WriteStallLimitMs;
    if (!SetCommTimeouts(h, &to))
        return fail(QStringLiteral("applying the settings"));
    PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    DWORD errors = 0;
    ClearCommError(h, &errors, nullptr);
    FCom = reinterpret_cast<qintptr>(h);
    FWait->BytePending = false;
    FWait->Held = false;
    FOpened = true;
    FLastError.clear();
    return true;
}

void TMy485Comm::Close()
{
    if (FCom != Invalid) {
        HANDLE h = H(FCom);
        if (FWait->BytePending) {
            // The pending read must be over before its OVERLAPPED and
            // buffer are used again.
            CancelIoEx(h, &FWait->ByteOv);
            DWORD n = 0;
            GetOverlappedResult(h, &FWait->ByteOv, &n, TRUE);
            FWait->BytePending = false;
        }
        CloseHandle(h);
    }
    FCom = Invalid;
    FWait->Held = false;
    FOpened = false;
}

bool TMy485Comm::CollectPendingByte(bool cancel)
{
    if (!FOpened || !FWait->BytePending)
        return true;
    HANDLE h = H(FCom);
    DWORD n = 0;
    if (!GetOverlappedResult(h, &FWait->ByteOv, &n, FALSE)) {
        DWORD err = GetLastError();
        if (err == ERROR_IO_INCOMPLETE) {
            if (!cancel)
                return true;
            // A byte that comes as the read is cancelled completes it.
            CancelIoEx(h, &FWait->ByteOv);
            err = GetOverlappedResult(h, &FWait->ByteOv, &n, TRUE) ? ERROR_SUCCESS : GetLastError();
        }
        if (err != ERROR_SUCCESS) {
            FWait->BytePending = false;
            if (IsDeviceGone(err)) {
                CloseOnDeviceError();
                return false;
            }
            return true;
        }
    }
    FWait->BytePending = false;
    if (n == 1) {
        FWait->Held = true;
        FWait->HeldByte = FWait->PendingByte;
    }
    return true;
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
    if (!ClearCommError(H(FCom), &errors, &st)) {
        CloseOnDeviceError();
        return false;
    }
    return true;
}

bool TMy485Comm::CharReady()
{
    if (!FOpened)
        return false;
    if (!CollectPendingByte(false))
        return false;
    DWORD errors = 0;
    COMSTAT st{};
    if (!ClearCommError(H(FCom), &errors, &st)) {
        CloseOnDeviceError();
        return false;
    }
    return FWait->Held || st.cbInQue > 0;
}

void TMy485Comm::Wake()
{
    if (FWait->WakeEvent)
        SetEvent(FWait->WakeEvent);
}

void TMy485Comm::Rest(int ms)
{
    if (FWait->WaitWake(DWORD(std::max(ms, 0))))
        FWoken = true;
}

bool TMy485Comm::WaitChar(int ms)
{
    if (FWoken && FWakeable) {
        FWoken = false;
        return FOpened && CharReady();
    }
    const quint32 start = GetTickCount32();
    // A short pause for a driver that will not hold a read for the next
    // byte; true when a wake-up ends the wait (a wake-up outside a wakeable
    // wait stays for the next one).
    auto pause = [&](DWORD upTo) {
        const DWORD left = DWORD(std::max<qint64>(0, qint64(ms) - TickElapsed(start)));
        if (!FWait->WaitWake(std::min<DWORD>(left, upTo)))
            return false;
        FWoken = true;
        if (!FWakeable)
            return false;
        FWoken = false;
        return true;
    };
    for (;;) {
        const DWORD left = DWORD(std::max<qint64>(0, qint64(ms) - TickElapsed(start)));
        if (!FOpened) {
            // Nothing to wait for but a wake-up: the thread keeps its pace.
            if (FWakeable)
                FWait->WaitWake(left);
            else if (left > 0)
                Sleep(left);
            return false;
        }
        if (CharReady())
            return true;
        if (!FOpened)
            continue;
        HANDLE h = H(FCom);
        bool doneAtOnce = false;
        if (!FWait->BytePending) {
            // One byte, read as soon as it comes (the port's timeouts).
            ResetEvent(FWait->ByteEvent);
            FWait->ByteStarted = GetTickCount32();
            FWait->BytePending = true;
            doneAtOnce = ReadFile(h, &FWait->PendingByte, 1, nullptr, &FWait->ByteOv);
            if (!doneAtOnce) {
                const DWORD err = GetLastError();
                if (err != ERROR_IO_PENDING) {
                    FWait->BytePending = false;
                    if (IsDeviceGone(err))
                        CloseOnDeviceError();
                    else if (left == 0)
                        return false;
                    else if (pause(10))
                        return FOpened && CharReady();
                    continue;
                }
            }
        }
        if (!doneAtOnce) {
            if (left == 0)
                return false;
            // A wake-up comes first, so that it is never lost behind a byte.
            HANDLE handles[2] = {FWait->WakeEvent, FWait->ByteEvent};
            const bool wakeable = FWakeable && FWait->WakeEvent;
            const DWORD r = WaitForMultipleObjects(wakeable ? 2 : 1, wakeable ? handles : handles + 1, FALSE, left);
            if (r == WAIT_TIMEOUT)
                return false;
            if (wakeable && r == WAIT_OBJECT_0)
                return FOpened && CharReady();
            if (r != (wakeable ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0))
                return false;  // WAIT_FAILED
        }
        // The read is over, at once or after a wait: its byte is held, or
        // it ended empty. One that ends empty long before its time (a driver
        // that does not wait for bytes, or ends every read at once) must not
        // turn the wait into a spin.
        const quint32 took = TickElapsed(FWait->ByteStarted);
        if (!CollectPendingByte(false))
            continue;
        if (!FWait->Held && took < PendingReadLimitMs / 2 && FOpened) {
            if (left == 0)
                return false;
            if (pause(10))
                return FOpened && CharReady();
        }
    }
}

quint8 TMy485Comm::ReadChar()
{
    if (!FOpened || !CollectPendingByte(true))
        return 0;
    if (FWait->Held) {
        FWait->Held = false;
        return FWait->HeldByte;
    }
    DWORD errors = 0;
    COMSTAT st{};
    if (!ClearCommError(H(FCom), &errors, &st)) {
        CloseOnDeviceError();
        return 0;
    }
    if (st.cbInQue == 0)
        return 0;  // the read would wait for a byte
    quint8 b = 0;
    DWORD n = 0;
    OVERLAPPED ov{};
    ov.hEvent = FWait->IoEvent;
    ResetEvent(ov.hEvent);
    if (!ReadFile(H(FCom), &b, 1, &n, &ov)) {
        const DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING || !GetOverlappedResult(H(FCom), &ov, &n, TRUE)) {
            if (IsDeviceGone(err == ERROR_IO_PENDING ? GetLastError() : err))
                CloseOnDeviceError();
            return 0;
        }
    }
    return n == 1 ? b : 0;
}

QByteArray TMy485Comm::ReadString()
{
    if (!CheckDeviceError() || !CollectPendingByte(true))
        return {};
    QByteArray out;
    if (FWait->Held) {
        FWait->Held = false;
        out.append(char(FWait->HeldByte));
    }
    DWORD errors = 0;
    COMSTAT st{};
    ClearCommError(H(FCom), &errors, &st);
    if (st.cbInQue == 0)
        return out;
    const int had = int(out.size());
    out.resize(had + int(st.cbInQue));
    DWORD n = 0;
    OVERLAPPED ov{};
    ov.hEvent = FWait->IoEvent;
    ResetEvent(ov.hEvent);
    if (!ReadFile(H(FCom), out.data() + had, st.cbInQue, &n, &ov)) {
        const DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING || !GetOverlappedResult(H(FCom), &ov, &n, TRUE)) {
            n = 0;
            if (IsDeviceGone(err == ERROR_IO_PENDING ? GetLastError() : err))
                CloseOnDeviceError();
        }
    }
    out.truncate(had + int(n));
    return out;
}

bool TMy485Comm::PutString(const QByteArray &aStr)
{
    if (!FOpened || FCom == Invalid || aStr.isEmpty())
        return true;
    DWORD n = 0;
    OVERLAPPED ov{};
    ov.hEvent = FWait->IoEvent;
    ResetEvent(ov.hEvent);
    if (!WriteFile(H(FCom), aStr.constData(), DWORD(aStr.size()), &n, &ov)) {
        const DWORD err = GetLastError();
        // A stalled line ends the write at its time limit: the bytes not
        // taken are lost, as on a stuck line.
        if (err != ERROR_IO_PENDING || !GetOverlappedResult(H(FCom), &ov, &n, TRUE)) {
            if (IsDeviceGone(err == ERROR_IO_PENDING ? GetLastError() : err))
                CloseOnDeviceError();
        }
    }
    return true;
}

}  // namespace kpl27
