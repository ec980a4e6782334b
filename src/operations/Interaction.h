// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a device operation needs from a person while it runs: the tip and the
// progress of the operation, the questions and information of the message
// table, and a request to cancel. The window answers through its message
// boxes (shown by the window thread while the operation waits), a command
// line on the terminal, tests from a script.
//
// Every call comes from the thread that runs the operation.

#include <QString>

namespace kpl27 {

enum class TAnswer { Yes, No, Cancel };

// What a question asks, beside the words it is asked in. Whoever answers
// decides by the kind, never by the words: a language file may change
// those, and two questions may one day share them.
enum class TQuestion {
    // Every monitor takes the name list just written, now (0x38).
    UpdateAllDevices,
    // The station's card store is cleared, every card gone.
    ClearCards,
    // A card list without a card is restored: the station keeps none.
    RestoreNoCards,
    // The station's cards become the cards of a file (a CSV import).
    ReplaceCards,
    // The station's name list becomes the list of a file (a CSV import).
    ReplaceNames,
    // The plan shown is written to the station (apply).
    ApplyPlan,
};

// The kind's name for scripts ("update-all-devices", "clear-cards", ...).
QString QuestionName(TQuestion kind);

class TInteraction {
public:
    virtual ~TInteraction() = default;

    // The tip of the running operation, a message-table text such as
    // "Uploading..." (the window shows it beside the progress bar).
    virtual void SetTip(const QString &tip) = 0;
    // Progress: position of maximum (maximum 0: busy, no steps known yet)
    // and a step text in words, such as "Reading cards 300 of 1000".
    virtual void Progress(int position, int maximum, const QString &stepText) = 0;

    // A Yes/No question of the kind given, in the words of text; true for Yes.
    virtual bool Ask(TQuestion kind, const QString &text) = 0;
    // Information in the middle of an operation (the outcome itself is
    // returned, never shown from inside the operation).
    virtual void ShowInfo(const QString &text) = 0;

    // True once the person asked to cancel. Operations look between two
    // commands, never in the middle of an exchange.
    virtual bool CancelRequested() const = 0;
};

// Answers nothing and never cancels: for operations run where nobody can be
// asked (every question is answered No).
class TSilentInteraction : public TInteraction {
public:
    void SetTip(const QString &) override {}
    void Progress(int, int, const QString &) override {}
    bool Ask(TQuestion, const QString &) override { return false; }
    void ShowInfo(const QString &) override {}
    bool CancelRequested() const override { return false; }
};

}  // namespace kpl27
