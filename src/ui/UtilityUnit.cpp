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

#include <algorithm>

namespace kpl27 {

namespace {
// The extensions of a dialog's filters, in their order ("csv" for
// "Spreadsheet CSV File|*.csv"); empty for a filter of every file.
QStringList FilterExtensions(const TFileDialogSpec &dialog)
{
    const QStringList parts = dialog.Filter.split(QLatin1Char('|'));
    QStringList exts;
    for (int i = 1; i < parts.size(); i += 2) {
        const QString first = parts[i].section(QLatin1Char(';'), 0, 0).trimmed();
        exts << (first.startsWith(QLatin1String("*.")) && first != QLatin1String("*.*") ? first.mid(2) : QString());
    }
    return exts;
}

// The extension a file saved with filter n gets when none is typed.
QString FilterExtension(const TFileDialogSpec &dialog, int n)
{
    const QString ext = FilterExtensions(dialog).value(n);
    return ext.isEmpty() ? dialog.DefaultExt : ext;
}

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
    QString GetOpenFileName(TFileDialogSpec &dialog) override { return Run(dialog, QFileDialog::AcceptOpen); }
    QString GetSaveFileName(TFileDialogSpec &dialog) override { return Run(dialog, QFileDialog::AcceptSave); }

private:
    static QString Run(TFileDialogSpec &dialog, QFileDialog::AcceptMode mode)
    {
        QFileDialog dlg(BoxOwner(), dialog.Title);
        dlg.setAcceptMode(mode);
        const QStringList filters = QtFilterFromPipes(dialog.Filter).split(QStringLiteral(";;"));
        dlg.setNameFilters(filters);
        // A name typed without an extension gets the chosen filter's, so
        // that the overwrite question asks about the file that is written.
        const auto follow = [&dlg, &dialog, filters](const QString &filter) {
            dlg.setDefaultSuffix(FilterExtension(dialog, int(filters.indexOf(filter))));
        };
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, follow);
        if (dialog.FilterIndex > 0 && dialog.FilterIndex < filters.size())
            dlg.selectNameFilter(filters.at(dialog.FilterIndex));
        follow(dlg.selectedNameFilter());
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
        dialog.FilterIndex = std::max(0, int(filters.indexOf(dlg.selectedNameFilter())));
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

QHash<QString, int> &FilterSlot()
{
    static QHash<QString, int> filters;
    return filters;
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

// Runs a file dialog in the folder it last returned a file from, on the
// filter last chosen in it; a dialog used for the first time starts where
// the last dialog of any kind left off. Remembers the folder of the file it
// returns now, and the filter.
QString PromptFile(const TFileDialogSpec &dialog, QString (TMessageService::*ask)(TFileDialogSpec &), int *filter)
{
    TFileDialogSpec chosen = dialog;
    const QString key = DialogKey(dialog);
    const QStringList exts = FilterExtensions(dialog);
    if (const auto last = FilterSlot().constFind(key); last != FilterSlot().constEnd() && *last >= 0 && *last < exts.size())
        chosen.FilterIndex = *last;
    if (chosen.Directory.isEmpty()) {
        for (const QString &folder : {FolderSlot().value(key), LastFolderSlot(), StartFolder()}) {
            if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
                chosen.Directory = folder;
                break;
            }
        }
    }
    QString fileName = (MessageService().*ask)(chosen);
    if (fileName.isEmpty())
        return fileName;
    const QString folder = QFileInfo(fileName).absolutePath();
    FolderSlot().insert(key, folder);
    LastFolderSlot() = folder;
    FilterSlot().insert(key, chosen.FilterIndex);
    // The filter decides the extension of a name typed without one, and
    // the kind of a name whose extension no filter names; a name that
    // ends in a filter's extension is of that filter, whichever was chosen.
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty() && ask == &TMessageService::GetSaveFileName && !FilterExtension(dialog, chosen.FilterIndex).isEmpty())
        fileName += u'.' + FilterExtension(dialog, chosen.FilterIndex);
    if (filter) {
        *filter = chosen.FilterIndex;
        for (int i = 0; i < exts.size(); ++i)
            if (!exts[i].isEmpty() && QFileInfo(fileName).suffix().compare(exts[i], Qt::CaseInsensitive) == 0) {
                *filter = i;
                break;
            }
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
QHash<QString, int> DialogFilters() { return FilterSlot(); }
void SetDialogFilters(const QHash<QString, int> &filters) { FilterSlot() = filters; }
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
QString PromptOpenFileName(const TFileDialogSpec &dialog, int *filter)
{
    return PromptFile(dialog, &TMessageService::GetOpenFileName, filter);
}

QString PromptSaveFileName(const TFileDialogSpec &dialog, int *filter)
{
    return PromptFile(dialog, &TMessageService::GetSaveFileName, filter);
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
