// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running one command from an operation: pack it, set its reply wish and
// time-out, execute it through the command cache, take the typed reply.
// Only operations call these (never the window thread).

#include "link/CommandCache.h"
#include "commands/DeviceCmdUnit.h"

#include <memory>

namespace kpl27 {

// Executes cmd (packed here) with its reply wish and time-out.
TCmdExecuteResult RunCommand(TBaseDeviceCmd &cmd, bool wantReturn, int timeOut);

// The reply of class R when the command succeeded with one, else none.
template <class R>
std::unique_ptr<R> TakeReply(TCmdExecuteResult &result)
{
    if (!result.ExecuteSucc)
        return nullptr;
    auto *typed = dynamic_cast<R *>(result.ReturnCmd.get());
    if (!typed)
        return nullptr;
    result.ReturnCmd.release();
    return std::unique_ptr<R>(typed);
}

}  // namespace kpl27
