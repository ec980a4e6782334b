// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes and file dialogs, through one replaceable service: the
// program installs the real boxes, tests a scripted one that records every
// text and answers from a queue.

#include "operations/Interaction.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

namespace kpl27 {

// The silent abort: ends the current user action after its error box. Every
// entry point from Qt runs its handler through RunGuarded, which swallows it.
class EAbort : public std::exception {
public:
    const char *what() const noexcept override { return "operation abandoned"; }
};

struct TFileDialogSpec {
    QString Title;
    QString Filter;      // "Device File(*.ddx)|*.ddx|All File(*.*)|*.*"
    QString DefaultExt;  // without the dot
    bool MustExist = false;
    bool ConfirmOverwrite = false;
    QString InitialName;
    // The folder the dialog opens in; empty: the one this dialog last
    // returned a file from (see DialogFolders).
    QString Directory;
    // The filter the dialog opens on (its place in Filter, from 0) unless
    // one was chosen in it before (see DialogFilters); the service sets it
    // to the one chosen.
    int FilterIndex = 0;
};

class TMessageService {
public:
    virtual ~TMessageService() = default;
    virtual void ShowError(const QString &text) = 0;
    virtual void ShowInfo(const QString &text) = 0;
    virtual bool AskYesNo(const QString &text) = 0;
    virtual TAnswer AskYesNoCancel(const QString &text) = 0;
    // Empty when cancelled; dialog.FilterIndex becomes the filter chosen.
    virtual QString GetOpenFileName(TFileDialogSpec &dialog) = 0;
    virtual QString GetSaveFileName(TFileDialogSpec &dialog) = 0;
};

// The QMessageBox / QFileDialog implementation the program uses.
std::unique_ptr<TMessageService> MakeWidgetMessageService();
// Replaces the service (the previous one is returned to the caller).
std::unique_ptr<TMessageService> SetMessageService(std::unique_ptr<TMessageService> service);
TMessageService &MessageService();

[[noreturn]] void ShowErrorAndAbort(const QString &text);
void ShowError(const QString &text);
void ShowInfo(const QString &text);
bool AskYesNo(const QString &text);
TAnswer AskYesNoCancel(const QString &text);
// The file chosen, empty when cancelled. filter, when given, receives the
// filter the file is of: the one whose extension the name ends in, else the
// one chosen in the dialog. A name saved without an extension gets that of
// the filter chosen (DefaultExt for a filter of every file).
QString PromptOpenFileName(const TFileDialogSpec &dialog, int *filter = nullptr);
QString PromptSaveFileName(const TFileDialogSpec &dialog, int *filter = nullptr);

// The last folder of each file dialog, by DialogKey ("Open ddx"); the main
// window keeps them between runs.
QString DialogKey(const TFileDialogSpec &dialog);
QHash<QString, QString> DialogFolders();
void SetDialogFolders(const QHash<QString, QString> &folders);
// The filter last chosen in each file dialog, by DialogKey; kept as the
// folders are.
QHash<QString, int> DialogFilters();
void SetDialogFilters(const QHash<QString, int> &filters);
// The folder of the file the last dialog of any kind returned.
QString LastDialogFolder();
void SetLastDialogFolder(const QString &folder);

// "Desc|*.x|Desc2|*.y" as a QFileDialog filter list ("Desc (*.x *.X);;...").
QString QtFilterFromPipes(const QString &pipes);

// Runs a handler called from Qt's event loop: the silent abort ends it
// quietly, any other failure shows in the error box; nothing escapes.
void RunGuarded(const std::function<void()> &handler);

// The hourglass for the length of a scope; the window repaints meanwhile.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

}  // namespace kpl27
