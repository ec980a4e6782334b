// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command cache: the one place where the user interface hands a command
// to the communication thread and collects its outcome. One command at a
// time; ExecuteCommand blocks its caller until the outcome is known.

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kpl27 {

class TBaseDeviceCmd;

enum TCommandChaceState { ccsNone, ccsPlaced, ccsSending, ccsReturn, ccsTimeOut };

struct TCommandCache {
    QByteArray CommandStr;       // the complete frame to send
    qint32 CommandTimeout = 0;   // the command's TimeOutLen, ms
    TCommandChaceState CacheState = ccsNone;
    QByteArray ResultStr;        // the unstuffed reply frame
    qint32 TryCount = 0;
    bool WantReturn = false;
    quint32 SendTick = 0;        // end of the last unacknowledged send
    quint32 PlaceTick = 0;
    // Raised with every placed command; the thread writes an outcome only
    // while the number it sent under is still the current one, so a late
    // outcome never lands on the next command.
    quint64 Seq = 0;
    // How much longer the station's answers take than on a serial line,
    // as the thread saw it at its last send (0 on a serial port): the
    // thread's waits grow by it, and so does the caller's.
    qint32 AnswerDelayMs = 0;
};

struct TCmdExecuteResult {
    std::unique_ptr<TBaseDeviceCmd> ReturnCmd;
    bool ExecuteSucc = false;
    bool ExecuteTimeOut = false;
    QByteArray ErrorStr;
};

// The process-wide cache and its lock. Never held while the port is used or
// while another lock is held.
extern TCommandCache CommandCache;
extern std::mutex CacheLock;
// Signalled (under CacheLock) whenever the thread sets ccsReturn or ccsTimeOut.
extern std::condition_variable CacheChanged;

// Limits of the exchange.
constexpr int MaxCommandTries = 3;
constexpr int RetrySpacingMs = 100;
constexpr int AckFirstWaitMs = 200;
constexpr int ReceiveWindowMs = 500;
constexpr int DefaultReplyWaitMs = 1000;
constexpr int CallerGraceMs = 2000;
constexpr int ExecutePollMs = 20;

// Places cmd (packed, with WantReturnData and TimeOutLen set) and blocks
// until the thread reports the outcome or CommandTimeout + 2000 ms pass
// (longer by the answer delay of each exchange behind a slow link: the
// probe's and the acknowledgement's of every try, and the reply's).
TCmdExecuteResult ExecuteCommand(TBaseDeviceCmd &cmd);

// Called by ExecuteCommand right after it placed a command: the thread
// installs a hook that ends its current wait for bytes, so the command goes
// out without waiting for the end of that wait. An empty function removes it.
void SetCommandPlacedHook(std::function<void()> hook);

}  // namespace kpl27
