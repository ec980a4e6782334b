// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated KPL27 door station: the device side of the bus. It answers
// the link probe with 0x0B, acknowledges every frame with 0xB0, answers every
// command from a device state that keeps what it is sent, doubles STX and
// ETX data bytes in its own frames, sends 0x91 trace frames while tracing,
// and can misbehave on purpose (fault knobs). It serves a pseudo-terminal
// (kept at a stable symlink), any file descriptor, or, like a serial device
// server, a TCP port (raw, or Telnet with COM port control), on its own
// thread.

#include "SimLine.h"
#include "bus/NetSocket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kpl27 {

// What the station does wrong, per command code and per try of that code.
enum class TSimFault {
    None,
    DropAck,          // the frame is lost: no acknowledgement, nothing done
    CorruptChecksum,  // the reply (or, without one, the acknowledgement) has a wrong checksum
    Noise,            // noise bytes before the acknowledgement and the reply
    Late,             // acknowledgement and reply only after LateMs
    Refuse,           // an outcome reply carries SuccCode "0" and nothing is changed
    WrongCode,        // the reply carries another command code
    Vanish,           // the terminal closes and comes back after VanishMs
    Mute,             // the station is dead: no probe answer, no acknowledgement
    Forget,           // acknowledged and answered as done, but the station keeps nothing
};

const char *FaultName(TSimFault f);
bool FaultFromName(const QString &name, TSimFault &out);

constexpr int CardSlots = 1000;
constexpr int MonitorCount = 32;

struct TSimMonitor {
    bool Online = false;
    int StandbyRaw = 0;  // 10-bit readings, as the monitor reports them
    int WorkRaw = 0;
};

// Everything the station keeps. Texts are the 8-bit bytes as sent.
struct TSimDeviceState {
    // Parameters, as 0x30 sets them and 0x31 reports them.
    int MonTime = 30, CameraSwitchTime = 30, WaitTime = 30, TalkTime = 90, UnlockTime = 5;
    int MonSpeak = 1, MonUnLock = 1, UnlockRelay = 0, RingNum = 1;
    // Identity.
    QByteArray Model = "KPL27";             // padded with blanks to 10 bytes on the wire
    QByteArray HDVersion = "KPL27-MB-V1.2";  // 15 bytes on the wire
    QByteArray SoftVersion = "V2.05";       // 8 bytes on the wire
    QByteArray Serial = "1203456789";       // 10 digits
    int StandbyRaw = 700, WorkRaw = 600;
    // Tags, button map and name entries (index = address byte - 0x30, 0 is flat 32).
    QByteArray ProjectName, BlockName;
    QByteArray PanelString = "0000000000";
    QByteArray MapStr = QByteArray(34, char(0xFF));
    std::array<QByteArray, 32> NameEntries;
    std::array<bool, 32> HasNameEntry{};
    // Access control: 1000 slots of 6 raw bytes (card number, user code);
    // FF FF FF FF FF FF is an empty slot, FF FF FF FF FF FE a deleted one.
    bool HasAccess = true;
    std::vector<QByteArray> Slots = std::vector<QByteArray>(CardSlots, QByteArray(6, char(0xFF)));
    QByteArray MCardAdd = QByteArray("\x46\xA7\xA2\x45", 4);  // 16777215: none
    QByteArray MCardDel = QByteArray("\x46\xA7\xA2\x45", 4);
    std::deque<QByteArray> ReaderQueue;  // cards presented at the reader, oldest first
    // Monitors of flats 1..32 (index 0 is flat 1).
    std::array<TSimMonitor, MonitorCount> Monitors{};
    bool Tracing = false;
    int UpdateCount = 0;        // 0x38 received
    int NameDownloadsOpened = 0;  // 0x35 received
};

// Device-side encodings, written here from the wire tables.
QByteArray SimBcd(qint64 value, int bytes);  // decimal digits two to a byte, + 0x30
bool SimUnBcd(const QByteArray &bytes, qint64 &value);
QByteArray SimCardBytes(const QString &cardNo);  // 8 digits -> 4 bytes
QString SimCardText(const QByteArray &four);
QByteArray SimUserCodeBytes(int userCode);  // 32 -> 0, 0 -> 0x99, + 0x30 on each byte
int SimUserCodeValue(const QByteArray &two);
// A station frame: STX, code, length, data with STX/ETX data bytes doubled,
// the checksum (the frame's own, plus the value of every doubled copy), ETX.
QByteArray SimStationFrame(quint8 code, const QByteArray &data);

