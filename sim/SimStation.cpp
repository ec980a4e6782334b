// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimStation.h"

#include "SimCommands.h"

#include "bus/BusFrame.h"  // the millisecond tick only

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kpl27 {

namespace {

constexpr quint8 kSTX = 0x02, kETX = 0x03;
constexpr int FrameStallMs = 500;   // an unfinished frame is forgotten after this
constexpr int TraceQuietMs = 30;    // a trace frame waits for this much silence
constexpr int DefaultBaud = 9615;   // the line's rate when bytes are not paced
// Prepended to both the ack and the answer under the Noise fault.
const QByteArray NoiseBytes("\x55\xAA\x00\xFF\x7E", 5);

// Microseconds of steady_clock, the clock that every TSimLine time is given in.
double NowUs()
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Returns at once when t has already passed. A late wake-up is absorbed by callers that compute
// each due time from a fixed start.
void SleepUntilUs(double t)
{
    const double d = t - NowUs();
    if (d > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(qint64(d)));
}

}  // namespace

const char *FaultName(TSimFault f)
{
    // FaultFromName finds names through this switch. A new enum value needs a name here and an
    // entry in FaultFromName's list.
    switch (f) {
    case TSimFault::None: return "none";
    case TSimFault::DropAck: return "drop-ack";
    case TSimFault::CorruptChecksum: return "corrupt-checksum";
    case TSimFault::Noise: return "noise";
    case TSimFault::Late: return "late";
    case TSimFault::Refuse: return "refuse";
    case TSimFault::WrongCode: return "wrong-code";
    case TSimFault::Vanish: return "vanish";
    case TSimFault::Mute: return "mute";
    case TSimFault::Forget: return "forget";
    }
    return "?";
}

bool FaultFromName(const QString &name, TSimFault &out)
{
    // An unknown name returns false and leaves out untouched.
    for (TSimFault f : {TSimFault::None, TSimFault::DropAck, TSimFault::CorruptChecksum, TSimFault::Noise,
                        TSimFault::Late, TSimFault::Refuse, TSimFault::WrongCode, TSimFault::Vanish,
                        TSimFault::Mute, TSimFault::Forget}) {
        if (name == QLatin1String(FaultName(f))) {
            out = f;
            return true;
        }
    }
    return false;
}

QByteArray SimBcd(qint64 value, int bytes)
{
    // Each pair of decimal digits becomes one byte: 0x30 plus the pair read as hex nibbles.
    // SimBcd(25, 1) gives 0x55, and SimBcd(1, 2) gives 0x30 0x31. value is expected to be
    // non-negative and to fit in 2·bytes digits.
    QByteArray digits = QByteArray::number(value).rightJustified(2 * bytes, '0');
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char(0x30 + (digits[2 * i] - '0') * 16 + (digits[2 * i + 1] - '0')));
    return out;
}

bool SimUnBcd(const QByteArray &bytes, qint64 &value)
{
    value = 0;
    if (bytes.isEmpty())
        return false;
    for (char c : bytes) {
        // After 0x30 is subtracted, each nibble must be 0–9, otherwise the call fails; empty input
        // fails too. 0x55 gives 25, and 0x30 0x31 gives 1.
        const quint8 v = quint8(quint8(c) - 0x30);
        if ((v >> 4) > 9 || (v & 0x0F) > 9)
            return false;
        value = value * 100 + (v >> 4) * 10 + (v & 0x0F);
    }
    return true;
}

// The card number becomes 8 BCD digits in 4 bytes.
QByteArray SimCardBytes(const QString &cardNo) { return SimBcd(cardNo.toLongLong(), 4); }

