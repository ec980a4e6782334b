// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandCache.h"

#include "bus/BusFrame.h"
#include "commands/DeviceCmdUnit.h"

#include <chrono>

namespace kpl27 {

// Holds the shared command cache, its lock and condition variable, and the blocking
// ExecuteCommand. A caller writes its frame into the cache as ccsPlaced under CacheLock, raises
// Seq, then runs the placed hook. It then wakes every ExecutePollMs, or on CacheChanged, until the
// thread sets ccsReturn or ccsTimeOut or its own deadline passes. Every ending puts the state back
// to ccsNone.
TCommandCache CommandCache;
std::mutex CacheLock;
std::condition_variable CacheChanged;

namespace {
std::mutex g_hookLock;
std::function<void()> g_placedHook;
}  // namespace

void SetCommandPlacedHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> g(g_hookLock);
    g_placedHook = std::move(hook);
}

TCmdExecuteResult ExecuteCommand(TBaseDeviceCmd &cmd)
{
    TCmdExecuteResult result;
    const QByteArray frame = BuildFrame(cmd.CmdCode(), cmd.CmdData());
    const bool wantReturn = cmd.WantReturnData();
    quint64 mySeq = 0;
    {
        std::lock_guard<std::mutex> g(CacheLock);
        CommandCache.CacheState = ccsPlaced;
        CommandCache.CommandStr = frame;
        CommandCache.ResultStr.clear();
        CommandCache.CommandTimeout = cmd.TimeOutLen();
        CommandCache.TryCount = 0;
        CommandCache.WantReturn = wantReturn;
        CommandCache.PlaceTick = GetTickCount32();
        mySeq = ++CommandCache.Seq;
    }
    {
        // CacheLock is already released when the hook runs; g_hookLock keeps SetCommandPlacedHook
        // from swapping the hook during the call.
        std::lock_guard<std::mutex> g(g_hookLock);
        if (g_placedHook)
            g_placedHook();
    }
    for (;;) {
        QByteArray reply;
        {
            std::unique_lock<std::mutex> lock(CacheLock);
            CacheChanged.wait_for(lock, std::chrono::milliseconds(ExecutePollMs), [&] {
                return CommandCache.CacheState == ccsReturn || CommandCache.CacheState == ccsTimeOut;
            });
            // Nobody else places commands, so the cache is still ours.
            Q_ASSERT(CommandCache.Seq == mySeq);
            const TCommandChaceState st = CommandCache.CacheState;
            if (st == ccsReturn) {
                reply = CommandCache.ResultStr;
                CommandCache.CacheState = ccsNone;
                result.ExecuteSucc = true;
            } else if (st == ccsTimeOut) {
                result.ErrorStr = CommandCache.ResultStr;
                CommandCache.CacheState = ccsNone;
                result.ExecuteTimeOut = true;
                return result;
            } else {
                // For example, CommandTimeout 1000 with AnswerDelayMs 0 gives 1000 + 2000 = 3000
                // ms; with AnswerDelayMs 40 it gives 3000 + 7 × 40 = 3280 ms. A negative sum ends
                // the wait at once.
                const qint64 limit = qint64(CommandCache.CommandTimeout) + CallerGraceMs
                    + qint64(2 * MaxCommandTries + 1) * CommandCache.AnswerDelayMs;
                if (limit < 0 || qint64(TickElapsed(CommandCache.PlaceTick)) > limit) {
                    CommandCache.CacheState = ccsNone;
                    // Anything the thread still holds for this command is now stale.
                    ++CommandCache.Seq;
                    result.ExecuteTimeOut = true;
                    return result;
                }
            }
        }
        // The reply is parsed only after CacheLock is released, so parsing does not hold up the
        // thread.
        if (result.ExecuteSucc) {
            if (wantReturn)
                result.ReturnCmd = ParseReplyFrame(reply);
            return result;
        }
    }
}

}  // namespace kpl27
