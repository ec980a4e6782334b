// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's side of an operation: a progress bar on standard error
// when it is a terminal, questions asked on the terminal (or answered Yes by
// --yes), Ctrl+C as the cancel request.

#include "operations/Interaction.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdio>

namespace kpl27::cli {

// Writes bytes, or text in the terminal's 8-bit text, to out whole: a NUL
// in it does not end it early.
void WriteBytes(std::FILE *out, const QByteArray &bytes);
void WriteText(std::FILE *out, const QString &text);

// Set by SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal or the SSH
// session closed); looked at between two commands. A second one ends the
// process at once with exit code 130.
extern std::atomic<bool> Interrupted;
void InstallInterruptHandler();

// Ctrl+C while a question waited for its answer.
class EInterruptedQuestion : public std::exception {
public:
    const char *what() const noexcept override { return "interrupted at a question"; }
};

// A question that needed a person while none could answer: the command stops
// with this text (and the kind, for --json).
class EUnansweredQuestion : public std::exception {
public:
    EUnansweredQuestion(TQuestion kind, QString text) : FKind(kind), FText(std::move(text)) {}
    const char *what() const noexcept override { return "question without an answer"; }
    TQuestion Kind() const { return FKind; }
    const QString &Text() const { return FText; }

private:
    TQuestion FKind;
    QString FText;
};

class TTerminalInteraction : public TInteraction {
public:
    TTerminalInteraction(bool assumeYes, bool quiet);
    ~TTerminalInteraction() override;

    void SetTip(const QString &tip) override;
    void Progress(int position, int maximum, const QString &stepText) override;
    bool Ask(TQuestion kind, const QString &text) override;
    void ShowInfo(const QString &text) override;
    bool CancelRequested() const override { return Interrupted.load(); }
    // Whether a question goes to a person (not --yes, and a terminal to
    // answer on).
    bool AsksPerson() const;

    // Removes the progress bar from the terminal (before other output).
    void ClearProgress();
    // A fault that does not end the command, on standard error at once,
    // also under --quiet. Any thread: the progress bar comes back with its
    // next step.
    void ShowWarning(const QString &text);

private:
    bool FAssumeYes;
    bool FBar;  // standard error is a terminal and not --quiet
    bool FQuiet;
    std::atomic<bool> FBarShown{false};
    QString FTip;
};

}  // namespace kpl27::cli
