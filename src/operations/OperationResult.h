// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The outcome of a device operation, typed, with the text the installer
// reads. The front end chooses what to do with it: the window shows the text
// in its error or information box, the command line maps the status to an
// exit code and prints the text.

#include <QString>

namespace kpl27 {

enum class TOpStatus {
    Done,             // finished as asked
    NotLinked,        // no station linked
    NoAccessControl,  // the station has no access control
    TimeOut,          // the station did not answer
    Refused,          // the station answered and refused (StationCode)
    BadReply,         // an answer that cannot be read
    CannotPack,       // a value that cannot be sent (e.g. a card number of letters)
    FileError,        // a file could not be read or written
    Declined,         // the person answered No to the operation's question
    Cancelled,        // the person cancelled; Message says what was done
};

struct TOpResult {
    TOpStatus Status = TOpStatus::Done;
    // Done: the information to show, or empty. Otherwise the message to show.
    QString Message;
    // Refused: the station's outcome byte as it answered it; -1 otherwise.
    int StationCode = -1;

    bool Ok() const { return Status == TOpStatus::Done; }
    // Failed: neither done, nor declined, nor cancelled.
    bool Failed() const
    {
        return Status != TOpStatus::Done && Status != TOpStatus::Declined && Status != TOpStatus::Cancelled;
    }

    static TOpResult Success(const QString &message = {}) { return {TOpStatus::Done, message, -1}; }
    static TOpResult Failure(TOpStatus status, const QString &message, int stationCode = -1)
    {
        return {status, message, stationCode};
    }
};

// How far an operation that writes in several frames got before it ended,
// for whoever must say what the station now holds: the write frames that
// went out (a frame the station did not confirm may still have been taken;
// a clear or an opening counts) and the units (cards, names, frames) the
// station confirmed, of the total.
struct TWriteProgress {
    int Sent = 0;
    int Confirmed = 0;
    int Total = 0;
};

// A short name of the status for logs and JSON ("done", "timeout", ...).
QString OpStatusName(TOpStatus status);

}  // namespace kpl27
