// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of kpl27ctl: the port it talks through (from the options or from
// Config.xml, as the window finds it), the communication thread, the link to
// a KPL27 door station, the support log, and the exit codes.

#include "operations/OperationResult.h"

#include "bus/BusCapture.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kpl27 {
class TRS485CommThread;
}

namespace kpl27::cli {

enum TExitCode {
    exOk = 0,
    exStation = 1,      // the station refused or did not answer
    exUsage = 2,        // the command line was wrong, or a question needed an answer
    exFile = 3,         // a file could not be read or written
    exPort = 4,         // the port could not be opened
    exDeclined = 5,     // a question was answered No: nothing was changed
    exChangesPending = 10,  // plan, apply --check: the station differs from the site file
    // doctor: what the line does wrong (the first finding)
    exNothingBack = 11,     // nothing comes back, or only our own bytes
    exNoAnswers = 12,       // bytes come back, none is an answer
    exDamaged = 13,         // answers come, some damaged
    exLate = 14,            // answers come late
    exOtherSender = 15,     // another device sends on the bus
    exOtherModel = 16,      // a station answers, not a KPL27
    exInterrupted = 130,
};

// A failure with its exit code and the line for standard error.
class ECliError : public std::exception {
public:
    ECliError(int code, QString message) : FCode(code), FMessage(std::move(message)) {}
    const char *what() const noexcept override { return "kpl27ctl error"; }
    int Code() const { return FCode; }
    const QString &Message() const { return FMessage; }

private:
    int FCode;
    QString FMessage;
};

// How long the communication thread may take to end when the program ends.
constexpr int CloseWaitMs = 3000;

// The exit code of an operation's result.
int ExitCodeOf(const TOpResult &result);

struct TPortOptions {
    QString Device;     // --device
    int PortNum = 0;    // --port (0: from Config.xml)
    int Baud = 0;       // --baud (0: from Config.xml)
    QString CodePage;   // --code-page
    QString LogFile;    // --log
    QString CaptureFile;  // --capture
};

// The port and baud rate a run uses: Config.xml (as the window reads it),
// the options over it. Throws ECliError (3) for a Config.xml that cannot be
// read when the options do not name a port.
struct TPortChoice {
    QString DevicePath;  // empty: COM PortNum
    int PortNum = 1;
    int Baud = 9615;
};
TPortChoice ChoosePort(const TPortOptions &options);

// The code page of names and texts for the whole run, chosen when it begins,
// for files and station alike: --code-page, else Config.xml's CodePage, else
// the locale's. (A site file that names its station's code page then
// decides it.)
void UseCodePageSetting(const TPortOptions &options);

class TCliSession {
public:
    explicit TCliSession(const TPortOptions &options);
    ~TCliSession();

    // Starts the communication thread on the port, which goes on opening
    // it and probing the bus; does not wait for either. Once per session.
    void Start();
    // Starts, then waits for the port to open and for a KPL27 door station
    // to answer; throws ECliError (port error 4, no or wrong station 1).
    void Link();
    TRS485CommThread &Thread() { return *FThread; }
    // The port in words ("/dev/ttyUSB0 at 9615 baud").
    QString PortText() const;
    int Baud() const { return FBaud; }
    // Bytes sent and received on the bus so far.
    qint64 WireBytes() const { return FWireBytes.load(); }
    // The port as a capture names it: the device it opens, and the baud rate.
    TCaptureInterface CaptureInterface() const;
    // What could not be written: the support log (its first failure) and
    // the capture (why it stopped, and how much it holds), one line each;
    // empty while everything went in.
    QStringList FileFaults() const;
    // Told at once, on the thread that wrote, when the capture stops because
    // its file cannot be written; the command goes on. Set before Link.
    void SetCaptureStoppedHandler(std::function<void(const QString &fault)> handler);
    // Ends the communication thread (which closes the port) within waitMs;
    // false when it is still running then, and the process must end
    // without waiting for it.
    bool Close(int waitMs);

private:
    void WriteLogLine(bool sent, const QByteArray &data, quint32 tick);
    QString CaptureFault() const;

    // What the thread reported of the station (by queued calls, possibly
    // after Link gave up waiting).
    struct TLinkState {
        bool Answered = false;
        QString Model;
    };
    std::shared_ptr<TLinkState> FLinkState = std::make_shared<TLinkState>();

    TPortOptions FOptions;
    QString FDevicePath;
    int FPortNum = 1;
    int FBaud = 9615;
    std::unique_ptr<TRS485CommThread> FThread;
    mutable std::mutex FLogLock;
    std::unique_ptr<QFile> FLog;
    QString FLogFault;  // under FLogLock
    TBusCapture FCapture;
    std::atomic<qint64> FWireBytes{0};
    QByteArray FLogPending;  // received bytes not yet a whole frame
};


}  // namespace kpl27::cli
