// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusCapture.h"

#include <QSaveFile>
#include <QtEndian>

#include <chrono>

namespace kpl27 {

namespace {

// These are the pcapng block types and option codes this writer uses. The byte-order magic is
// written in little-endian like every other field, which tells readers the file's byte order.
constexpr quint32 SectionHeaderBlock = 0x0A0D0D0A;
constexpr quint32 InterfaceBlock = 0x00000001;
constexpr quint32 EnhancedPacketBlock = 0x00000006;
constexpr quint32 ByteOrderMagic = 0x1A2B3C4D;
constexpr quint16 OptEnd = 0, OptComment = 1;
constexpr quint16 ShbUserAppl = 4, IfName = 2, IfDescription = 3, IfSpeed = 8;
constexpr quint16 EpbFlags = 2;
constexpr quint32 FlagInbound = 1, FlagOutbound = 2;

// Put16, Put32 and Put64 all append in little-endian, the order the byte-order magic announces.
void Put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void Put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void Put64(QByteArray &b, quint64 v)
{
    char c[8];
    qToLittleEndian(v, c);
    b.append(c, 8);
}

// pcapng keeps every block and option on a 4-byte boundary. This pads the whole buffer, which
// aligns the latest option only because everything before it is already a multiple of 4. A 5-byte
// value after its 4-byte option header, 9 bytes in all, gets 3 zero bytes.
void Pad(QByteArray &b)
{
    while (b.size() % 4)
        b.append('\0');
}

void PutOption(QByteArray &b, quint16 code, const QByteArray &value)
{
    Put16(b, code);
    // The length field holds the value's size without padding.
    Put16(b, quint16(value.size()));
    b.append(value);
    Pad(b);
}

// A block: type, total length, body, total length again.
QByteArray Block(quint32 type, const QByteArray &body)
{
    QByteArray b;
    // The body must already be padded. The 12 bytes are the type and the two length words: a
    // 20-byte body makes a 32-byte block.
    const quint32 total = quint32(body.size()) + 12;
    Put32(b, type);
    Put32(b, total);
    b.append(body);
    Put32(b, total);
    return b;
}

}  // namespace

qint64 WireTimeNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QByteArray PcapngHeader(const TCaptureInterface &port, const QString &application, const QString &comment)
{
    QByteArray shb;
    Put32(shb, ByteOrderMagic);
    Put16(shb, 1);  // version 1.0
    Put16(shb, 0);
    Put32(shb, 0xFFFFFFFF);  // section length not given: the file grows as it is written
    Put32(shb, 0xFFFFFFFF);
    if (!comment.isEmpty())
        PutOption(shb, OptComment, comment.toUtf8());
    PutOption(shb, ShbUserAppl, application.toUtf8());
    // One 32-bit zero word is opt_endofopt, a code of 0 and a length of 0.
    Put32(shb, OptEnd);

    // The port alone is the interface's name; the line's speed has an
    // option of its own, and the description says both in words.
    QByteArray idb;
    Put16(idb, CaptureLinkType);
    Put16(idb, 0);
    Put32(idb, 0);  // no snapshot limit
    PutOption(idb, IfName, port.Port.toUtf8());
    QByteArray description("KPL27 RS485 bus");
    if (port.Baud > 0)
        description += QByteArrayLiteral(", ") + QByteArray::number(port.Baud) + QByteArrayLiteral(" baud 8N1");
    PutOption(idb, IfDescription, description);
    // if_speed carries an 8-byte value, so 9600 baud writes code 8, length 8, then 9600 as 64
    // bits.
    if (port.Baud > 0) {
        Put16(idb, IfSpeed);
        Put16(idb, 8);
        Put64(idb, quint64(port.Baud));
    }
    Put32(idb, OptEnd);  // if_tsresol left out: microseconds
    return Block(SectionHeaderBlock, shb) + Block(InterfaceBlock, idb);
}

QByteArray PcapngPacket(const TWireRecord &record, bool recorderIsStation)
{
    // The first data byte is the pseudo-header from TWireDir. Bytes "AB" sent to the station
    // become 00 41 42, and 3 is stored as both captured and original length.
    const QByteArray data = char(record.Dir) + record.Bytes;
    QByteArray epb;
    Put32(epb, 0);  // interface 0
    const quint64 ts = quint64(record.TimeUs);
    // The microsecond time stamp is stored as its high 32 bits, then its low 32 bits.
    Put32(epb, quint32(ts >> 32));
    Put32(epb, quint32(ts));
    Put32(epb, quint32(data.size()));
    Put32(epb, quint32(data.size()));
    epb.append(data);
    Pad(epb);
    if (record.Dir == TWireDir::Event) {
        PutOption(epb, OptComment, record.Bytes);
    } else {
        // The flag follows the recorder's view. For the PC, ToStation is outbound. For the
        // station, ToStation is inbound and FromStation is outbound.
        const bool out = (record.Dir == TWireDir::ToStation) != recorderIsStation;
        Put16(epb, EpbFlags);
        Put16(epb, 4);
        Put32(epb, out ? FlagOutbound : FlagInbound);
    }
    Put32(epb, OptEnd);
    return Block(EnhancedPacketBlock, epb);
}

TBusCapture::~TBusCapture() { Close(); }

bool TBusCapture::Open(const QString &fileName, const TCaptureInterface &port, const QString &application,
                       bool recorderIsStation)
{
    // Reopening closes any earlier file and clears the counters and the failure state, so Failed()
    // describes this file only.
    std::lock_guard<std::mutex> g(FLock);
    if (FFile.isOpen())
        FFile.close();
    FFile.setFileName(fileName);
    FStation = recorderIsStation;
    FRecords = 0;
    FWhole = 0;
    FFailed = false;
    FError.clear();
    // Unbuffered: every block goes to the system in one write.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        FError = FFile.errorString();
        return false;
    }
    const QByteArray header = PcapngHeader(port, application);
    if (FFile.write(header) != header.size()) {
        FError = FFile.errorString();
        FFile.close();
        return false;
    }
    // FWhole starts at the header's size, so a later cut can never remove the header.
    FWhole = header.size();
    return true;
}

