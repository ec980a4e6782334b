#include "OperationRunner.h"

#include "KPL27ConfigFrameUnit.h"
#include "shell/UtilityUnit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <exception>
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
        Post([=](TDefDeviceWorkFrame *f) { f->ShowOperationProgress(position, maximum, stepText); });
    }
    bool AskYesNo(const QString &text) override
    {
        bool answer = false;
        Block([&] { answer = kpl27::AskYesNo(text); });
        return answer;
    }
    TAnswer AskYesNoCancel(const QString &text) override
    {
        TAnswer answer = TAnswer::Cancel;
        Block([&] { answer = kpl27::AskYesNoCancel(text); });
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

    TDefDeviceWorkFrame *FFrame;
};

}  // namespace

TOpResult RunOperation(TDefDeviceWorkFrame *frame, const TOperation &op, TRunStyle style)
{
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
