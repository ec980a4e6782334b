// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bus captures: every byte string on the bus, and the link's events, written
// as pcapng for Wireshark and tshark (contrib/wireshark/kpl27.lua decodes
// them).
//
// File layout: a section header, one interface (link type USER0, 147, time
// stamps in microseconds; the port as its name, the baud rate as its speed),
// then one enhanced packet block per record, written with a single write and
// flushed at once, so the file is complete up to the last record whatever
// ends the program. A write that fails (a full disk, a drive pulled out)
// stops the capture at the last whole record and is told at once. Each packet starts with a one-byte
// pseudo-header:
//   0x00  PC -> station: the bytes as they went out (probe, frame)
//   0x01  station -> PC: the bytes as they came in (answer, frame with its
//         STX and ETX data bytes doubled)
//   0x02  link event: UTF-8 text follows ("port opened: ...", "port lost: ...")
// The block's flags word carries the direction too (inbound or outbound, as
// the recorder saw it), and an event block carries its text as a comment.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>

namespace kpl27 {

enum class TWireDir : quint8 { ToStation = 0, FromStation = 1, Event = 2 };

struct TWireRecord {
    qint64 TimeUs = 0;  // microseconds since 1970 (UTC)
    TWireDir Dir = TWireDir::ToStation;
    QByteArray Bytes;   // the bus bytes, or the event's UTF-8 text
};

constexpr quint16 CaptureLinkType = 147;  // LINKTYPE_USER0

// The interface a capture was made on: the port as the program opens it
// ("/dev/ttyUSB0", "\\.\COM3", "tcp://10.0.0.5:4001") and its baud rate.
struct TCaptureInterface {
    QString Port;
    int Baud = 0;  // bits per second; 0 when not known
};

// The wall-clock time now in microseconds.
qint64 WireTimeNowUs();

// The pcapng bytes of a whole capture (header, interface, records); comment,
// when given, is the section's comment (what the file holds, or lacks).
QByteArray PcapngHeader(const TCaptureInterface &port, const QString &application, const QString &comment = {});
QByteArray PcapngPacket(const TWireRecord &record, bool recorderIsStation = false);

class TBusCapture {
public:
    TBusCapture() = default;
    ~TBusCapture();
    TBusCapture(const TBusCapture &) = delete;
    TBusCapture &operator=(const TBusCapture &) = delete;

    // Creates (truncates) fileName and writes the header. The recorder is the
    // PC unless recorderIsStation (the simulated station's own capture),
    // which sets the inbound/outbound flags. False with Error() on failure.
    bool Open(const QString &fileName, const TCaptureInterface &port, const QString &application,
              bool recorderIsStation = false);
    bool IsOpen() const;
    QString FileName() const;
    QString Error() const;
    // Whether the capture stopped because its file could not be written (a
    // full disk, a drive pulled out), until the next Open.
    bool Failed() const;
    // Told once, on the thread whose write failed and after the capture has
    // stopped, with the reason (Error()). Set it before the writers start.
    using TFailureObserver = std::function<void(const QString &reason)>;
    void SetFailureObserver(TFailureObserver observer);
    // Appends one record and flushes it. A write that fails cuts the file
    // back to the last whole record, closes the capture, keeps the reason in
    // Error() and tells the failure observer. Any thread.
    void Write(const TWireRecord &record);
    void Write(TWireDir dir, const QByteArray &bytes) { Write({WireTimeNowUs(), dir, bytes}); }
    void Event(const QString &text) { Write(TWireDir::Event, text.toUtf8()); }
    qint64 Records() const;
    void Close();

private:
    mutable std::mutex FLock;
    QFile FFile;
    QString FError;
    bool FFailed = false;
    bool FStation = false;
    qint64 FRecords = 0;
    qint64 FWhole = 0;  // the file's size up to its last whole block
    TFailureObserver FFailureObserver;
};

// Writes records as one capture file through a temporary file renamed over
// fileName. Empty on success, else the reason. comment: as for PcapngHeader.
QString SaveCapture(const QString &fileName, const std::deque<TWireRecord> &records, const TCaptureInterface &port,
                    const QString &application, const QString &comment = {});

}  // namespace kpl27