QString SimCardText(const QByteArray &four)
{
    QString s;
    // Each byte minus 0x30 is printed as two hex digits, which for a BCD byte are its two decimal
    // digits back: 0x42 gives "12".
    for (char c : four)
        s += QStringLiteral("%1").arg(quint8(quint8(c) - 0x30), 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

QByteArray SimUserCodeBytes(int userCode)
{
    // 32 is sent as 0 and 0 is sent as 0x99; other codes pass unchanged. The value is split into a
    // high and a low byte, each plus 0x30, so 5 gives 0x30 0x35. SimUserCodeValue maps the same
    // way back.
    const int v = userCode == 32 ? 0 : userCode == 0 ? 0x99 : userCode;
    return QByteArray(1, char((v >> 8) + 0x30)) + QByteArray(1, char((v & 0xFF) + 0x30));
}

int SimUserCodeValue(const QByteArray &two)
{
    const int v = quint8(quint8(two.at(0)) - 0x30) * 256 + quint8(quint8(two.at(1)) - 0x30);
    return v == 0 ? 32 : v == 0x99 ? 0 : v;
}

QByteArray SimStationFrame(quint8 code, const QByteArray &data)
{
    QByteArray f;
    f.append(char(kSTX));
    f.append(char(code));
    // Header: STX, code and the data length as two BCD bytes. The sum starts over these header
    // bytes.
    f.append(SimBcd(data.size(), 2));
    unsigned sum = 0;
    for (char c : f)
        sum += quint8(c);
    unsigned extra = 0;
    for (char c : data) {
        f.append(c);
        sum += quint8(c);
        if (quint8(c) == kSTX || quint8(c) == kETX) {
            f.append(c);  // the station doubles STX and ETX inside its frames
            extra += quint8(c);
        }
    }
    // The frame's own checksum (with its 0x30 floor), plus the doubled
    // copies, which the receiver takes back out.
    quint8 cs = quint8(sum);
    // Example: code 0xB0 with data "0" sums 0x02+0xB0+0x30+0x31+0x30 = 0x143. Its low byte 0x43 is
    // at least 0x30, so it stays 0x43.
    if (cs < 0x30)
        cs += 0x30;
    f.append(char(quint8(cs + extra)));
    f.append(char(kETX));
    return f;
}

TSimStation::TSimStation() = default;

TSimStation::~TSimStation() { Stop(); }

bool TSimStation::Start(const QString &linkPath)
{
    // Stop first joins any running thread and closes the old line, so Start can be called again.
    Stop();
    FLinkPath = linkPath;
    FOwnsFd = true;
    if (!OpenPty())
        return false;
    FStop = false;
    // FLastTrace starts now, so the first timed trace waits a full interval.
    FLastTrace = GetTickCount32();
    FThread = std::thread([this] { Run(); });
    return true;
}

void TSimStation::Stop()
{
    // FStop is set before the join; Run checks it at the top of each pass.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    ClosePty();
    net::CloseSocket(FListenFd);
    FListenFd = net::NoSocket;
    FListenPort = 0;
    FTelnet = false;
}

namespace {

// Telnet bytes the device-server side needs (RFC 854, 856, 858, 2217).
constexpr quint8 TnIAC = 0xFF, TnDONT = 0xFE, TnDO = 0xFD, TnWONT = 0xFC, TnWILL = 0xFB, TnSB = 0xFA,
                 TnSE = 0xF0;
constexpr quint8 TnBinary = 0, TnSGA = 3, TnComPort = 44;

QByteArray DoubledFF(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        out.append(c);
        if (quint8(c) == TnIAC)
            out.append(c);
    }
    return out;
}

}  // namespace

bool TSimStation::Listen(const QString &address)
{
    Stop();
    const QString t = address.trimmed();
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("tcp") && scheme != QLatin1String("rfc2217"))
        || url.host().isEmpty() || url.port() < 0) {
        FError = QStringLiteral("%1: tcp://HOST:PORT or rfc2217://HOST:PORT expected").arg(t);
        return false;
    }
    std::vector<QByteArray> addrs;
    const QByteArray host = url.host().toUtf8();
    const QByteArray port = QByteArray::number(url.port());
    if (net::ResolveStream(host, port, false, addrs) != 0 || addrs.empty()) {
        FError = QStringLiteral("%1: host unknown").arg(t);
        return false;
    }
    // Only the first resolved address is listened on.
    const net::TSocket fd = net::ListenStream(addrs.front(), 4);
    if (fd == net::NoSocket) {
        FError = QStringLiteral("%1: %2").arg(t, net::ErrorWords(errno));
        return false;
    }
    // The port is read back from the socket, not taken from the URL.
    FListenPort = net::LocalPort(fd);
    FListenHost = url.host();
    FListenFd = fd;
    FTelnet = scheme == QLatin1String("rfc2217");
    FLinkPath.clear();
    FOwnsFd = true;
    // No client yet; Run accepts one before it reads anything.
    FMaster = -1;
    FStop = false;
    FLastTrace = GetTickCount32();
    FThread = std::thread([this] { Run(); });
    return true;
}

