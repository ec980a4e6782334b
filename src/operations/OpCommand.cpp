// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpCommand.h"

namespace kpl27 {

// Packs the command, then sets its reply wish and time-out, then executes it. cmd is packed again
// on every call.
TCmdExecuteResult RunCommand(TBaseDeviceCmd &cmd, bool wantReturn, int timeOut)
{
    cmd.DoPacking();
    cmd.SetWantReturnData(wantReturn);
    cmd.SetTimeOutLen(timeOut);
    return ExecuteCommand(cmd);
}

}  // namespace kpl27