class TSimStation {
public:
    TSimStation();
    ~TSimStation();
    TSimStation(const TSimStation &) = delete;
    TSimStation &operator=(const TSimStation &) = delete;

    // Makes a pseudo-terminal, points linkPath at its slave (replacing an old
    // link) and serves it. False with ErrorText() when that fails.
    bool Start(const QString &linkPath);
    // Serves an already open descriptor (a serial device, a socketpair end).
    // Both need POSIX terminals and descriptors: on Windows they fail with
    // ErrorText() saying so, and Listen() serves.
    bool ServeFd(int fd);
    // Listens on tcp://HOST:PORT (the bus as a raw byte stream) or
    // rfc2217://HOST:PORT (Telnet: the COM port settings a client sends are
    // answered, 0xFF is doubled both ways); PORT 0 takes a free port. One
    // client at a time; when it leaves, the next is accepted.
    bool Listen(const QString &address);
    // The port listened on (0 when not listening), and the address with it.
    int ListenPort() const { return FListenPort; }
    QString ListenAddress() const;
    // Clients accepted so far, and whether one is connected now.
    int ClientsAccepted() const { return FClientsAccepted.load(); }
    // The line settings the last Telnet client asked for (SET-BAUDRATE,
    // SET-DATASIZE, SET-PARITY, SET-STOPSIZE), 0 where none came.
    struct TLineSettings {
        quint32 Baud = 0;
        int DataSize = 0, Parity = 0, StopSize = 0;
    };
    TLineSettings LineSettings() const;
    void Stop();

    QString SlavePath() const;
    QString LinkPath() const { return FLinkPath; }
    QString ErrorText() const;

    // Device state, read and changed under the station's lock.
    TSimDeviceState State() const;
    void EditState(const std::function<void(TSimDeviceState &)> &edit);
    void AddCard(const QString &cardNo, int userCode);
    // The stored cards in slot order, as "cardNo/userCode" ("12345678/05").
    QStringList Cards() const;
    void PresentCard(const QString &cardNo);

    // Fault knobs: fault applies to frames with code (-1: any code) from
    // their firstTry-th arrival to their lastTry-th (counted from 1 since
    // the knob was set).
    void SetFault(TSimFault fault, int code = -1, int firstTry = 1, int lastTry = INT_MAX);
    void ClearFaults();
    void SetLateMs(int ms) { FLateMs = ms; }
    void SetVanishMs(int ms) { FVanishMs = ms; }
    // Bytes in and out take the wire time of baud (10 bits a byte); 0 = off.
    void SetPace(int baud) { FPaceBaud = baud; }
    void SetTraceIntervalMs(int ms) { FTraceIntervalMs = ms; }
    // Every burst the station sends (probe answer, acknowledgement, reply)
    // is held back this long, as a device server or a USB adapter does.
    void SetLatencyMs(int ms) { FLatencyMs = ms; }

    // What is wrong with the line (SimLine.h): echo, garbled or noisy
    // answers, another sender, silence. Any time, from any thread.
    void SetLineFaults(const TSimLineFaults &faults) { FWire.SetFaults(faults); }
    TSimLineFaults LineFaults() const { return FWire.Faults(); }
    // Bytes the PC sent that collided with the other device's frames.
    int Collisions() const { return FWire.Collisions(); }

    // Closes the terminal now; it comes back after ms (never when ms < 0).
    void Vanish(int ms);
    bool Vanished() const { return FVanished.load(); }
    // Sends a frame of its own, unasked.
    void SendUnsolicited(quint8 code, const QByteArray &data);
    // Sends bytes as they stand: a damaged frame, noise.
    void SendBytes(const QByteArray &bytes);
    // n trace frames at once (while tracing or not).
    void SendTraceBurst(int n);

    // Sees every byte string on the line, on the station's thread: what the
    // station sends (fromStation) burst by burst, and what arrives, probe
    // by probe and frame by frame. For captures.
    using TWireObserver = std::function<void(bool fromStation, const QByteArray &bytes)>;
    void SetWireObserver(TWireObserver observer);

    // How many frames with this code arrived (valid ones, faults included).
    int FramesReceived(quint8 code) const;
    int ProbesReceived() const { return FProbes.load(); }

private:
    struct TOut {
        quint32 Due;
        QByteArray Bytes;
    };
    struct TRule {
        TSimFault Fault;
        int Code, FirstTry, LastTry;
    };