QString TSimStation::ListenAddress() const
{
    if (FListenFd < 0)
        return {};
    const QString host = FListenHost.contains(QLatin1Char(':')) ? QLatin1Char('[') + FListenHost + QLatin1Char(']')
                                                                 : FListenHost;
    return QStringLiteral("%1://%2:%3").arg(FTelnet ? QStringLiteral("rfc2217") : QStringLiteral("tcp"), host)
        .arg(FListenPort);
}

TSimStation::TLineSettings TSimStation::LineSettings() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLine;
}

bool TSimStation::AcceptClient(int timeoutMs)
{
    const net::TSocket c = net::AcceptStream(FListenFd, timeoutMs);
    if (c == net::NoSocket)
        return false;
    {
        // FOut and FLine are reset under the lock because other threads read them through Queue
        // and LineSettings.
        std::lock_guard<std::mutex> g(FLock);
        FMaster = c;
        FOut.clear();
        FLine = TLineSettings{};
    }
    FFrame.clear();
    FTnState = 0;
    FTnSb.clear();
    FTnSaidWill.fill(false);
    FTnSaidDo.fill(false);
    FTnRefused.fill(false);
    ++FClientsAccepted;
    return true;
}

void TSimStation::DropClient() { ClosePty(); }

void TSimStation::TelnetAnswer(quint8 verb, quint8 option)
{
    QByteArray out;
    auto say = [&](quint8 v) {
        out.append(char(TnIAC));
        out.append(char(v));
        out.append(char(option));
    };
    const bool offered = option == TnBinary || option == TnSGA;
    if (verb == TnWILL) {  // the client will use an option: COM port control, binary, no go-ahead
        // Each option gets DO at most once per client, tracked in FTnSaidDo, so a client that
        // repeats WILL does not start a loop of answers.
        if (offered || option == TnComPort) {
            if (!FTnSaidDo[option]) {
                FTnSaidDo[option] = true;
                say(TnDO);
            }
        } else if (!FTnRefused[option]) {
            // Each refused option is likewise answered only once per client.
            FTnRefused[option] = true;
            say(TnDONT);
        }
    } else if (verb == TnDO) {
        // COM-PORT is accepted only as the client's option; a DO for it is refused with WONT. WONT
        // and DONT verbs get no answer at all.
        if (offered) {
            if (!FTnSaidWill[option]) {
                FTnSaidWill[option] = true;
                say(TnWILL);
            }
        } else if (!FTnRefused[option]) {
            FTnRefused[option] = true;
            say(TnWONT);
        }
    }
    // Written straight with WriteLine: no 0xFF doubling, no pacing, no wire observer and no line
    // faults.
    if (!out.isEmpty())
        WriteLine(out.constData(), out.size());
}

