// SPDX-License-Identifier: GPL-3.0-or-later
#include "UtilityUnit.h"

#include "data/ShareDataUnit.h"

#include <QApplication>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QMessageBox>
#include <QPushButton>

namespace kpl27 {

namespace {
QWidget *BoxOwner()
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    return nullptr;
}

// A message box sizes itself to its text and buttons; a short text would
// leave the desktop too little room for the title ("KPL27-Config" when the
// caption is empty, else the caption and the program's name).
int Exec(QMessageBox &box)
{
    const QString app = QGuiApplication::applicationDisplayName();
    const QString caption = box.windowTitle();
    const QString title = caption.isEmpty() ? app
                          : caption.contains(app) ? caption
                                                  : caption + QStringLiteral(" \u2014 ") + app;
    QFont font = box.font();
    font.setBold(true);
    // The desktop's own buttons and icon stand beside the title.
    const int width = QFontMetrics(font).horizontalAdvance(title) + 8 * QFontMetrics(font).height();
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box.exec();
}

class TWidgetMessageService : public TMessageService {
public:
    void ShowError(const QString &text) override
    {
        QMessageBox box(QMessageBox::Critical, Msg(TMsg::Error), text, QMessageBox::Ok, BoxOwner());
        Exec(box);
    }
    void ShowInfo(const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, BoxOwner());
        Exec(box);
    }
    bool AskYesNo(const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, Msg(TMsg::Confirm), text, QMessageBox::Yes | QMessageBox::No,
                        BoxOwner());
        return Exec(box) == QMessageBox::Yes;
    }
    TAnswer AskYesNoCancel(const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, Msg(TMsg::Confirm), text,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, BoxOwner());
        switch (Exec(box)) {
        case QMessageBox::Yes: return TAnswer::Yes;
        case QMessageBox::No: return TAnswer::No;
        default: return TAnswer::Cancel;
        }
    }
    QString GetOpenFileName(const TFileDialogSpec &dialog) override { return Run(dialog, QFileDialog::AcceptOpen); }
    QString GetSaveFileName(const TFileDialogSpec &dialog) override { return Run(dialog, QFileDialog::AcceptSave); }

private:
    static QString Run(const TFileDialogSpec &dialog, QFileDialog::AcceptMode mode)
    {
        QFileDialog dlg(BoxOwner(), dialog.Title);
        dlg.setAcceptMode(mode);
        dlg.setNameFilters(QtFilterFromPipes(dialog.Filter).split(QStringLiteral(";;")));
        dlg.setDefaultSuffix(dialog.DefaultExt);
        if (mode == QFileDialog::AcceptOpen)
            dlg.setFileMode(dialog.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        else
            dlg.setOption(QFileDialog::DontConfirmOverwrite, !dialog.ConfirmOverwrite);
        if (!dialog.Directory.isEmpty() && QFileInfo(dialog.Directory).isDir())
            dlg.setDirectory(dialog.Directory);
        if (!dialog.InitialName.isEmpty())
            dlg.selectFile(dialog.InitialName);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {};
        return QFileInfo(dlg.selectedFiles().constFirst()).absoluteFilePath();
    }
};

std::unique_ptr<TMessageService> &ServiceSlot()
{
    static std::unique_ptr<TMessageService> service;
    return service;
}

QHash<QString, QString> &FolderSlot()
{
    static QHash<QString, QString> folders;
    return folders;
}

QString &LastFolderSlot()
{
    static QString folder;
    return folder;
}

// Where a dialog without a folder of its own starts: the user's documents,
// else the home folder; never the working folder (for an installed program
// that is wherever the desktop started it).
QString StartFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Runs a file dialog in the folder it last returned a file from; a dialog
// used for the first time starts where the last dialog of any kind left
// off. Remembers the folder of the file it returns now.
QString PromptFile(const TFileDialogSpec &dialog, QString (TMessageService::*ask)(const TFileDialogSpec &))
{
    TFileDialogSpec chosen = dialog;
    const QString key = DialogKey(dialog);
    if (chosen.Directory.isEmpty()) {
        for (const QString &folder : {FolderSlot().value(key), LastFolderSlot(), StartFolder()}) {
            if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
                chosen.Directory = folder;
                break;
            }
        }
    }
    const QString fileName = (MessageService().*ask)(chosen);
    if (!fileName.isEmpty()) {
        const QString folder = QFileInfo(fileName).absolutePath();
        FolderSlot().insert(key, folder);
        LastFolderSlot() = folder;
    }
    return fileName;
}
}  // namespace

QString DialogKey(const TFileDialogSpec &dialog)
{
    QString key = (dialog.Title + QLatin1Char(' ') + dialog.DefaultExt).trimmed();
    for (QChar &c : key)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('='))
            c = QLatin1Char('_');
    return key;
}

QHash<QString, QString> DialogFolders() { return FolderSlot(); }
void SetDialogFolders(const QHash<QString, QString> &folders) { FolderSlot() = folders; }
QString LastDialogFolder() { return LastFolderSlot(); }
void SetLastDialogFolder(const QString &folder) { LastFolderSlot() = folder; }

std::unique_ptr<TMessageService> MakeWidgetMessageService()
{
    return std::make_unique<TWidgetMessageService>();
}

std::unique_ptr<TMessageService> SetMessageService(std::unique_ptr<TMessageService> service)
{
    std::swap(ServiceSlot(), service);
    return service;
}

TMessageService &MessageService()
{
    auto &slot = ServiceSlot();
    if (!slot)
        slot = MakeWidgetMessageService();
    return *slot;
}

void ShowErrorAndAbort(const QString &text)
{
    MessageService().ShowError(text);
    throw EAbort();
}

void ShowError(const QString &text) { MessageService().ShowError(text); }
void ShowInfo(const QString &text) { MessageService().ShowInfo(text); }
bool AskYesNo(const QString &text) { return MessageService().AskYesNo(text); }
TAnswer AskYesNoCancel(const QString &text) { return MessageService().AskYesNoCancel(text); }
QString PromptOpenFileName(const TFileDialogSpec &dialog)
{
    return PromptFile(dialog, &TMessageService::GetOpenFileName);
}

QString PromptSaveFileName(const TFileDialogSpec &dialog)
{
    return PromptFile(dialog, &TMessageService::GetSaveFileName);
}

QString QtFilterFromPipes(const QString &pipes)
{
    const QStringList parts = pipes.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Linux names are case-sensitive: offer both spellings of a pattern.
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            if (p != QLatin1String("*.*") && p.toLower() != p)
                patterns << p.toLower();
            else if (p != QLatin1String("*.*") && p.toUpper() != p)
                patterns << p.toUpper();
        }
        const QString pattern = patterns.join(QLatin1Char(' ')).replace(QLatin1String("*.*"), QLatin1String("*"));
        QString desc = parts[i];
        const int paren = desc.indexOf(QLatin1Char('('));
        if (paren > 0)
            desc = desc.left(paren).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(desc, pattern);
    }
    return filters.join(QStringLiteral(";;"));
}

void RunGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        try {
            ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            ShowError(QStringLiteral("Unexpected error"));
        } catch (...) {
        }
    }
}

TBusyCursor::TBusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor()
{
    QApplication::restoreOverrideCursor();
}

}  // namespace kpl27
