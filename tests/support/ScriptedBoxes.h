// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer, scripted: every message box and file dialog the program
// shows is recorded, and questions are answered from a queue.

#include "ui/UtilityUnit.h"

#include <QString>
#include <QStringList>

#include <deque>

namespace kpl27::testing {

struct TShown {
    QString Kind;  // "error", "info", "yesno", "yesnocancel", "open", "save"
    QString Text;  // the message, or the dialog's title
};

class TScriptedBoxes : public TMessageService {
public:
    std::vector<TShown> Shown;
    std::deque<TAnswer> Answers;       // for AskYesNo / AskYesNoCancel
    std::deque<QString> FileNames;     // for the file dialogs ("" cancels)
    // The filter chosen in each file dialog, by its description ("Spreadsheet
    // CSV File"); "" or none left: the one the dialog opens on.
    std::deque<QString> Filters;
    std::vector<TFileDialogSpec> Dialogs;  // as they opened

    void ShowError(const QString &text) override { Shown.push_back({QStringLiteral("error"), text}); }
    void ShowInfo(const QString &text) override { Shown.push_back({QStringLiteral("info"), text}); }
    bool AskYesNo(const QString &text) override
    {
        Shown.push_back({QStringLiteral("yesno"), text});
        return Next() == TAnswer::Yes;
    }
    TAnswer AskYesNoCancel(const QString &text) override
    {
        Shown.push_back({QStringLiteral("yesnocancel"), text});
        return Next();
    }
    QString GetOpenFileName(TFileDialogSpec &dialog) override { return File(QStringLiteral("open"), dialog); }
    QString GetSaveFileName(TFileDialogSpec &dialog) override { return File(QStringLiteral("save"), dialog); }

    QStringList Texts() const
    {
        QStringList t;
        for (const auto &s : Shown)
            t << s.Text;
        return t;
    }
    QStringList Texts(const QString &kind) const
    {
        QStringList t;
        for (const auto &s : Shown)
            if (s.Kind == kind)
                t << s.Text;
        return t;
    }
    void Clear() { Shown.clear(); }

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
    QString File(const QString &kind, TFileDialogSpec &dialog)
    {
        Shown.push_back({kind, dialog.Title});
        Dialogs.push_back(dialog);
        if (!Filters.empty()) {
            const QString filter = Filters.front();
            Filters.pop_front();
            const QStringList parts = dialog.Filter.split(QLatin1Char('|'));
            if (!filter.isEmpty()) {
                const int at = int(parts.indexOf(filter));
                if (at < 0 || at % 2 != 0)
                    Unexpected = true;
                else
                    dialog.FilterIndex = at / 2;
            }
        }
        if (FileNames.empty()) {
            Unexpected = true;
            return {};
        }
        const QString f = FileNames.front();
        FileNames.pop_front();
        return f;
    }

public:
    bool Unexpected = false;  // a question came that the script did not expect
};

}  // namespace kpl27::testing
