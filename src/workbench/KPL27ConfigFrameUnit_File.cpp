// SPDX-License-Identifier: GPL-3.0-or-later
// New, Open, Save and Save As of the device file.

#include "KPL27ConfigFrameUnit.h"

#include "AccessControlPage.h"
#include "NameListPage.h"

#include "data/ShareDataUnit.h"
#include "ui/UtilityUnit.h"

#include <QFileInfo>
#include <QLineEdit>

namespace kpl27 {

// Resets the device record and then redraws the pages from it. Clearing FSavePanelStr means no
// earlier button assignment counts as made for the panels now shown.
void TDefDeviceWorkFrame::NewDevice()
{
    FDevice->Init();
    ShowParameters();
    Page_NameList->ShowNameList();
    if (FHost)
        FHost->SetTitleFileName(Msg(TMsg::UnNamed));
    FSavePanelStr.clear();
    SetDataChanged(false);
}

void TDefDeviceWorkFrame::LoadFromFile()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Open");
    dialog.Filter = QStringLiteral("Device File(*.ddx)|*.ddx|All File(*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("ddx");
    dialog.MustExist = true;
    const QString fileName = PromptOpenFileName(dialog);
    if (fileName.isEmpty())
        return;
    try {
        // A file that cannot be read says why; it never opens as an empty device.
        CheckReadableFile(fileName);
        if (!FDevice->LoadFromFile(fileName))
            CheckReadableFile(fileName);  // gone since: "there is no such file"
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
    // The pages are redrawn only after the load step, so they show what the record now holds.
    ShowParameters();
    Page_NameList->ShowNameList();
    // The page's panel string after the redraw becomes the saved one, so a file that was just
    // opened counts as assigned for its own panels.
    FSavePanelStr = Page_NameList->PanelStr();
    if (FHost)
        FHost->SetTitleFileName(QFileInfo(fileName).absoluteFilePath());
    SetDataChanged(false);
}

// The page edits are copied into the device record before the write. SaveToFile writes only what
// the record holds, so changing this order would save stale data.
void TDefDeviceWorkFrame::SaveDeviceTo(const QString &fileName)
{
    StoreParameters();
    Page_NameList->StoreNameList();
    // The file carries the tags as the Information page shows them.
    FDevice->SetProjectName(Edit_ProjectName->text());
    FDevice->SetDeviceName(Edit_DeviceName->text());
    try {
        FDevice->SaveToFile(fileName);
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
}

// A device with no file name yet goes through Save As. If that dialog is cancelled, its false
// passes through to the caller.
bool TDefDeviceWorkFrame::Save()
{
    if (FDevice->DeviceFile().isEmpty())
        return SaveAs();
    SaveDeviceTo(FDevice->DeviceFile());
    SetDataChanged(false);
    return true;
}

// Returns true when the caller may go on: nothing changed, the save succeeded, or the user chose
// No. Cancel, or a Save As that was dropped, gives false.
bool TDefDeviceWorkFrame::QuerySaveDevice()
{
    if (!DataChanged())
        return true;
    switch (AskYesNoCancel(Msg(TMsg::DeviceDataChangedSave))) {
    case TAnswer::Yes: return Save();
    case TAnswer::No: return true;
    case TAnswer::Cancel: break;
    }
    return false;
}

bool TDefDeviceWorkFrame::SaveAs()
{
    TFileDialogSpec dialog;
    dialog.Title = QStringLiteral("Save");
    dialog.Filter = QStringLiteral("Device File(*.ddx)|*.ddx");
    dialog.DefaultExt = QStringLiteral("ddx");
    const QString fileName = PromptSaveFileName(dialog);
    if (fileName.isEmpty())
        return false;
    SaveDeviceTo(fileName);
    if (FHost)
        FHost->SetTitleFileName(QFileInfo(fileName).absoluteFilePath());
    SetDataChanged(false);
    return true;
}

bool TDefDeviceWorkFrame::QuerySaveAccessFile()
{
    return Page_AccessControl->QuerySaveAccessFile();
}

// Pushes a half-typed grid cell into the table so that a save or a check sees it.
void TDefDeviceWorkFrame::CommitPendingEdits()
{
    Page_NameList->CommitGridEditor();
}

}  // namespace kpl27
