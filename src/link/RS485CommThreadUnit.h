// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TRS485CommThread: the only code that touches the serial port. It keeps the
// port open, probes the bus for a station, asks a new station for its model,
// receives and acknowledges frames, sends the command placed in the command
// cache, queues trace records and logs every byte in and out. It reads the
// port through an echo filter: an adapter that hands back every byte sent
// needs no setting, and a byte that comes back different is told as a
// collision on the bus.

#include "BusHealth.h"
#include "CommandCache.h"
#include "bus/BusCapture.h"
#include "bus/EchoFilter.h"
#include "bus/RS485CommUnit.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kpl27 {

class TDeviceCmd_37_R;
class TDeviceCmd_91_R;

enum TRunningState { tsDataTrans, tsSpyMainBus };
enum TWantDataReturnType { wdrNone, wdrCommand, wdrDevType };

// The communication log and the trace queue: process-wide, they outlive any
// one thread object. The log keeps at most MaxLogLines lines; when full, the
// oldest lines make room for new ones.
constexpr int MaxLogLines = 20000;
extern std::mutex LogLock;
extern std::mutex TraceLock;
// Appends "tick:   HEX" (tick 0 means now).
void AppendLogLine(const QByteArray &data, quint32 tick = 0);
QStringList TakeLogLines();
std::vector<std::unique_ptr<TDeviceCmd_91_R>> TakeTraceItems();
// The recent wire history: what the log holds, as time-stamped records with
// their direction, and the link's events; at most MaxLogLines records, the
// oldest making room. The Trace page saves it as a capture.
struct TWireHistory {
    std::deque<TWireRecord> Records;  // from the time asked for on
    // Records of that time or later made room for newer ones: Records
    // starts later than asked.
    bool Cut = false;
};
TWireHistory WireRecordsSince(qint64 timeUs);
void ClearTraceItems();

// One look at the line for the line doctor (TRS485CommThread::LookAtLine):
// a link probe, and every byte that came back after it, timed.
struct TLineLook {
    // False when the port was not open, or the thread did not get to it in
    // time: nothing was sent.
    bool Done = false;
    QByteArray Received;   // what came back within the wait, in order
    int FirstByteMs = -1;  // from the probe to the first byte back
    int AnswerMs = -1;     // from the probe to the station's answer (0x0B)
};

class TRS485CommThread {
public:
    // Created stopped ("suspended"): set ComPort/Baud (or DevicePath), then Start.
    TRS485CommThread();
    // Requests termination, waits for the loop to end (it closes the port),
    // and only then releases the port object.
    ~TRS485CommThread();
    TRS485CommThread(const TRS485CommThread &) = delete;
    TRS485CommThread &operator=(const TRS485CommThread &) = delete;

    void Start();
    // Asks the loop to end and waits for it.
    void Stop();

    int ComPort() const { return FComPort; }
    void SetComPort(int v);
    int Baud() const { return FBaud; }
    void SetBaud(int v);
    QString DevicePath() const;
    void SetDevicePath(const QString &path);
    // The port as it is opened (the device path, else COMn's device) and
    // its baud rate, as a capture names them.
    TCaptureInterface CaptureInterface() const;

    bool IsRunning() const { return FIsRunning.load(); }
    bool Connected() const { return FConnected.load(); }
    bool DeviceLinked() const { return FDeviceLinked.load(); }
    QString DeviceType() const;
    // Why the port did not open, empty while it is open.
    QString PortError() const;
    TRunningState RunningState() const { return FRunningState.load(); }
    void SetRunningState(TRunningState v) { FRunningState = v; }

    bool WriteLog() const { return FWriteLog.load(); }
    void SetWriteLog(bool v) { FWriteLog = v; }
    bool Tracing() const { return FTracing.load(); }
    void SetTracing(bool v);
    bool DetectDev() const { return FDetectDev.load(); }
    void SetDetectDev(bool v) { FDetectDev = v; }

