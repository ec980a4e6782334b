// SPDX-License-Identifier: GPL-3.0-or-later
#include "OperationRunner.h"

#include "KPL27ConfigFrameUnit.h"
#include "ui/UtilityUnit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kpl27 {

namespace {

// The window's side of an operation. Called on the worker thread; every
// call that touches a widget or a person goes to the window thread.
class TWindowInteraction : public TInteraction {
public:
    explicit TWindowInteraction(TDefDeviceWorkFrame *frame) : FFrame(frame) {}

    void SetTip(const QString &tip) override
    {
        Post([tip](TDefDeviceWorkFrame *f) { f->SetTip(tip); });
    }
    void Progress(int position, int maximum, const QString &stepText) override
    {
        // One showing queued at a time, and it shows the latest step: a
        // window thread held up on a busy machine paints the progress once
        // when it gets back, instead of every step it missed, each paint
        // taking the processors the communication thread needs.
        {
            std::lock_guard<std::mutex> g(FProgress->Lock);
            FProgress->Position = position;
            FProgress->Maximum = maximum;
            FProgress->StepText = stepText;
            if (FProgress->Queued)
                return;
            FProgress->Queued = true;
        }
        Post([progress = FProgress](TDefDeviceWorkFrame *f) {
            int position = 0, maximum = 0;
            QString stepText;
            {
                std::lock_guard<std::mutex> g(progress->Lock);
                position = progress->Position;
                maximum = progress->Maximum;
                stepText = progress->StepText;
                progress->Queued = false;
            }
            f->ShowOperationProgress(position, maximum, stepText);
        });
    }
    // Every kind is a Yes/No box captioned "Confirm".
    bool Ask(TQuestion, const QString &text) override
    {
        bool answer = false;
        Block([&] { answer = kpl27::AskYesNo(text); });
        return answer;
    }
    void ShowInfo(const QString &text) override
    {
        Block([&] { kpl27::ShowInfo(text); });
    }
    bool CancelRequested() const override { return FFrame->OperationCancelRequested(); }

private:
    void Post(std::function<void(TDefDeviceWorkFrame *)> job)
    {
        QPointer<TDefDeviceWorkFrame> frame(FFrame);
        QMetaObject::invokeMethod(
            FFrame, [frame, job] { if (frame) job(frame); }, Qt::QueuedConnection);
    }
    void Block(const std::function<void()> &job)
    {
        if (QThread::currentThread() == FFrame->thread()) {
            job();
            return;
        }
        QMetaObject::invokeMethod(
            FFrame, [&job] { RunGuarded(job); }, Qt::BlockingQueuedConnection);
    }

    // The latest progress of the operation, and whether a showing of it is
    // queued for the window thread.
    struct TProgressState {
        std::mutex Lock;
        int Position = 0, Maximum = 0;
        QString StepText;
        bool Queued = false;
    };

    TDefDeviceWorkFrame *FFrame;
    const std::shared_ptr<TProgressState> FProgress = std::make_shared<TProgressState>();
};

// The one job of a frame at a time: its worker thread, and the hand-over of
// its result to the window thread. A child of the frame; it waits for its
// worker when the frame goes.
class TJobRunner : public QObject {
public:
    explicit TJobRunner(TDefDeviceWorkFrame *frame) : QObject(frame), FFrame(frame)
    {
        setObjectName(QStringLiteral("OperationJobRunner"));
    }
    ~TJobRunner() override
    {
        if (FWorker.joinable())
            FWorker.join();
    }

    static TJobRunner *Of(TDefDeviceWorkFrame *frame, bool create)
    {
        for (QObject *child : frame->children())
            if (auto *runner = dynamic_cast<TJobRunner *>(child))
                return runner;
        return create ? new TJobRunner(frame) : nullptr;
    }

    bool Busy() const { return FBusy; }

    bool Start(const TOperation &op, TJobDone done)
    {
        if (FBusy || FFrame->OperationRunning())
            return false;
        if (FWorker.joinable())
            FWorker.join();
        FFrame->BeginOperation(false);
        FBusy = true;
        FDone = std::move(done);
        FError = nullptr;
        FWorker = std::thread([this, op] {
            TSilentInteraction ui;
            try {
                FResult = op(ui);
            } catch (...) {
                FError = std::current_exception();
            }
            QMetaObject::invokeMethod(this, [this] { Finish(); }, Qt::QueuedConnection);
        });
        return true;
    }

    // Handles events (no user input) until the running job has ended and its
    // result was handed over.
    void WaitIdle()
    {
        while (FBusy)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }

private:
    void Finish()
    {
        FWorker.join();
        const TOpResult result = FResult;
        const std::exception_ptr error = FError;
        TJobDone done = std::move(FDone);
        FDone = nullptr;
        FFrame->EndOperation(result);
        FBusy = false;
        RunGuarded([&] {
            if (error)
                std::rethrow_exception(error);
            if (done)
                done(result);
        });
    }

    TDefDeviceWorkFrame *FFrame;
    std::thread FWorker;
    bool FBusy = false;
    TJobDone FDone;
    TOpResult FResult;
    std::exception_ptr FError;
};

}  // namespace

bool StartJob(TDefDeviceWorkFrame *frame, const TOperation &op, TJobDone done)
{
    return TJobRunner::Of(frame, true)->Start(op, std::move(done));
}

void WaitForJob(TDefDeviceWorkFrame *frame)
{
    if (TJobRunner *jobs = TJobRunner::Of(frame, false))
        jobs->WaitIdle();
}

TOpResult RunOperation(TDefDeviceWorkFrame *frame, const TOperation &op, TRunStyle style)
{
    // A job on the bus ends first: one command at a time. Nothing runs
    // between its end and the start below.
    WaitForJob(frame);
    TWindowInteraction ui(frame);
    TOpResult result;
    std::exception_ptr error;

    frame->BeginOperation(style == TRunStyle::Progress);
    QEventLoop loop;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            result = op(ui);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // The loop handles the window's events until the worker has ended; a
    // quit that arrives before exec() starts is handled inside it.
    const auto flags = style == TRunStyle::Quiet ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents;
    while (!finished.load())
        loop.exec(flags);
    worker.join();
    // Progress and tips still queued belong to this operation: handle them
    // before the top bar is put back.
    QCoreApplication::sendPostedEvents(frame, QEvent::MetaCall);
    frame->EndOperation(result);
    if (error)
        std::rethrow_exception(error);
    return result;
}

void ReportResult(const TOpResult &result)
{
    switch (result.Status) {
    case TOpStatus::Done:
        if (!result.Message.isEmpty())
            ShowInfo(result.Message);
        return;
    case TOpStatus::Declined:
        return;
    case TOpStatus::Cancelled:
        if (!result.Message.isEmpty())
            ShowInfo(result.Message);
        return;
    default:
        ShowErrorAndAbort(result.Message);
    }
}

TOpResult RunAndReport(TDefDeviceWorkFrame *frame, const TOperation &op, TRunStyle style)
{
    TOpResult result = RunOperation(frame, op, style);
    ReportResult(result);
    return result;
}

}  // namespace kpl27
