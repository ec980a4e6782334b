// SPDX-License-Identifier: GPL-3.0-or-later
#include "OperationResult.h"

namespace kpl27 {

// Each status maps to a fixed lower-case name, with hyphens between words, for example TimeOut to
// "timeout". A value that matches no case, such as one cast from an out-of-range integer, falls
// through to "unknown".
QString OpStatusName(TOpStatus status)
{
    switch (status) {
    case TOpStatus::Done: return QStringLiteral("done");
    case TOpStatus::NotLinked: return QStringLiteral("not-linked");
    case TOpStatus::NoAccessControl: return QStringLiteral("no-access-control");
    case TOpStatus::TimeOut: return QStringLiteral("timeout");
    case TOpStatus::Refused: return QStringLiteral("refused");
    case TOpStatus::BadReply: return QStringLiteral("bad-reply");
    case TOpStatus::CannotPack: return QStringLiteral("cannot-pack");
    case TOpStatus::FileError: return QStringLiteral("file-error");
    case TOpStatus::Declined: return QStringLiteral("declined");
    case TOpStatus::Cancelled: return QStringLiteral("cancelled");
    }
    return QStringLiteral("unknown");
}

}  // namespace kpl27