    // How the line has been since the port last opened (all zero before it
    // first opens): frames, damaged ones, repeats, late answers, echo,
    // collisions. Any thread. When the port closes or is lost, the figures
    // are told as a link event ("bus health since the port opened: ...").
    TBusHealth BusHealth() const;

    // The new-device hand-over: the reply to the device-type request is
    // delivered by a queued call on receiver's thread (the main window).
    // If receiver is gone by then, the reply is released unseen.
    using TNewDeviceHandler = std::function<void(std::unique_ptr<TDeviceCmd_37_R>)>;
    void SetNewDeviceReceiver(QObject *receiver, TNewDeviceHandler handler);

    // The state watch: handler runs by a queued call on receiver's thread
    // (the main window) after Connected, DeviceLinked, DeviceType, PortError
    // or Tracing has changed, and once after Start; it reads the new state
    // from the getters. The window needs no timer of its own to follow the
    // link.
    using TStateHandler = std::function<void()>;
    void SetStateReceiver(QObject *receiver, TStateHandler handler);

    void WriteLogLine(const QByteArray &data, quint32 tick = 0, bool sent = false);

    // Sees every byte string the thread sends or receives, as it logs it,
    // on the communication thread (tick 0 means now). For support logs.
    using TWireObserver = std::function<void(bool sent, const QByteArray &data, quint32 tick)>;
    void SetWireObserver(TWireObserver observer);
    // Hears the link's events in words, on the communication thread: the
    // port opened ("port opened: /dev/ttyUSB0 at 9615 baud"), lost with
    // the reason, closed, or refused to open (each new reason once).
    using TLinkEventObserver = std::function<void(const QString &event)>;
    void SetLinkEventObserver(TLinkEventObserver observer);

    // For the line doctor: at its next free moment (no reply awaited) the
    // thread sends one link probe and waits up to waitMs for the answer,
    // longer than a link check waits, so that a late answer is seen and
    // timed; after the answer it waits 20 ms more, after other bytes until
    // they stop for 150 ms. Before the probe, the answers to the thread's
    // own earlier probes that have not come yet are waited for (up to
    // waitMs since the last of those probes: on a late line they would be
    // taken for this probe's answer), and whatever came is dropped. Meant
    // for a thread whose link detection is off. The link state stays as it
    // is. Blocks the caller (any thread but the communication thread) until
    // the look is done.
    TLineLook LookAtLine(int waitMs);
    // Whole frames since the thread started that answered nothing it sent:
    // neither a reply it waited for, nor a late one to its last command,
    // nor a frame of its own coming back, nor a trace record (another
    // sender on the bus, for the line doctor).
    qint64 UnaskedFrames() const { return FUnaskedFrames.load(); }

private:
    void Execute();
    void RunCycle();
    void ReceiveFrames();
    // How long the idle wait for incoming frames may last.
    int IdleWaitMs();
    void CheckLink();
    bool ProbeLink();
    // A link probe sent, and one byte read after it (logged and counted;
    // sent: when the probe went out), so that the answers still to come
    // are known.
    void SendProbe();
    quint8 ReadProbeAnswer(quint32 sent);
    void RequestDeviceType();
    void HandleDeviceTypeReply(const QByteArray &frame);
    void QueueTraceItem(const QByteArray &frame);
    // Command side (see CommandCache.h).
    bool CommandPending();
    bool CommandPlaced();  // a command waits in the cache, sent or not
    void SendPlacedCommand();
    bool ReadAcknowledge(int firstWait);
    void StoreCommandReply(const QByteArray &frame);
    void CheckTimeouts();
    // Runs the look LookAtLine asked for, if any.
    void ServeLineLook();
    void Send(const QByteArray &bytes);
    // The reader over the port (FLine), made with the port.
    void MakeLine();
    // The echo noticed (told once after each opening) or a collision.
    void LineEvent(TEchoFilter::TEvent event, const QByteArray &sent, const QByteArray &got);
    // The figures: one more (or n), what a read brought, a probe's answer
    // (b, ms after its probe; late: it answered an earlier probe).
    void Tally(qint64 TBusHealth::*figure, qint64 n = 1);
    void TallyRead(const TReadFrameResult &rf);
    void TallyProbeAnswer(quint8 b, bool late, quint32 ms);
    void TellBusHealth();
    void Pause(int ms);
    void LinkEvent(const QString &text);
    // The loop ended on a failure: the reason becomes the port error and a
    // link event ("communication stopped: REASON").
    void Stopped(const QString &reason);
    QString PortName() const;
    // Tells the state receiver when what it follows differs from what it
    // was last told. Any thread.
    void NotifyStateChange();

