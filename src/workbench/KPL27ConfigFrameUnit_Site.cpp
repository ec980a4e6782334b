// SPDX-License-Identifier: GPL-3.0-or-later
// File > Export Site File and File > Compare With Station: the window's
// configuration as a site file, and the plan of a download shown before
// anything is written.

#include "KPL27ConfigFrameUnit.h"

#include "NameListPage.h"
#include "OperationRunner.h"

#include "data/Conversions.h"
#include "data/ShareDataUnit.h"
#include "data/SiteFile.h"
#include "operations/SiteOps.h"
#include "ui/UtilityUnit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kpl27 {

namespace {

// The configuration the window holds (parameters, tags, panels, buttons and
// names as the pages show them), checked as a site file is.
TSiteConfig CollectSite(TDefDeviceWorkFrame &frame)
{
    frame.StoreParameters();
    frame.Page_NameList->StoreNameList();
    TDevice_KPL27 &d = frame.Device();
    d.SetProjectName(frame.Edit_ProjectName->text());
    d.SetDeviceName(frame.Edit_DeviceName->text());
    TSiteConfig site = SiteFromDevice(d);
    // The page keeps a row for every flat; a flat without room number, name
    // and button is nothing the station holds.
    std::erase_if(site.Names, [](const TSiteNameRow &r) { return r.RoomNo.isEmpty() && r.Name.isEmpty() && r.Position < 0; });
    if (const QStringList faults = CheckSite(site); !faults.isEmpty())
        ShowErrorAndAbort(faults.join(u'\n'));
    return site;
}

// The changes a download makes, with "Download Changes" and "Cancel".
bool ConfirmChanges(QWidget *parent, const TSitePlan &plan)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SiteChangesForm"));
    dialog.setWindowTitle(QStringLiteral("Compare With Station"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(QStringLiteral("A download changes these fields on the station (station -> window):"), &dialog);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("List_Changes"));
    for (const TSiteChange &c : plan.Diff.All())
        list->addItem(c.Text());
    label->setBuddy(list);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *download = buttons->addButton(QStringLiteral("&Download Changes"), QDialogButtonBox::AcceptRole);
    download->setObjectName(QStringLiteral("Btn_DownloadChanges"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(560, 320);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

void TDefDeviceWorkFrame::ExportSiteFile()
{
    TSiteConfig site = CollectSite(*this);
    // The code page this program sends the names and tags in.
    site.CodePage = QString::fromLatin1(AnsiCodePage());
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Export Site File");
    dialog.Filter = QStringLiteral("Site File(*.yaml)|*.yaml|JSON Site File(*.json)|*.json");
    dialog.DefaultExt = QStringLiteral("yaml");
    const QString fileName = PromptSaveFileName(dialog);
    if (fileName.isEmpty())
        return;
    try {
        WriteSiteFile(fileName, site);
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
}

void TDefDeviceWorkFrame::CompareWithStation()
{
    if (!DeviceLinked())
        ShowErrorAndAbort(Msg(TMsg::DeviceNotConnected));
    const TSiteConfig site = CollectSite(*this);
    TSitePlan plan;
    const TOpResult planned = RunOperation(this, [&](TInteraction &ui) { return PlanSite(ui, site, plan); });
    if (!planned.Ok()) {
        ReportResult(planned);
        return;
    }
    if (!plan.Changes()) {
        ShowInfo(QStringLiteral("No change: the station holds this configuration."));
        return;
    }
    if (!ConfirmChanges(this, plan))
        return;
    const QString base = FDevice->DeviceFile().isEmpty() ? QStringLiteral("station") : QFileInfo(FDevice->DeviceFile()).completeBaseName();
    RunAndReport(this, [&](TInteraction &ui) {
        TSiteApplied applied;
        TOpResult r = ApplySite(ui, site, plan, DefaultSiteBackupDir(), base, applied);
        if (r.Ok())
            r.Message = Msg(TMsg::DownloadSuccess) + QStringLiteral("\nBackup of the station as it was: ") + applied.BackupFile;
        return r;
    });
}

}  // namespace kpl27
