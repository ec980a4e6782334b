// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer, scripted, for operations run without a window: every tip,
// progress step, question and information is recorded, questions are
// answered from a queue, and Cancel can be pressed at a chosen step.

#include "operations/Interaction.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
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
    QStringList Questions;        // "yesno: text"
    std::vector<TQuestion> Kinds;  // the kind of each question asked
    QStringList Infos;
    // Answers in turn; a question of a kind in AnswerFor takes that answer
    // instead. An unexpected question is answered No.
    std::deque<TAnswer> Answers;
    std::map<TQuestion, TAnswer> AnswerFor;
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
    bool Ask(TQuestion kind, const QString &text) override
    {
        Questions << QStringLiteral("yesno: ") + text;
        Kinds.push_back(kind);
        if (const auto it = AnswerFor.find(kind); it != AnswerFor.end())
            return it->second == TAnswer::Yes;
        return Next() == TAnswer::Yes;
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
