// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the communication thread needs of a port, whatever carries the bus:
// a serial device (TMy485Comm) or a serial device server on the network
// (TMy485NetComm: tcp://HOST:PORT raw, rfc2217://HOST:PORT with Telnet COM
// port control). The frame reader and every timing rule of the thread are
// the same for all of them.

#include "BusFrame.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kpl27 {

class TBusPort : public IByteSource {
public:
    // Opens (or, for a network port, goes on connecting); false while it is
    // not open, LastError then saying why.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Opened() const = 0;
    // Only the idle wait for incoming frames may be cut short by Wake.
    virtual void SetWakeable(bool v) = 0;
    // Ends a WaitChar in progress (or the next one) at once. Any thread.
    virtual void Wake() = 0;
    // Sleeps up to ms, less when Wake is called meanwhile.
    virtual void Rest(int ms) = 0;
    // Writes all bytes; nothing on a closed port. Always true.
    virtual bool PutString(const QByteArray &aStr) = 0;
    // Settings; they take effect at the next Open.
    virtual void SetComPort(int v) = 0;
    virtual void SetBaud(quint32 v) = 0;
    virtual void SetDevicePath(const QString &v) = 0;
    // Why the port is not open, empty while it is.
    virtual const QString &LastError() const = 0;
    // What the last Open noticed that did not stop it (a driver that calls
    // its device something other than a serial port), for the log; empty
    // when nothing.
    virtual QString OpenNote() const { return {}; }

    // How much longer than on a serial line the station's answers take to
    // come back through this port (a network's round trip, a device
    // server's buffering), in ms: every wait for an answer grows by it, and
    // only the host waits longer; what goes on the bus stays the same. 0 on
    // a serial port.
    virtual int AnswerDelayMs() { return 0; }
    // True while that delay has not been seen on this connection yet: the
    // first probe then waits long enough to find it out.
    virtual bool AnswerDelayUnknown() const { return false; }
    // The station answered a probe ms after it was sent.
    virtual void NoteAnswer(quint32 ms) { (void)ms; }
};

// A network port name: tcp://HOST:PORT (the serial line as a raw TCP
// stream) or rfc2217://HOST:PORT (Telnet with COM port control). HOST is a
// name, an IPv4 address or an IPv6 address in brackets.
struct TNetPortName {
    bool Rfc2217 = false;
    QString Host;
    quint16 Port = 0;
    // Back to text, the scheme in lower case.
    QString ToString() const;
};

// True when text begins with "tcp://" or "rfc2217://" (any case): it is
// then meant as a network port, valid or not.
bool IsNetPortName(const QString &text);
// Parses a network port name; false with a one-line reason in error when
// it is not one (or is malformed).
bool ParseNetPortName(const QString &text, TNetPortName &out, QString *error = nullptr);

// Whether a port that is not open yet may still open by itself: no reason
// yet, or a network port's "HOST:PORT: connecting" (its first attempt has
// no outcome yet). Any other text is the reason it did not open.
bool PortStillOpening(const QString &portError);

// The port variant for a device name: a network port for tcp:// and
// rfc2217:// names, else the serial port.
std::unique_ptr<TBusPort> CreateBusPort(const QString &devicePath);

}  // namespace kpl27