bool TBusCapture::IsOpen() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFile.isOpen();
}

QString TBusCapture::FileName() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFile.fileName();
}

QString TBusCapture::Error() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FError;
}

bool TBusCapture::Failed() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFailed;
}

void TBusCapture::SetFailureObserver(TFailureObserver observer)
{
    std::lock_guard<std::mutex> g(FLock);
    FFailureObserver = std::move(observer);
}

qint64 TBusCapture::Records() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FRecords;
}

void TBusCapture::Write(const TWireRecord &record)
{
    TFailureObserver tell;
    QString reason;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FFile.isOpen())
            return;
        // The block is built and written under the lock, so records from different threads never
        // interleave in the file.
        const QByteArray block = PcapngPacket(record, FStation);
        // A write the system takes in part (the disk filled up on the way)
        // is followed by one for the rest, which then says why it failed.
        qint64 done = 0;
        while (done < block.size()) {
            const qint64 n = FFile.write(block.constData() + done, block.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        // Only a block fully written and flushed is counted. A block written in full whose flush
        // fails is treated as failed and cut like a partial one.
        if (done == block.size() && FFile.flush()) {
            FWhole += block.size();
            ++FRecords;
            return;
        }
        FError = FFile.errorString();
        // Wireshark reads a file up to a damaged block and no further: a
        // block cut part way goes, where the system still lets it.
        if (done > 0)
            FFile.resize(FWhole);
        FFile.close();
        FFailed = true;
        // The observer is copied out and called after the lock is released, so it may call Error()
        // or Records() without deadlocking.
        tell = FFailureObserver;
        reason = FError;
    }
    if (tell)
        tell(reason);
}

void TBusCapture::Close()
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFile.isOpen())
        FFile.close();
}

// QSaveFile writes to a temporary file and renames it over fileName on commit. A failed write
// makes commit fail, so an existing file is never left half replaced. The records are written with
// the default PC point of view.
QString SaveCapture(const QString &fileName, const std::deque<TWireRecord> &records, const TCaptureInterface &port,
                    const QString &application, const QString &comment)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(PcapngHeader(port, application, comment));
    for (const TWireRecord &r : records)
        file.write(PcapngPacket(r));
    if (!file.commit())
        return file.errorString();
    return {};
}

}  // namespace kpl27