    std::atomic<int> FBaud{9615};
    std::atomic<int> FComPort{1};
    std::atomic<bool> FIsRunning{false};
    // Declared before the thread so that it is destroyed after it.
    std::unique_ptr<TBusPort> FRS485Comm;  // serial or network, chosen by the device name at Start
    // Every read goes through it: the port's bytes with the adapter's echo
    // taken away. Declared after the port, which it reads.
    std::unique_ptr<TEchoFilter> FLine;
    bool FEchoTold = false;
    mutable std::mutex FHealthLock;  // FHealth, never held with another lock
    TBusHealth FHealth;
    quint8 FLateReplyCode = 0;    // a reply whose wait ended without it: late when it comes
    bool FDevTypeUnacked = false;  // the last model request went unacknowledged
    quint32 FLastProbeTick = 0;    // when the last link probe went out
    std::atomic<TRunningState> FRunningState{tsDataTrans};
    std::atomic<bool> FDeviceLinked{false};
    quint32 FLastLinkCheckTick = 0;
    bool FIsNewDeviceLink = false;
    TWantDataReturnType FWantDataReturnType = wdrNone;
    quint8 FWantDataReturnCode = 0;
    quint32 FReadReturnCmdStartTime = 0;
    quint32 FCmdExecuteTimeOut = 0;
    quint64 FSendingSeq = 0;  // the cache's Seq of the command being sent
    std::atomic<bool> FWriteLog{true};
    std::atomic<bool> FTracing{false};
    std::atomic<bool> FDetectDev{true};
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FTerminated{false};

    mutable std::mutex FShareLock;  // DeviceType, DevicePath, PortError, the receiver
    QString FDeviceType;
    QString FDevicePath;
    QString FPortError;
    QPointer<QObject> FNewDeviceReceiver;
    TNewDeviceHandler FNewDeviceHandler;
    TWireObserver FWireObserver;
    TLinkEventObserver FLinkEventObserver;
    QPointer<QObject> FStateReceiver;
    TStateHandler FStateHandler;
    // What the state receiver was last told (nothing yet while not Told).
    struct TToldState {
        bool Told = false;
        bool Connected = false, Linked = false, Tracing = false;
        QString DeviceType, PortError;
        bool operator==(const TToldState &) const = default;
    } FToldState;

    // Whole frames that answered nothing the thread sent (UnaskedFrames),
    // and the code of the last command sent, whose reply may still come
    // after its wait.
    std::atomic<qint64> FUnaskedFrames{0};
    quint8 FLastCommandCode = 0;
    // A code that answers or repeats something the thread sent.
    bool OurCode(quint8 code) const;
    // Link probes sent whose answer has not come (yet): the line doctor's
    // look waits for those answers. The probe before the last, and whether
    // a byte already waited when the last went out (it answers, late, that
    // earlier one).
    int FProbesUnanswered = 0;
    quint32 FPreviousProbeTick = 0;
    bool FLateAnswerWaiting = false;
    // The line doctor's look: asked (a number and the wait) and served.
    std::mutex FLookLock;
    std::condition_variable FLookServedSignal;
    quint64 FLookAsked = 0, FLookServed = 0;
    int FLookWaitMs = 0;
    TLineLook FLookResult;

    std::thread FThread;
};

}  // namespace kpl27