QByteArray TSimStation::TelnetIn(const char *in, std::int64_t n)
{
    // The state lives in FTnState between reads, so a command split across two reads is still
    // parsed.
    enum { Data, Iac, Option, Sb, SbIac };
    QByteArray data;
    for (std::int64_t i = 0; i < n; ++i) {
        const quint8 b = quint8(in[i]);
        switch (FTnState) {
        case Data:
            if (b == TnIAC)
                FTnState = Iac;
            else
                data.append(char(b));
            break;
        case Iac:
            // IAC IAC is a literal 0xFF data byte.
            if (b == TnIAC) {
                data.append(char(b));
                FTnState = Data;
            } else if (b == TnWILL || b == TnWONT || b == TnDO || b == TnDONT) {
                FTnVerb = b;
                FTnState = Option;
            } else if (b == TnSB) {
                FTnSb.clear();
                FTnState = Sb;
            } else {
                // Other two-byte commands after IAC are dropped.
                FTnState = Data;
            }
            break;
        case Option:
            TelnetAnswer(FTnVerb, b);
            FTnState = Data;
            break;
        case Sb:
            if (b == TnIAC)
                FTnState = SbIac;
            else
                FTnSb.append(char(b));
            break;
        case SbIac:
            // Inside a subnegotiation, IAC followed by anything but SE keeps that byte, so IAC IAC
            // adds one 0xFF.
            if (b != TnSE) {
                FTnSb.append(char(b));
                FTnState = Sb;
                break;
            }
            FTnState = Data;
            // COM-PORT-OPTION: note the setting and answer it with command + 100.
            if (FTnSb.size() >= 2 && quint8(FTnSb.at(0)) == TnComPort && quint8(FTnSb.at(1)) >= 1
                && quint8(FTnSb.at(1)) <= 12) {
                const quint8 cmd = quint8(FTnSb.at(1));
                const QByteArray value = FTnSb.mid(2);
                {
                    std::lock_guard<std::mutex> g(FLock);
                    // Set-baud (1) takes four big-endian bytes, so 00 00 25 8F gives 9615.
                    // Commands 2–4 take one byte each. Commands 5–12 are answered but not stored.
                    if (cmd == 1 && value.size() == 4)
                        FLine.Baud = quint32(quint8(value[0])) << 24 | quint32(quint8(value[1])) << 16
                            | quint32(quint8(value[2])) << 8 | quint32(quint8(value[3]));
                    else if (cmd == 2 && value.size() == 1)
                        FLine.DataSize = quint8(value[0]);
                    else if (cmd == 3 && value.size() == 1)
                        FLine.Parity = quint8(value[0]);
                    else if (cmd == 4 && value.size() == 1)
                        FLine.StopSize = quint8(value[0]);
                }
                QByteArray answer;
                answer.append(char(TnIAC));
                answer.append(char(TnSB));
                answer.append(char(TnComPort));
                answer.append(char(cmd + 100));
                // The value is echoed back with 0xFF doubled.
                answer.append(DoubledFF(value));
                answer.append(char(TnIAC));
                answer.append(char(TnSE));
                WriteLine(answer.constData(), answer.size());
            }
            break;
        }
    }
    return data;
}

QString TSimStation::SlavePath() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FSlavePath;
}

QString TSimStation::ErrorText() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FError;
}

TSimDeviceState TSimStation::State() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FState;
}

void TSimStation::EditState(const std::function<void(TSimDeviceState &)> &edit)
{
    // edit runs with FLock held, so it must not call any method of this station that takes the
    // lock.
    std::lock_guard<std::mutex> g(FLock);
    edit(FState);
}

void TSimStation::AddCard(const QString &cardNo, int userCode)
{
    std::lock_guard<std::mutex> g(FLock);
    // With no free slot the card is silently left out.
    for (QByteArray &s : FState.Slots) {
        if (SimSlotFree(s)) {
            s = SimCardBytes(cardNo) + SimUserCodeBytes(userCode);
            return;
        }
    }
}

QStringList TSimStation::Cards() const
{
    std::lock_guard<std::mutex> g(FLock);
    QStringList out;
    for (const QByteArray &s : FState.Slots) {
        // Each card reads as its digits, a slash and a two-digit user code, such as "00001234/05".
        if (!SimSlotFree(s))
            out << SimCardText(s.left(4)) + QLatin1Char('/')
                    + QStringLiteral("%1").arg(SimUserCodeValue(s.mid(4, 2)), 2, 10, QLatin1Char('0'));
    }
    return out;
}

void TSimStation::PresentCard(const QString &cardNo)
{
    std::lock_guard<std::mutex> g(FLock);
    // ReadReader answers the front of this queue, and ResetReader drops it.
    FState.ReaderQueue.push_back(SimCardBytes(cardNo));
}

void TSimStation::SetFault(TSimFault fault, int code, int firstTry, int lastTry)
{
    std::lock_guard<std::mutex> g(FLock);
    // Rules are checked in the order they were added. Tries are reset, so try numbers count from
    // this call.
    FRules.push_back({fault, code, firstTry, lastTry});
    FTries.clear();
}

