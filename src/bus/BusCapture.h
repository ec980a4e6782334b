// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bus captures: every byte string on the bus, and the link's events, written
// as pcapng for Wireshark and tshark (contrib/wireshark/kpl27.lua decodes
// them).
//
// File layout: a section header, one interface (link type USER0, 147, time
// stamps in microseconds), then one enhanced packet block per record, written
// with a single write and flushed at once, so the file is complete up to the
// last record whatever ends the program. Each packet starts with a one-byte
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
#include <mutex>

namespace kpl27 {

enum class TWireDir : quint8 { ToStation = 0, FromStation = 1, Event = 2 };

struct TWireRecord {
    qint64 TimeUs = 0;  // microseconds since 1970 (UTC)
    TWireDir Dir = TWireDir::ToStation;
    QByteArray Bytes;   // the bus bytes, or the event's UTF-8 text
};

constexpr quint16 CaptureLinkType = 147;  // LINKTYPE_USER0

// The wall-clock time now in microseconds.
qint64 WireTimeNowUs();

// The pcapng bytes of a whole capture (header, interface, records).
QByteArray PcapngHeader(const QString &interfaceName, const QString &application);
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
    bool Open(const QString &fileName, const QString &interfaceName, const QString &application,
              bool recorderIsStation = false);
    bool IsOpen() const;
    QString FileName() const;
    QString Error() const;
    // Appends one record and flushes it. A write that fails closes the
    // capture and keeps the reason in Error(). Any thread.
    void Write(const TWireRecord &record);
    void Write(TWireDir dir, const QByteArray &bytes) { Write({WireTimeNowUs(), dir, bytes}); }
    void Event(const QString &text) { Write(TWireDir::Event, text.toUtf8()); }
    qint64 Records() const;
    void Close();

private:
    mutable std::mutex FLock;
    QFile FFile;
    QString FError;
    bool FStation = false;
    qint64 FRecords = 0;
};

// Writes records as one capture file through a temporary file renamed over
// fileName. Empty on success, else the reason.
QString SaveCapture(const QString &fileName, const std::deque<TWireRecord> &records, const QString &interfaceName,
                    const QString &application);

}  // namespace kpl27
