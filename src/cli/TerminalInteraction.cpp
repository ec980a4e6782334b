// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalInteraction.h"
#include "Console.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace kpl27::cli {

std::atomic<bool> Interrupted{false};

void WriteBytes(std::FILE *out, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

void WriteText(std::FILE *out, const QString &text)
{
    WriteBytes(out, text.toLocal8Bit());
}

// The bar is drawn only when --quiet is off and standard error was a terminal when this object was
// made, so a redirected standard error never receives the \r\033[K escapes.
TTerminalInteraction::TTerminalInteraction(bool assumeYes, bool quiet)
    : FAssumeYes(assumeYes), FBar(!quiet && StdErrIsTerminal()), FQuiet(quiet)
{
}

TTerminalInteraction::~TTerminalInteraction()
{
    ClearProgress();
}

void TTerminalInteraction::SetTip(const QString &tip)
{
    FTip = tip;
}

void TTerminalInteraction::Progress(int position, int maximum, const QString &stepText)
{
    if (!FBar)
        return;
    constexpr int width = 30;
    std::string bar;
    if (maximum > 0) {
        // The clamp keeps filled within 0..30, and the 64-bit product keeps width times position
        // from overflowing. For example, position 7 of 20 gives 30*7/20 = 10 '#' and 20 '-'.
        const int filled = int(qint64(width) * std::clamp(position, 0, maximum) / maximum);
        bar = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '-') + "] ";
    }
    // Without a step text, a known maximum shows as "7/20". With a maximum of 0 or less there is
    // no bar, only the step text, which may be empty.
    QString text = stepText.isEmpty() && maximum > 0 ? QStringLiteral("%1/%2").arg(position).arg(maximum) : stepText;
    // \r goes back to column 0 and \033[K erases the old line, so a shorter text leaves no
    // trailing characters.
    std::fprintf(stderr, "\r\033[K%s", bar.c_str());
    WriteText(stderr, text);
    std::fflush(stderr);
    FBarShown = true;
}

void TTerminalInteraction::ClearProgress()
{
    // The exchange lets only one of several racing callers write the erase, and nothing is written
    // when no bar was drawn.
    if (!FBarShown.exchange(false))
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void TTerminalInteraction::ShowWarning(const QString &text)
{
    // One write, so that a line of another thread does not land inside it.
    const QByteArray line = (FBar ? QByteArrayLiteral("\r\033[K") : QByteArray()) + "kpl27ctl: " + text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // The line above already erased the bar, so the next Progress call redraws it and
    // ClearProgress does not erase it again.
    FBarShown = false;
}

bool TTerminalInteraction::AsksPerson() const
{
    return !FAssumeYes && StdInIsTerminal();
}

bool TTerminalInteraction::Ask(TQuestion kind, const QString &text)
{
    // This runs even under --yes, so later output never starts in the middle of the bar.
    ClearProgress();
    if (FAssumeYes)
        return true;
    // Without a terminal the question does not wait; the caller gets its kind and text.
    if (!StdInIsTerminal())
        throw EUnansweredQuestion(kind, text);
    for (;;) {
        if (Interrupted)
            throw EInterruptedQuestion();
        WriteText(stderr, text);
        std::fprintf(stderr, " [y/N] ");
        std::fflush(stderr);
        std::string line;
        if (!std::getline(std::cin, line)) {
            // This resets the fail and eof bits so that a later read can work.
            std::cin.clear();
            if (ReadEndedByInterrupt()) {
                std::fputc('\n', stderr);
                throw EInterruptedQuestion();
            }
            throw EUnansweredQuestion(kind, text);
        }
        // A console that keeps reading through Ctrl+C (wine's) hands over
        // the line typed after it: the interruption still wins.
        if (Interrupted)
            throw EInterruptedQuestion();
        // An answer of " YES " counts as yes. An empty line is the No that [y/N] shows as the
        // default, and any other answer asks again.
        const QString a = QString::fromLocal8Bit(line.c_str()).trimmed().toLower();
        if (a == QLatin1String("y") || a == QLatin1String("yes"))
            return true;
        if (a.isEmpty() || a == QLatin1String("n") || a == QLatin1String("no"))
            return false;
    }
}

void TTerminalInteraction::ShowInfo(const QString &text)
{
    ClearProgress();
    if (!FQuiet)
        WriteText(stderr, text + u'\n');
}

}  // namespace kpl27::cli