void TSimStation::ClearFaults()
{
    std::lock_guard<std::mutex> g(FLock);
    FRules.clear();
    FTries.clear();
}

// Run takes the request on its next pass. A negative ms keeps the station away for good.
void TSimStation::Vanish(int ms) { FVanishRequest = ms; }

void TSimStation::SendUnsolicited(quint8 code, const QByteArray &data)
{
    Queue(SimStationFrame(code, data));
}

void TSimStation::SendBytes(const QByteArray &bytes)
{
    Queue(bytes);
}

void TSimStation::SendTraceBurst(int n)
{
    std::lock_guard<std::mutex> g(FLock);
    FPendingTraces += n;
}

int TSimStation::FramesReceived(quint8 code) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FReceived.find(code);
    return it == FReceived.end() ? 0 : it->second;
}

TSimFault TSimStation::FaultFor(quint8 code)
{
    std::lock_guard<std::mutex> g(FLock);
    // n counts frames of this code since the last SetFault or ClearFaults; FReceived counts them
    // since start. The first rule with a matching code (−1 matches any) and n within its tries
    // wins. A rule (DropAck, 0x31, 1, 2) leaves the first two 0x31 frames unacknowledged, and the
    // third is answered.
    const int n = ++FTries[code];
    ++FReceived[code];
    for (const TRule &r : FRules) {
        if ((r.Code < 0 || r.Code == code) && n >= r.FirstTry && n <= r.LastTry)
            return r.Fault;
    }
    return TSimFault::None;
}

void TSimStation::Queue(const QByteArray &bytes, int delayMs)
{
    std::lock_guard<std::mutex> g(FLock);
    // The due tick includes the latency. FlushDue sends strictly in queue order, so an item waits
    // behind an earlier one even when its own time comes sooner.
    FOut.push_back({GetTickCount32() + quint32(delayMs + FLatencyMs.load()), bytes});
}

void TSimStation::SetWireObserver(TWireObserver observer) { FWireObserver = std::move(observer); }

void TSimStation::Observe(bool fromStation, const QByteArray &bytes)
{
    // Called on the station's thread.
    if (FWireObserver && !bytes.isEmpty())
        FWireObserver(fromStation, bytes);
}

double TSimStation::ByteUs() const
{
    const int baud = FPaceBaud;
    // Ten bits per byte, so 9615 baud gives about 1040 µs.
    return 10.0 * 1e6 / (baud > 0 ? baud : DefaultBaud);
}

void TSimStation::WriteRaw(const QByteArray &data)
{
    // In Telnet mode 0xFF is doubled, so the client's decoder gives back the original bytes.
    const QByteArray bytes = FTelnet ? DoubledFF(data) : data;
    if (FMaster < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const std::int64_t n = WriteLine(bytes.constData() + done, bytes.size() - done);
        // A write returning 0 waits up to 100 ms for the line to become writable before the rest
        // is given up.
        if (n < 0 || (n == 0 && !WaitLineWritable(100)))
            return;  // nobody reads: the bytes are lost on the line
        done += n;
    }
}

void TSimStation::WritePaced(const QByteArray &data)
{
    // The observer sees the bytes as the station sends them, before noise or garbling.
    Observe(true, data);
    const QByteArray onLine = FWire.ToPc(data);
    if (FPaceBaud <= 0) {
        WriteRaw(onLine);
        return;
    }
    if (FMaster < 0)
        return;
    // Doubling comes before pacing, so each doubled 0xFF costs a byte time of its own.
    const QByteArray bytes = FTelnet ? DoubledFF(onLine) : onLine;
    // Byte k of a burst is on the wire by start + (k + 1) byte times: each
    // byte is due at its own time from the start, so that a late wake-up
    // from one sleep does not push every later byte back.
    const double byteUs = ByteUs();
    // FLineFreeUs is shared with TakeIn, so station bytes never start before the PC's bytes or
    // their echoes have left the wire.
    double due = std::max(FLineFreeUs, NowUs());
    for (char c : bytes) {
        due += byteUs;
        FLineFreeUs = due;
        SleepUntilUs(due);
        if (WriteLine(&c, 1) < 0)
            return;
    }
}

