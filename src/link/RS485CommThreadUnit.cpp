// SPDX-License-Identifier: GPL-3.0-or-later
#include "RS485CommThreadUnit.h"

#include "commands/DeviceCmdUnit.h"
#include "commands/DeviceCmdUnit_Param.h"
#include "commands/DeviceCmdUnit_Trace.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>

namespace kpl27 {

std::mutex LogLock;
std::mutex TraceLock;

namespace {

std::deque<QString> g_logLines;
std::deque<TWireRecord> g_wireRecords;  // under LogLock
qint64 g_wireDroppedUpToUs = -1;  // the time of the newest record that made room; under LogLock

void AppendWireRecord(TWireRecord record)
{
    std::lock_guard<std::mutex> g(LogLock);
    if (g_wireRecords.size() >= size_t(MaxLogLines)) {
        g_wireDroppedUpToUs = std::max(g_wireDroppedUpToUs, g_wireRecords.front().TimeUs);
        g_wireRecords.pop_front();
    }
    g_wireRecords.push_back(std::move(record));
}
std::vector<std::unique_ptr<TDeviceCmd_91_R>> g_traceItems;

// Fixed frames: the device-type request and the host acknowledgement.
const QByteArray DevTypeRequestFrame("\x02\x37\x30\x31\x30\xCA\x03", 7);
const QByteArray HostAckFrame("\x02\xB1\x30\x31\x30\x44\x03", 7);

constexpr int LoopPauseMs = 1;  // a pass that neither opened the port nor ran a cycle
constexpr int FailurePauseMs = 10;
constexpr int OpenRetryPauseMs = 10;
// With no command waiting, a port that will not open (an adapter unplugged,
// a device server away) is retried twice a second, the spacing of the link
// check: nothing goes on the wire meanwhile, a device server is not flooded
// with connection attempts, and a placed command ends the pause at once.
constexpr int OpenRetryIdlePauseMs = 500;
constexpr quint32 LinkCheckSpacingMs = 500;
constexpr int LinkProbes = 5;
constexpr int ProbeAnswerWaitMs = 50;
constexpr int ProbeFailPauseMs = 10;
constexpr int ReceiveFirstWaitMs = 50;
// The longest idle wait for incoming frames while no link check is due
// (tracing, or link detection off): a change of those flags is seen
// within it.
constexpr int MaxIdleWaitMs = 250;
constexpr int DevTypeAckWaitMs = 500;
constexpr quint32 DevTypeReplyWaitMs = 1000;
// The first probe of a link check on a connection whose answer delay is
// not known yet (a device server just reached) waits this long, so that a
// station behind a slow link is found and its delay seen.
constexpr int FirstProbeWaitMs = 1000;

// While alive, a Wake (a command placed, Stop) ends the port's wait.
struct TWakeable {
    TBusPort &Port;
    explicit TWakeable(TBusPort &p) : Port(p) { Port.SetWakeable(true); }
    ~TWakeable() { Port.SetWakeable(false); }
};

// Waits up to ms for a byte from line (the port, echo taken away); only
// Stop (terminated) ends it early, a placed command waits for its end. For
// the long waits behind a slow link.
bool WaitAnswer(TBusPort &port, IByteSource &line, int ms, const std::atomic<bool> &terminated)
{
    const quint32 start = GetTickCount32();
    TWakeable wakeable(port);
    for (;;) {
        const qint64 left = qint64(ms) - qint64(TickElapsed(start));
        if (line.WaitChar(int(std::max<qint64>(0, left))))
            return true;
        if (terminated || left <= 0 || !port.Opened() || TickElapsed(start) >= quint32(ms))
            return false;
    }
}

}  // namespace

void AppendLogLine(const QByteArray &data, quint32 tick)
{
    if (data.isEmpty())
        return;
    if (tick == 0)
        tick = GetTickCount32();
    QString line = QString::number(tick) + QStringLiteral(":   ") + QString::fromLatin1(HexDump(data));
    std::lock_guard<std::mutex> g(LogLock);
    if (g_logLines.size() >= size_t(MaxLogLines))
        g_logLines.pop_front();
    g_logLines.push_back(std::move(line));
}

QStringList TakeLogLines()
{
    QStringList out;
    std::lock_guard<std::mutex> g(LogLock);
    out.reserve(qsizetype(g_logLines.size()));
    for (QString &s : g_logLines)
        out.append(std::move(s));
    g_logLines.clear();
    return out;
}

TWireHistory WireRecordsSince(qint64 timeUs)
{
    std::lock_guard<std::mutex> g(LogLock);
    auto from = std::find_if(g_wireRecords.begin(), g_wireRecords.end(),
                             [timeUs](const TWireRecord &r) { return r.TimeUs >= timeUs; });
    return {std::deque<TWireRecord>(from, g_wireRecords.end()), g_wireDroppedUpToUs >= timeUs};
}

std::vector<std::unique_ptr<TDeviceCmd_91_R>> TakeTraceItems()
{
    std::lock_guard<std::mutex> g(TraceLock);
    std::vector<std::unique_ptr<TDeviceCmd_91_R>> out;
    out.swap(g_traceItems);
    return out;
}

void ClearTraceItems()
{
    std::lock_guard<std::mutex> g(TraceLock);
    while (!g_traceItems.empty())
        g_traceItems.pop_back();  // last to first
}

TRS485CommThread::TRS485CommThread() : FRS485Comm(std::make_unique<TMy485Comm>())
{
    MakeLine();
}

void TRS485CommThread::MakeLine()
{
    FLine = std::make_unique<TEchoFilter>(*FRS485Comm);
    FLine->SetObserver([this](TEchoFilter::TEvent event, const QByteArray &sent, const QByteArray &got) {
        LineEvent(event, sent, got);
    });
}

TRS485CommThread::~TRS485CommThread()
{
    Stop();
    FLine.reset();
    FRS485Comm.reset();
}

void TRS485CommThread::Start()
{
    if (FThread.joinable())
        return;
    FTerminated = false;
    FIsRunning = true;
    FLine.reset();
    FRS485Comm = CreateBusPort(DevicePath());
    MakeLine();
    TBusPort *port = FRS485Comm.get();
    SetCommandPlacedHook([port] { port->Wake(); });
    FThread = std::thread([this] { Execute(); });
}

void TRS485CommThread::Stop()
{
    FTerminated = true;
    if (FThread.joinable()) {
        SetCommandPlacedHook({});
        FRS485Comm->Wake();
        FThread.join();
    }
}

void TRS485CommThread::SetComPort(int v) { FComPort = v; }
void TRS485CommThread::SetBaud(int v) { FBaud = v; }

QString TRS485CommThread::DevicePath() const
{
    std::lock_guard<std::mutex> g(FShareLock);
    return FDevicePath;
}

void TRS485CommThread::SetDevicePath(const QString &path)
{
    std::lock_guard<std::mutex> g(FShareLock);
    FDevicePath = path;
}

QString TRS485CommThread::DeviceType() const
{
    std::lock_guard<std::mutex> g(FShareLock);
    return FDeviceType;
}

QString TRS485CommThread::PortError() const
{
    std::lock_guard<std::mutex> g(FShareLock);
    return FPortError;
}

void TRS485CommThread::SetNewDeviceReceiver(QObject *receiver, TNewDeviceHandler handler)
{
    std::lock_guard<std::mutex> g(FShareLock);
    FNewDeviceReceiver = receiver;
    FNewDeviceHandler = std::move(handler);
}

void TRS485CommThread::SetTracing(bool v)
{
    FTracing = v;
    NotifyStateChange();
}

void TRS485CommThread::SetStateReceiver(QObject *receiver, TStateHandler handler)
{
    std::lock_guard<std::mutex> g(FShareLock);
    FStateReceiver = receiver;
    FStateHandler = std::move(handler);
    FToldState = {};
}

void TRS485CommThread::NotifyStateChange()
{
    std::lock_guard<std::mutex> g(FShareLock);
    if (!FStateReceiver || !FStateHandler)
        return;
    const TToldState state{true, FConnected.load(), FDeviceLinked.load(), FTracing.load(), FDeviceType, FPortError};
    if (state == FToldState)
        return;
    FToldState = state;
    QMetaObject::invokeMethod(FStateReceiver.data(), FStateHandler, Qt::QueuedConnection);
}

void TRS485CommThread::WriteLogLine(const QByteArray &data, quint32 tick, bool sent)
{
    if (FWriteLog && !data.isEmpty()) {
        AppendLogLine(data, tick);
        AppendWireRecord({WireTimeNowUs(), sent ? TWireDir::ToStation : TWireDir::FromStation, data});
    }
    TWireObserver observer;
    {
        std::lock_guard<std::mutex> g(FShareLock);
        observer = FWireObserver;
    }
    if (observer && !data.isEmpty())
        observer(sent, data, tick);
}

void TRS485CommThread::SetWireObserver(TWireObserver observer)
{
    std::lock_guard<std::mutex> g(FShareLock);
    FWireObserver = std::move(observer);
}

void TRS485CommThread::SetLinkEventObserver(TLinkEventObserver observer)
{
    std::lock_guard<std::mutex> g(FShareLock);
    FLinkEventObserver = std::move(observer);
}

void TRS485CommThread::LinkEvent(const QString &text)
{
    if (FWriteLog)
        AppendWireRecord({WireTimeNowUs(), TWireDir::Event, text.toUtf8()});
    TLinkEventObserver observer;
    {
        std::lock_guard<std::mutex> g(FShareLock);
        observer = FLinkEventObserver;
    }
    if (observer)
        observer(text);
}

void TRS485CommThread::Stopped(const QString &reason)
{
    // The loop ends on a failure nobody caught on the way: whoever watches
    // the port (the status panel, the support log, kpl27ctl) learns why.
    const QString text = QStringLiteral("communication stopped: %1").arg(reason);
    {
        std::lock_guard<std::mutex> g(FShareLock);
        FPortError = text;
    }
    try {
        LinkEvent(text);
    } catch (...) {
        // An observer that fails again is not asked twice.
    }
}

TCaptureInterface TRS485CommThread::CaptureInterface() const
{
    const QString path = DevicePath();
    return {path.isEmpty() ? ComPortDeviceName(FComPort.load()) : path, FBaud.load()};
}

QString TRS485CommThread::PortName() const
{
    const TCaptureInterface port = CaptureInterface();
    return QStringLiteral("%1 at %2 baud").arg(port.Port).arg(port.Baud);
}

void TRS485CommThread::Send(const QByteArray &bytes)
{
    FLine->Sending(bytes);
    FRS485Comm->PutString(bytes);
    WriteLogLine(bytes, 0, true);
    if (bytes.startsWith(char(STX)))
        Tally(&TBusHealth::FramesSent);
    else if (bytes.size() == 1 && quint8(bytes.at(0)) == LinkProbe) {
        Tally(&TBusHealth::ProbesSent);
        FLastProbeTick = GetTickCount32();
    }
}

TBusHealth TRS485CommThread::BusHealth() const
{
    std::lock_guard<std::mutex> g(FHealthLock);
    return FHealth;
}

void TRS485CommThread::Tally(qint64 TBusHealth::*figure, qint64 n)
{
    std::lock_guard<std::mutex> g(FHealthLock);
    FHealth.*figure += n;
}

void TRS485CommThread::TallyRead(const TReadFrameResult &rf)
{
    std::lock_guard<std::mutex> g(FHealthLock);
    if (!rf.Raw.isEmpty())
        ++(CheckFrame(rf.Frame) ? FHealth.FramesReceived : FHealth.ChecksumFailures);
    FHealth.StrayBytes += rf.Dropped - rf.DroppedLinkAnswers;
    if (rf.DroppedLinkAnswers > 0) {
        // Link answers that came after their probe's wait: at least this late.
        FHealth.LateAnswers += rf.DroppedLinkAnswers;
        FHealth.SlowestAnswerMs = std::max(FHealth.SlowestAnswerMs, int(TickElapsed(FLastProbeTick)));
    }
}

void TRS485CommThread::TallyProbeAnswer(quint8 b, bool late, quint32 ms)
{
    std::lock_guard<std::mutex> g(FHealthLock);
    if (b != LinkAnswer) {
        ++FHealth.StrayBytes;
        return;
    }
    ++FHealth.ProbesAnswered;
    if (late)
        ++FHealth.LateAnswers;
    FHealth.SlowestAnswerMs = std::max(FHealth.SlowestAnswerMs, int(ms));
}

void TRS485CommThread::LineEvent(TEchoFilter::TEvent event, const QByteArray &sent, const QByteArray &got)
{
    if (event == TEchoFilter::TEvent::Collision) {
        // Another sender drove the bus while these bytes went out: what came
        // back is neither the echo nor the station's answer.
        Tally(&TBusHealth::Collisions);
        LinkEvent(QStringLiteral("collision on the bus: sent %1, came back %2")
                      .arg(QString::fromLatin1(HexDump(sent)), QString::fromLatin1(HexDump(got))));
        return;
    }
    Tally(&TBusHealth::EchoBytes, sent.size());
    if (!FEchoTold) {
        FEchoTold = true;
        LinkEvent(QStringLiteral("echo: every byte sent comes back from the port (an adapter whose receiver "
                                 "stays on); it is taken out of what is read"));
    }
}

void TRS485CommThread::TellBusHealth()
{
    LinkEvent(QStringLiteral("bus health since the port opened: %1").arg(DescribeBusHealth(BusHealth())));
}

void TRS485CommThread::Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TRS485CommThread::Execute()
{
    FRunningState = tsDataTrans;
    FDeviceLinked = false;
    {
        std::lock_guard<std::mutex> g(FShareLock);
        FDeviceType.clear();
    }
    FLastLinkCheckTick = 0;
    FIsNewDeviceLink = false;
    FWantDataReturnType = wdrNone;
    FIsRunning = true;
    QString toldOpenError;  // the last refusal told to the link event observer
    try {
        while (!FTerminated) {
            int pause = LoopPauseMs;
            if (!FRS485Comm->Opened()) {
                try {
                    FRS485Comm->SetComPort(FComPort.load());
                    FRS485Comm->SetBaud(quint32(FBaud.load()));
                    FRS485Comm->SetDevicePath(DevicePath());
                    if (!FRS485Comm->Open())
                        pause = CommandPlaced() ? OpenRetryPauseMs : OpenRetryIdlePauseMs;
                } catch (const std::exception &) {
                    pause = FailurePauseMs;
                }
                const QString error = FRS485Comm->LastError();
                {
                    std::lock_guard<std::mutex> g(FShareLock);
                    FPortError = error;
                }
                if (FRS485Comm->Opened()) {
                    toldOpenError.clear();
                    FLine->Reset();
                    FEchoTold = false;
                    {
                        std::lock_guard<std::mutex> g(FHealthLock);
                        FHealth = {};
                    }
                    const QString note = FRS485Comm->OpenNote();
                    LinkEvent(QStringLiteral("port opened: %1%2").arg(PortName(), note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note)));
                } else if (error != toldOpenError) {
                    toldOpenError = error;
                    LinkEvent(QStringLiteral("port cannot be opened: %1: %2")
                                  .arg(PortName(), error.isEmpty() ? QStringLiteral("no reason given") : error));
                }
            }
            if (FRS485Comm->Opened()) {
                FConnected = true;
                try {
                    RunCycle();
                    // The cycle has waited for incoming bytes already (up to
                    // 50 ms), so no further pause is needed to keep the loop
                    // from spinning; it would only cost wake-ups.
                    pause = 0;
                } catch (const std::exception &) {
                    pause = FailurePauseMs;
                }
            }
            if (!FRS485Comm->Opened()) {
                if (pause == 0)
                    pause = OpenRetryPauseMs;  // closed during the cycle: reopened after a pause
                if (FConnected) {
                    const QString error = FRS485Comm->LastError();
                    {
                        std::lock_guard<std::mutex> g(FShareLock);
                        FPortError = error;
                    }
                    TellBusHealth();
                    LinkEvent(QStringLiteral("port lost: %1").arg(error.isEmpty() ? QStringLiteral("closed") : error));
                }
                FConnected = false;
                FDeviceLinked = false;
                CheckTimeouts();
                ServeLineLook();  // nothing to look at
            }
            NotifyStateChange();
            // The pause at the end of a pass ends early when a command is
            // placed, so that it goes out without this wait.
            if (pause > 0)
                FRS485Comm->Rest(pause);
        }
    } catch (const std::exception &e) {
        Stopped(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Stopped(QStringLiteral("an unknown failure"));
    }
    if (FRS485Comm->Opened()) {
        TellBusHealth();
        LinkEvent(QStringLiteral("port closed"));
    }
    FRS485Comm->Close();
    FConnected = false;
    FIsRunning = false;
    NotifyStateChange();
}

void TRS485CommThread::RunCycle()
{
    ReceiveFrames();
    if (FWantDataReturnType == wdrNone)
        ServeLineLook();
    if (FDeviceLinked) {
        if (CommandPending())
            SendPlacedCommand();
        else if (FIsNewDeviceLink && FDetectDev)
            RequestDeviceType();
    }
    CheckLink();
    CheckTimeouts();
}

void TRS485CommThread::ReceiveFrames()
{
    const quint32 t = GetTickCount32();
    // A command placed meanwhile ends this idle wait (see Rest and Wake).
    const TReadFrameResult rf = [&] {
        TWakeable wakeable(*FRS485Comm);
        return ReadFrame(*FLine, IdleWaitMs(), ReceiveWindowMs);
    }();
    TallyRead(rf);
    if (rf.Raw.isEmpty())
        return;
    WriteLogLine(rf.Raw, t);
    if (!CheckFrame(rf.Frame))
        return;
    const quint8 code = FrameCode(rf.Frame);
    if (code == DeviceAckCode) {
        Tally(&TBusHealth::LateAnswers);
        return;  // an acknowledgement nobody waits for
    }
    if (code != TraceCode)
        Send(HostAckFrame);
    if (code == TraceCode) {
        QueueTraceItem(rf.Frame);
        return;
    }
    bool asked = OurCode(code);
    switch (FWantDataReturnType) {
    case wdrNone:
        if (FLateReplyCode != 0 && code == FLateReplyCode) {
            FLateReplyCode = 0;  // the reply whose wait ended without it
            Tally(&TBusHealth::LateAnswers);
        }
        break;
    case wdrCommand:
        if (code == FWantDataReturnCode) {
            StoreCommandReply(rf.Frame);
            FWantDataReturnType = wdrNone;
            asked = true;
        }
        break;
    case wdrDevType:
        if (code == FWantDataReturnCode) {
            FWantDataReturnType = wdrNone;
            HandleDeviceTypeReply(rf.Frame);
            asked = true;
        }
        break;
    }
    if (!asked)
        ++FUnaskedFrames;
}

bool TRS485CommThread::OurCode(quint8 code) const
{
    // The reply to the last command or to a model request may come after
    // its wait; a frame of ours may come back (an adapter that echoes).
    return code == FLastCommandCode || code == 0x37 || code == HostAckCode || code == DeviceAckCode;
}

int TRS485CommThread::IdleWaitMs()
{
    // While a command or a reply is in play, the usual 50 ms: its retries
    // and time-outs are checked after every wait.
    if (FWantDataReturnType != wdrNone)
        return ReceiveFirstWaitMs;
    {
        std::lock_guard<std::mutex> g(CacheLock);
        if (CommandCache.CacheState != ccsNone)
            return ReceiveFirstWaitMs;
    }
    if (FIsNewDeviceLink && FDetectDev)
        return ReceiveFirstWaitMs;  // the model request goes out next
    // Idle: nothing is due before the next link check, and a frame, a
    // placed command or Stop ends the wait at once. The bytes on the wire
    // and their timing stay as they are; only the empty passes between go.
    if (FTracing || !FDetectDev)
        return MaxIdleWaitMs;
    const qint64 untilCheck = qint64(LinkCheckSpacingMs) + 1 - qint64(TickElapsed(FLastLinkCheckTick));
    return int(std::clamp<qint64>(untilCheck, ReceiveFirstWaitMs, LinkCheckSpacingMs + 1));
}

void TRS485CommThread::CheckLink()
{
    if (FTracing || FWantDataReturnType != wdrNone || !FDetectDev
        || TickElapsed(FLastLinkCheckTick) <= LinkCheckSpacingMs)
        return;
    bool linked = false;
    for (int i = 0; i < LinkProbes && !FTerminated; ++i) {
        // Behind a device server the answer takes longer by the link's delay.
        int answerWait = ProbeAnswerWaitMs + FRS485Comm->AnswerDelayMs();
        if (i == 0 && FRS485Comm->AnswerDelayUnknown())
            answerWait = std::max(answerWait, FirstProbeWaitMs);
        SendProbe();
        const quint32 sent = GetTickCount32();
        // One wait covers the answer's 50 ms and the 10 ms pause after a
        // silent try, so a bus without a station costs one wake-up per probe.
        // A byte that comes during the pause is left for the next probe, as
        // it would be had the thread slept through it.
        const bool ready = FLine->CharReady()
            || (answerWait > ProbeAnswerWaitMs
                    ? WaitAnswer(*FRS485Comm, *FLine, answerWait + ProbeFailPauseMs, FTerminated)
                    : FLine->WaitChar(answerWait + ProbeFailPauseMs));
        if (ready && TickElapsed(sent) <= quint32(answerWait)) {
            const quint8 b = ReadProbeAnswer(sent);
            if (b == LinkAnswer) {
                FRS485Comm->NoteAnswer(TickElapsed(sent));
                linked = true;
                break;
            }
            if (!FRS485Comm->Opened())
                break;
            Pause(ProbeFailPauseMs);
            continue;
        }
        if (!FRS485Comm->Opened())
            break;
        const quint32 waited = TickElapsed(sent);
        if (waited < quint32(answerWait + ProbeFailPauseMs))
            Pause(int(answerWait + ProbeFailPauseMs - waited));
    }
    FIsNewDeviceLink = linked && !FDeviceLinked;
    if (FIsNewDeviceLink) {
        FDevTypeUnacked = false;
        std::lock_guard<std::mutex> g(FShareLock);
        FDeviceType.clear();
    }
    FDeviceLinked = linked;
    FLastLinkCheckTick = GetTickCount32();
}

TLineLook TRS485CommThread::LookAtLine(int waitMs)
{
    quint64 mine = 0;
    {
        std::lock_guard<std::mutex> g(FLookLock);
        FLookWaitMs = waitMs;
        mine = ++FLookAsked;
    }
    FRS485Comm->Wake();  // ends the thread's idle wait
    std::unique_lock<std::mutex> lock(FLookLock);
    // The thread gets to it within a receive window, then looks.
    if (!FLookServedSignal.wait_for(lock, std::chrono::milliseconds(waitMs + ReceiveWindowMs + 2000),
                                    [&] { return FLookServed >= mine; }))
        return {};
    return FLookResult;
}

void TRS485CommThread::ServeLineLook()
{
    int waitMs = 0;
    quint64 asked = 0;
    {
        std::lock_guard<std::mutex> g(FLookLock);
        if (FLookServed >= FLookAsked)
            return;
        waitMs = FLookWaitMs;
        asked = FLookAsked;
    }
    constexpr int AfterAnswerMs = 20;
    constexpr int AfterNoiseMs = 150;
    TLineLook look;
    if (FRS485Comm->Opened()) {
        look.Done = true;
        // Read through the echo filter, as everything else: our own bytes
        // coming back are taken away (and counted) there.
        // What comes before the probe answers nothing sent now: the late
        // answers to earlier probes are waited for, then dropped with
        // whatever else waits.
        QByteArray before;
        while (FProbesUnanswered > 0 && !FTerminated && FRS485Comm->Opened()) {
            const qint64 left = qint64(waitMs) - qint64(TickElapsed(FLastProbeTick));
            if (left <= 0)
                break;
            if (!FLine->CharReady() && !FLine->WaitChar(int(left)))
                continue;
            const quint8 b = FLine->ReadChar();
            before.append(char(b));
            if (b == LinkAnswer)
                --FProbesUnanswered;
        }
        while (FLine->CharReady() && before.size() < 4096)
            before.append(char(FLine->ReadChar()));
        WriteLogLine(before);
        FProbesUnanswered = 0;
        SendProbe();
        --FProbesUnanswered;  // the look itself waits for this one's answer
        const quint32 sent = GetTickCount32();
        quint32 lastByte = 0;
        for (;;) {
            const quint32 now = TickElapsed(sent);
            qint64 limit = waitMs;
            if (look.AnswerMs >= 0)
                limit = std::min<qint64>(limit, qint64(lastByte) + AfterAnswerMs);
            else if (!look.Received.isEmpty())
                limit = std::min<qint64>(limit, qint64(lastByte) + AfterNoiseMs);
            if (qint64(now) >= limit || FTerminated || !FRS485Comm->Opened())
                break;
            if (!FLine->CharReady() && !FLine->WaitChar(int(limit - now)))
                continue;
            const quint8 b = FLine->ReadChar();
            lastByte = TickElapsed(sent);
            if (look.FirstByteMs < 0)
                look.FirstByteMs = int(lastByte);
            if (b == LinkAnswer && look.AnswerMs < 0) {
                look.AnswerMs = int(lastByte);
                TallyProbeAnswer(b, false, lastByte);
            }
            look.Received.append(char(b));
        }
        WriteLogLine(look.Received);
    }
    std::lock_guard<std::mutex> g(FLookLock);
    FLookResult = look;
    FLookServed = asked;
    FLookServedSignal.notify_all();
}

void TRS485CommThread::SendProbe()
{
    FPreviousProbeTick = FLastProbeTick;
    FLateAnswerWaiting = FLine->CharReady();  // a late answer to an earlier probe
    Send(QByteArray(1, char(LinkProbe)));
    ++FProbesUnanswered;
}

quint8 TRS485CommThread::ReadProbeAnswer(quint32 sent)
{
    const quint8 b = FLine->ReadChar();
    WriteLogLine(QByteArray(1, char(b)));
    const bool late = FLateAnswerWaiting && FPreviousProbeTick != 0;
    TallyProbeAnswer(b, late, TickElapsed(late ? FPreviousProbeTick : sent));
    FLateAnswerWaiting = false;
    if (b == LinkAnswer && FProbesUnanswered > 0)
        --FProbesUnanswered;
    return b;
}

bool TRS485CommThread::ProbeLink()
{
    SendProbe();
    const quint32 sent = GetTickCount32();
    if (!FLine->CharReady() && !FLine->WaitChar(ProbeAnswerWaitMs + FRS485Comm->AnswerDelayMs()))
        return false;
    const quint8 b = ReadProbeAnswer(sent);
    if (b != LinkAnswer)
        return false;
    FRS485Comm->NoteAnswer(TickElapsed(sent));
    return true;
}

void TRS485CommThread::RequestDeviceType()
{
    if (FDevTypeUnacked)
        Tally(&TBusHealth::Repeats);
    Send(DevTypeRequestFrame);
    const int delay = FRS485Comm->AnswerDelayMs();
    const bool acked = ReadAcknowledge(DevTypeAckWaitMs + delay);
    FDevTypeUnacked = !acked;
    if (acked) {
        FLateReplyCode = 0;
        FWantDataReturnType = wdrDevType;
        FWantDataReturnCode = 0x37;
        FReadReturnCmdStartTime = GetTickCount32();
        FCmdExecuteTimeOut = DevTypeReplyWaitMs + quint32(delay);
        FIsNewDeviceLink = false;
    }
    FLastLinkCheckTick = GetTickCount32();
}

void TRS485CommThread::HandleDeviceTypeReply(const QByteArray &frame)
{
    std::unique_ptr<TBaseDeviceCmd> obj = ParseReplyFrame(frame);
    auto *reply = dynamic_cast<TDeviceCmd_37_R *>(obj.get());
    if (!reply)
        return;
    obj.release();
    std::unique_ptr<TDeviceCmd_37_R> owned(reply);
    std::lock_guard<std::mutex> g(FShareLock);
    FDeviceType = owned->Modal();
    if (!FNewDeviceReceiver || !FNewDeviceHandler)
        return;
    // Held by a shared pointer so that a call Qt drops (receiver gone)
    // still releases the reply.
    auto held = std::make_shared<std::unique_ptr<TDeviceCmd_37_R>>(std::move(owned));
    QMetaObject::invokeMethod(
        FNewDeviceReceiver.data(),
        [handler = FNewDeviceHandler, held]() { handler(std::move(*held)); },
        Qt::QueuedConnection);
}

void TRS485CommThread::QueueTraceItem(const QByteArray &frame)
{
    if (!FTracing)
        return;
    std::unique_ptr<TBaseDeviceCmd> obj = ParseReplyFrame(frame);
    auto *item = dynamic_cast<TDeviceCmd_91_R *>(obj.get());
    if (!item)
        return;
    obj.release();
    std::lock_guard<std::mutex> g(TraceLock);
    g_traceItems.emplace_back(item);
}

bool TRS485CommThread::CommandPlaced()
{
    std::lock_guard<std::mutex> g(CacheLock);
    return CommandCache.CacheState == ccsPlaced;
}

bool TRS485CommThread::CommandPending()
{
    if (FWantDataReturnType != wdrNone)
        return false;
    std::lock_guard<std::mutex> g(CacheLock);
    if (CommandCache.CacheState != ccsPlaced || CommandCache.TryCount >= MaxCommandTries)
        return false;
    if (CommandCache.TryCount > 0 && TickElapsed(CommandCache.SendTick) < quint32(RetrySpacingMs))
        return false;
    return true;
}

void TRS485CommThread::SendPlacedCommand()
{
    if (!ProbeLink())
        return;
    const int delay = FRS485Comm->AnswerDelayMs();
    QByteArray frame;
    bool repeat = false;
    {
        std::lock_guard<std::mutex> g(CacheLock);
        if (CommandCache.CacheState != ccsPlaced)
            return;  // given up in the meantime
        frame = CommandCache.CommandStr;
        FCmdExecuteTimeOut = (CommandCache.CommandTimeout > 0 ? quint32(CommandCache.CommandTimeout)
                                                              : quint32(DefaultReplyWaitMs))
            + quint32(delay);
        CommandCache.CacheState = ccsSending;
        ++CommandCache.TryCount;
        CommandCache.AnswerDelayMs = delay;
        FSendingSeq = CommandCache.Seq;
        repeat = CommandCache.TryCount > 1;
    }
    if (repeat)
        Tally(&TBusHealth::Repeats);
    const bool wantReturn = [&] {
        std::lock_guard<std::mutex> g(CacheLock);
        return CommandCache.WantReturn;
    }();
    FLastCommandCode = FrameCode(frame);
    Send(frame);
    const bool acked = ReadAcknowledge(AckFirstWaitMs + delay);
    if (!acked) {
        std::lock_guard<std::mutex> g(CacheLock);
        if (CommandCache.Seq == FSendingSeq && CommandCache.CacheState == ccsSending) {
            CommandCache.CacheState = ccsPlaced;
            CommandCache.SendTick = GetTickCount32();
        }
    } else if (wantReturn) {
        FLateReplyCode = 0;
        FWantDataReturnType = wdrCommand;
        FWantDataReturnCode = FrameCode(frame);
        FReadReturnCmdStartTime = GetTickCount32();
    } else {
        std::lock_guard<std::mutex> g(CacheLock);
        if (CommandCache.Seq == FSendingSeq && CommandCache.CacheState == ccsSending) {
            CommandCache.CacheState = ccsReturn;
            CacheChanged.notify_all();
        }
    }
    FLastLinkCheckTick = GetTickCount32();
}

bool TRS485CommThread::ReadAcknowledge(int firstWait)
{
    const quint32 start = GetTickCount32();
    TReadFrameResult rf = ReadFrame(*FLine, firstWait, ReceiveWindowMs);
    TallyRead(rf);
    // Behind a slow link a late probe answer may come first; it is noise,
    // and the acknowledgement is still waited for until firstWait is over.
    while (rf.Raw.isEmpty() && FRS485Comm->AnswerDelayMs() > 0 && FRS485Comm->Opened()
           && TickElapsed(start) < quint32(firstWait)) {
        rf = ReadFrame(*FLine, int(quint32(firstWait) - TickElapsed(start)), ReceiveWindowMs);
        TallyRead(rf);
    }
    if (rf.Raw.isEmpty())
        return false;
    WriteLogLine(rf.Raw);
    if (!CheckFrame(rf.Frame))
        return false;
    if (!OurCode(FrameCode(rf.Frame)))
        ++FUnaskedFrames;
    const QByteArray data = FrameData(rf.Frame);
    return FrameCode(rf.Frame) == DeviceAckCode && !data.isEmpty() && data.at(0) == '0';
}

void TRS485CommThread::StoreCommandReply(const QByteArray &frame)
{
    std::lock_guard<std::mutex> g(CacheLock);
    if (CommandCache.Seq != FSendingSeq || CommandCache.CacheState != ccsSending)
        return;  // the caller has given up on this command already
    CommandCache.CacheState = ccsReturn;
    CommandCache.ResultStr = frame;
    CacheChanged.notify_all();
}

void TRS485CommThread::CheckTimeouts()
{
    switch (FWantDataReturnType) {
    case wdrCommand: {
        // The reply to every acknowledged send is awaited, the third included:
        // its acknowledgement proves that the station took the command.
        if (TickElapsed(FReadReturnCmdStartTime) < FCmdExecuteTimeOut)
            return;
        std::lock_guard<std::mutex> g(CacheLock);
        if (CommandCache.Seq == FSendingSeq && CommandCache.CacheState != ccsNone) {
            CommandCache.CacheState = ccsTimeOut;
            CommandCache.ResultStr.clear();
            CacheChanged.notify_all();
        }
        FWantDataReturnType = wdrNone;
        FLateReplyCode = FWantDataReturnCode;
        return;
    }
    case wdrDevType:
        if (TickElapsed(FReadReturnCmdStartTime) >= FCmdExecuteTimeOut) {
            FWantDataReturnType = wdrNone;
            FLateReplyCode = FWantDataReturnCode;
            // The station took the request but its model never came (lost or
            // damaged on the way): ask again while it stays linked, or it
            // would stay linked without a model, which no window shows.
            std::lock_guard<std::mutex> g(FShareLock);
            if (FDeviceLinked && FDeviceType.isEmpty())
                FIsNewDeviceLink = true;
        }
        return;
    case wdrNone: {
        std::lock_guard<std::mutex> g(CacheLock);
        if (CommandCache.CacheState != ccsPlaced)
            return;
        // Behind a slow link every try takes two answers longer (the probe's
        // and the acknowledgement's).
        const qint64 budget = qint64(CommandCache.CommandTimeout)
            + qint64(MaxCommandTries) * 2 * FRS485Comm->AnswerDelayMs();
        const bool overdue = CommandCache.CommandTimeout < 0 || qint64(TickElapsed(CommandCache.PlaceTick)) > budget;
        if (CommandCache.TryCount >= MaxCommandTries || overdue) {
            CommandCache.CacheState = ccsTimeOut;
            CommandCache.ResultStr.clear();
            CacheChanged.notify_all();
        }
        return;
    }
    }
}

}  // namespace kpl27