    // The line's platform side (SimStation_Posix.cpp, SimStation_Win32.cpp):
    // the terminal or the client's connection in FMaster.
    bool OpenPty();
    void ClosePty();  // the terminal, or the client's connection
    enum class TLineWait { Quiet, Readable, HungUp };
    TLineWait WaitLine(int timeoutMs);
    // > 0 bytes read, 0 the other end is gone, < 0 nothing there yet.
    std::int64_t ReadLine(char *buffer, std::int64_t size);
    // > 0 bytes taken, 0 no room for now, < 0 the other end is gone.
    std::int64_t WriteLine(const char *data, std::int64_t size);
    bool WaitLineWritable(int ms);
    // Wake-ups on time for the wire pacing, on the station's thread.
    static void SharpenTimers();

    void Run();
    void HandleByte(quint8 b);
    void HandleFrame(quint8 code, const QByteArray &data);
    // Executes one command on the state under the lock (the handler table,
    // SimCommands.cpp); returns whether a reply goes back and its data.
    bool Execute(quint8 code, const QByteArray &data, bool refuse, QByteArray &reply);
    void Queue(const QByteArray &bytes, int delayMs = 0);
    void FlushDue();
    // What the station sends, through the line's faults, paced when asked.
    void WritePaced(const QByteArray &bytes);
    // Bytes as they stand (Telnet-escaped on rfc2217://), not paced.
    void WriteRaw(const QByteArray &bytes);
    // Bytes read from the PC (n as read, before Telnet): paced, echoed,
    // mixed with the other device's; returns what the station receives.
    QByteArray TakeIn(const QByteArray &in, int n);
    // One byte's wire time at the paced rate (9615 baud when not paced).
    double ByteUs() const;
    void SendTrace();
    TSimFault FaultFor(quint8 code);
    bool AcceptClient(int timeoutMs);
    void DropClient();
    // Telnet server side: data bytes of in, answering negotiation.
    QByteArray TelnetIn(const char *in, std::int64_t n);
    void TelnetAnswer(quint8 verb, quint8 option);

    void Observe(bool fromStation, const QByteArray &bytes);
    TWireObserver FWireObserver;  // set before Start
    TSimLine FWire;  // the line's faults
    mutable std::mutex FLock;  // state, knobs, output queue
    TSimDeviceState FState;
    std::vector<TRule> FRules;
    std::map<int, int> FTries;     // per code, since the knobs were set
    std::map<int, int> FReceived;  // per code, since start
    std::deque<TOut> FOut;
    int FPendingTraces = 0;

    std::atomic<int> FLateMs{350};
    std::atomic<int> FVanishMs{1000};
    std::atomic<int> FPaceBaud{0};
    std::atomic<int> FTraceIntervalMs{1000};
    std::atomic<int> FLatencyMs{0};
    std::atomic<int> FProbes{0};
    std::atomic<bool> FVanished{false};
    std::atomic<bool> FStop{false};
    std::atomic<int> FVanishRequest{INT_MIN};  // ms to come back, set by Vanish()
    quint32 FComeBackTick = 0;
    bool FComeBack = false;

    QString FLinkPath;
    QString FSlavePath;
    QString FError;
    net::TSocket FMaster = net::NoSocket;  // the terminal's master side, or the client
    int FKeepSlave = -1;  // keeps the terminal alive while no program has it open
    bool FOwnsFd = true;

    // Listening as a device server.
    net::TSocket FListenFd = net::NoSocket;
    int FListenPort = 0;
    QString FListenHost;
    bool FTelnet = false;
    std::atomic<int> FClientsAccepted{0};
    int FTnState = 0;
    quint8 FTnVerb = 0;
    QByteArray FTnSb;
    std::array<bool, 256> FTnSaidWill{}, FTnSaidDo{}, FTnRefused{};
    TLineSettings FLine;  // under FLock

    // Receiver state.
    QByteArray FFrame;
    quint32 FFrameStart = 0;
    quint32 FLastRx = 0;
    quint32 FLastTrace = 0;
    quint32 FTraceCounter = 0;
    double FLineFreeUs = 0;  // pacing: when the line is free again (steady clock, us)

    std::thread FThread;
};

}  // namespace kpl27
