// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The typed failure of one command that did not bring what the operation
// needed, with the text the installer reads for it.

#include "OperationResult.h"
#include "link/CommandCache.h"

namespace kpl27 {

// The station answered something the operation cannot read, or did not
// answer at all (a refusal is read from the reply itself).
inline TOpResult CommandFailure(const TCmdExecuteResult &r, const QString &message)
{
    return TOpResult::Failure(r.ExecuteSucc ? TOpStatus::BadReply : TOpStatus::TimeOut, message);
}

}  // namespace kpl27
