// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer, scripted, for operations run without a window: every tip,
// progress step, question and information is recorded, questions are
// answered from a queue, and Cancel can be pressed at a chosen step.

#include "operations/Interaction.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace kpl27::testing {

class TScriptedInteraction : public TInteraction {
public:
    struct TStep {
        int Position, Maximum;
        QString Text;
    };
    QStringList Tips;
    std::vector<TStep> Steps;
    QStringList Questions;        // "yesno: text" / "yesnocancel: text"
    QStringList Infos;
    std::deque<TAnswer> Answers;  // an unexpected question is answered No
    bool Unexpected = false;
    // Cancel is pressed when a progress step reaches this position (-1: never).
    int CancelAtPosition = -1;
    bool Cancelled = false;

    void SetTip(const QString &tip) override { Tips << tip; }
    void Progress(int position, int maximum, const QString &stepText) override
    {
        Steps.push_back({position, maximum, stepText});
        if (CancelAtPosition >= 0 && position >= CancelAtPosition)
            Cancelled = true;
    }
    bool AskYesNo(const QString &text) override
    {
        Questions << QStringLiteral("yesno: ") + text;
        return Next() == TAnswer::Yes;
    }
    TAnswer AskYesNoCancel(const QString &text) override
    {
        Questions << QStringLiteral("yesnocancel: ") + text;
        return Next();
    }
    void ShowInfo(const QString &text) override { Infos << text; }
    bool CancelRequested() const override { return Cancelled; }

private:
    TAnswer Next()
    {
        if (Answers.empty()) {
            Unexpected = true;
            return TAnswer::No;
        }
        const TAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
};

}  // namespace kpl27::testing