QByteArray TSimStation::TakeIn(const QByteArray &in, int n)
{
    // The bytes the program wrote at once take their wire time to arrive
    // (when paced); an echoing adapter hands each back as it goes out.
    const bool paced = FPaceBaud > 0;
    const double byteUs = ByteUs();
    // n is the byte count read before Telnet decoding, so escape bytes take wire time too.
    const double start = paced ? std::max(FLineFreeUs, NowUs()) : NowUs();
    const TSimLine::TFromPc line = FWire.FromPc(in, start + byteUs, byteUs);
    if (!paced) {
        WriteRaw(line.Echo);
        return line.ToStation;
    }
    for (qsizetype k = 0; k < line.Echo.size(); ++k) {
        // Echo byte k goes back at the end of its own byte time.
        SleepUntilUs(start + double(k + 1) * byteUs);
        WriteRaw(line.Echo.mid(k, 1));
    }
    // Returns only when all n bytes have passed, so the station cannot answer before the PC's
    // frame would have finished. A 7-byte frame at 1040 µs a byte takes 7280 µs.
    FLineFreeUs = start + double(n) * byteUs;
    SleepUntilUs(FLineFreeUs);
    return line.ToStation;
}

void TSimStation::FlushDue()
{
    for (;;) {
        QByteArray bytes;
        {
            std::lock_guard<std::mutex> g(FLock);
            // The signed tick difference keeps the comparison right across tick wrap.
            if (FOut.empty() || qint32(GetTickCount32() - FOut.front().Due) < 0)
                return;
            // The bytes are copied and the lock is released before writing. A paced write sleeps,
            // and other threads can Queue meanwhile.
            bytes = FOut.front().Bytes;
            FOut.pop_front();
        }
        WritePaced(bytes);
    }
}

void TSimStation::SendTrace()
{
    // One observed bus transfer: status "0" (ok), source, destination, code, data.
    const quint32 n = FTraceCounter++;
    QByteArray data;
    data.append('0');
    data.append(char(0x30));
    data.append(char(0x11));
    data.append(char(0x01 + n % 32));
    data.append(char(0x33));
    data.append(char(0x41));
    data.append(char(n & 0xFF));  // 2 and 3 come by regularly and are doubled
    if (n % 8 == 7) {
        // Every eighth record observes a longer transfer, ending in 03 03,
        // whose frame goes out with the checksum 0x03 (or 0x02) right before
        // the ETX: the checksum counts the doubled copies. Only a receiver
        // that reads the frame by its length takes it for what it is.
        const quint8 target = (n / 8) % 2 ? kSTX : kETX;
        // Tries w from 0 to 255, skipping STX and ETX. If no w hits the target, the data stays the
        // shorter record.
        for (int w = 0; w < 256; ++w) {
            if (w == kSTX || w == kETX)
                continue;
            const QByteArray longer = data + char(w) + QByteArray(2, char(kETX));
            const QByteArray f = SimStationFrame(0x91, longer);
            if (quint8(f.at(f.size() - 2)) == target) {
                data = longer;
                break;
            }
        }
    }
    WritePaced(SimStationFrame(0x91, data));
    // FLastTrace is set after the write, so the interval counts from the end of the frame.
    FLastTrace = GetTickCount32();
}

