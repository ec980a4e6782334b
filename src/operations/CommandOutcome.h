#pragma once
// The typed failure of one command that did not bring what the operation
// needed, with the text the installer reads for it.

#include "OperationResult.h"
#include "bus/CommandCache.h"

namespace kpl27 {

// The station did not answer (time-out), refused or answered something the
// operation cannot read.
inline TOpResult CommandFailure(const TCmdExecuteResult &r, const QString &message)
{
    if (r.ExecuteTimeOut)
        return TOpResult::Failure(TOpStatus::TimeOut, message);
    return TOpResult::Failure(r.ExecuteSucc ? TOpStatus::BadReply : TOpStatus::Refused, message);
}

}  // namespace kpl27