void TSimStation::Run()
{
    SharpenTimers();
    while (!FStop) {
        // INT_MIN means no request, and exchange takes each request exactly once.
        const int vanishReq = FVanishRequest.exchange(INT_MIN);
        if (vanishReq != INT_MIN && !FVanished) {
            ClosePty();
            FVanished = true;
            // A negative time, or a line the station does not own, keeps it away.
            FComeBack = vanishReq >= 0 && FOwnsFd;
            FComeBackTick = GetTickCount32() + quint32(std::max(0, vanishReq));
        }
        if (FVanished) {
            // When coming back without a listener, the pty is reopened; a failed reopen leaves the
            // station gone for good.
            if (FComeBack && qint32(GetTickCount32() - FComeBackTick) >= 0) {
                if (FListenFd >= 0)
                    FVanished = false;  // the next client is accepted again
                else if (!OpenPty())
                    FComeBack = false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        if (FListenFd >= 0 && FMaster < 0) {
            AcceptClient(20);
            continue;
        }
        // Waits at most 20 ms, and less when queued output, a pending trace, the other device's
        // frame or a trace comes due sooner.
        int timeout = 20;
        {
            std::lock_guard<std::mutex> g(FLock);
            if (!FOut.empty())
                timeout = std::clamp(int(qint32(FOut.front().Due - GetTickCount32())), 0, timeout);
            if (FPendingTraces > 0)
                timeout = std::min(timeout, 5);
            // FWire's lock is taken inside FLock here. TSimLine never takes the station's lock, so
            // the two locks cannot deadlock.
            const int other = FWire.OtherMasterDueInMs(NowUs());
            if (other >= 0)
                timeout = std::min(timeout, other);
            // While tracing, wake when the next trace frame is due, so that
            // frames come at their interval rather than the next 20 ms step.
            if (FState.Tracing) {
                const qint64 due = qint64(std::max(1, FTraceIntervalMs.load())) - qint64(TickElapsed(FLastTrace));
                const qint64 quiet = qint64(TraceQuietMs) - qint64(TickElapsed(FLastRx));
                // At least 1 ms, so the loop does not spin.
                timeout = std::min<int>(timeout, int(std::max<qint64>({1, due, quiet})));
            }
        }
        const TLineWait w = WaitLine(timeout);
        if (w == TLineWait::Readable) {
            char buf[512];
            const std::int64_t n = ReadLine(buf, sizeof buf);
            if (n > 0) {
                // fromRawData does not copy buf. FromPc copies the bytes before buf is reused by
                // the next read.
                const QByteArray in = FTelnet ? TelnetIn(buf, n) : QByteArray::fromRawData(buf, int(n));
                const QByteArray received = TakeIn(in, int(n));
                FLastRx = GetTickCount32();
                for (char c : received)
                    HandleByte(quint8(c));
            } else if (FListenFd >= 0 && n == 0) {
                DropClient();  // the client has gone: wait for the next
                continue;
            }
        } else if (w == TLineWait::HungUp && FListenFd >= 0) {
            DropClient();
            continue;
        } else if (w == TLineWait::HungUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // nobody on the other side yet
        }
        // A partial frame older than 500 ms is dropped, so one lost byte cannot swallow the next
        // frame.
        if (!FFrame.isEmpty() && TickElapsed(FFrameStart) > quint32(FrameStallMs))
            FFrame.clear();
        FlushDue();
        // The other device's frame is written raw: no pacing, no observer, no noise.
        const QByteArray other = FWire.OtherMasterFrame(NowUs());
        if (!other.isEmpty())
            WriteRaw(other);  // whole, now that it has been on the wire
        bool trace = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            // A trace goes out only after 30 ms without received bytes, with nothing queued and no
            // frame half read, so it never cuts into an exchange. Pending bursts go before timed
            // traces.
            const bool quiet = TickElapsed(FLastRx) >= quint32(TraceQuietMs) && FOut.empty()
                && FFrame.isEmpty();
            if (quiet && FPendingTraces > 0) {
                --FPendingTraces;
                trace = true;
            } else if (quiet && FState.Tracing
                       && TickElapsed(FLastTrace) >= quint32(std::max(1, FTraceIntervalMs.load()))) {
                trace = true;
            }
        }
        if (trace)
            SendTrace();
    }
}

void TSimStation::HandleByte(quint8 b)
{
    if (FFrame.isEmpty()) {
        // 0x0A between frames is a probe, answered with 0x0B. Any Mute rule, whatever its code or
        // tries, silences the answer.
        if (b == 0x0A) {
            Observe(false, QByteArray(1, char(b)));
            FProbes++;
            bool mute = false;
            {
                std::lock_guard<std::mutex> g(FLock);
                for (const TRule &r : FRules)
                    mute = mute || r.Fault == TSimFault::Mute;
            }
            if (!mute)
                Queue(QByteArray(1, char(0x0B)));
        } else if (b == kSTX) {
            FFrame.append(char(b));
            FFrameStart = GetTickCount32();
        }
        return;  // anything else between frames is line noise
    }
    FFrame.append(char(b));
    if (FFrame.size() < 4)
        return;
    qint64 n = 0;
    // Bytes 2–3 give the data length in BCD. A non-BCD length, or one over 250, drops the frame,
    // and the bytes after it are then read as between-frame bytes.
    if (!SimUnBcd(FFrame.mid(2, 2), n) || n > 250) {
        FFrame.clear();
        return;
    }
    // A frame is STX, code, two length bytes, n data bytes, checksum and ETX, so n = 1 needs 7
    // bytes.
    if (FFrame.size() < n + 6)
        return;
    // Frames from the program are never doubled: the length says where it ends.
    const QByteArray f = FFrame;
    FFrame.clear();
    Observe(false, f);
    // A damaged frame returns before FaultFor, so it counts neither as a try nor in
    // FramesReceived.
    unsigned sum = 0;
    for (int i = 0; i < n + 4; ++i)
        sum += quint8(f.at(i));
    quint8 cs = quint8(sum);
    if (cs < 0x30)
        cs += 0x30;
    if (quint8(f.at(int(n) + 4)) != cs || quint8(f.at(int(n) + 5)) != kETX)
        return;  // damaged: not acknowledged
    HandleFrame(quint8(f.at(1)), f.mid(4, int(n)));
}

void TSimStation::HandleFrame(quint8 code, const QByteArray &data)
{
    // FaultFor runs before the receipt check, so 0xB0 and 0xB1 frames still count as tries and in
    // FramesReceived.
    const TSimFault fault = FaultFor(code);
    if (code == 0xB1 || code == 0xB0)
        return;  // the program's receipt of one of our frames
    switch (fault) {
    case TSimFault::Mute:
    case TSimFault::DropAck:
        return;
    case TSimFault::Vanish:
        // No ack goes back; Run closes the line on its next pass for FVanishMs.
        FVanishRequest = FVanishMs.load();
        return;
    default:
        break;
    }
    TSimDeviceState kept;
    // The state is saved before the command and restored after it, so the reply reflects the
    // change but the state does not keep it.
    if (fault == TSimFault::Forget) {
        std::lock_guard<std::mutex> g(FLock);
        kept = FState;
    }
    QByteArray reply;
    const bool hasReply = Execute(code, data, fault == TSimFault::Refuse, reply);
    if (fault == TSimFault::Forget) {
        std::lock_guard<std::mutex> g(FLock);
        FState = kept;
    }
    // The ack is always 0xB0 with "0", and it is queued before the answer.
    QByteArray ack = SimStationFrame(0xB0, "0");
    QByteArray answer = hasReply ? SimStationFrame(fault == TSimFault::WrongCode ? 0x3F : code, reply)
                                 : QByteArray();
    if (fault == TSimFault::CorruptChecksum) {
        QByteArray &victim = hasReply ? answer : ack;
        // Flips the low bit of the checksum byte, the second-to-last byte: in the answer when
        // there is one, otherwise in the ack.
        victim[victim.size() - 2] = char(quint8(victim.at(victim.size() - 2)) ^ 0x01);
    }
    if (fault == TSimFault::Noise) {
        ack.prepend(NoiseBytes);
        if (hasReply)
            answer.prepend(NoiseBytes);
    }
    // Late delays both frames by the same amount, so their order is kept.
    const int delay = fault == TSimFault::Late ? FLateMs.load() : 0;
    Queue(ack, delay);
    if (hasReply)
        Queue(answer, delay);
}

bool TSimStation::Execute(quint8 code, const QByteArray &data, bool refuse, QByteArray &reply)
{
    // The handlers run with FLock held, as ExecuteSimCommand requires.
    std::lock_guard<std::mutex> g(FLock);
    return ExecuteSimCommand(FState, code, data, refuse, reply);
}

}  // namespace kpl27
