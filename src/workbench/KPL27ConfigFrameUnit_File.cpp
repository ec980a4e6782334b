// New, Open, Save and Save As of the device file.

#include "KPL27ConfigFrameUnit.h"

#include "data/ShareDataUnit.h"
#include "shell/UtilityUnit.h"

#include <QFileInfo>

namespace kpl27 {

void TDefDeviceWorkFrame::NewDevice()
{
    FDevice->Init();
    ShowParameters();
    ShowNameList();
    if (FHost)
        FHost->SetTitleFileName(Msg(TMsg::UnNamed));
    FSavePanelStr.clear();
    FDataChanged = false;
}

void TDefDeviceWorkFrame::LoadFromFile()
{
    TFileDialogSpec spec;
    spec.Title = QStringLiteral("Open");
    spec.Filter = QStringLiteral("Device File(*.ddx)|*.ddx|All File(*.*)|*.*");
    spec.DefaultExt = QStringLiteral("ddx");
    spec.MustExist = true;
    const QString fileName = PromptOpenFileName(spec);
    if (fileName.isEmpty())
        return;
    try {
        if (!FDevice->LoadFromFile(fileName))
            ShowErrorAndAbort(Msg(TMsg::InvalidFile));
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
    ShowParameters();
    ShowNameList();
    FSavePanelStr = FDevice->NameListModel();
    if (FHost)
        FHost->SetTitleFileName(QFileInfo(fileName).absoluteFilePath());
    FDataChanged = false;
}

void TDefDeviceWorkFrame::SaveDeviceTo(const QString &fileName)
{
    StoreParameters();
    StoreNameList();
    try {
        FDevice->SaveToFile(fileName);
    } catch (const EFileError &e) {
        ShowErrorAndAbort(e.Message());
    }
}

bool TDefDeviceWorkFrame::Save()
{
    if (FDevice->DeviceFile().isEmpty())
        return SaveAs();
    SaveDeviceTo(FDevice->DeviceFile());
    FDataChanged = false;
    return true;
}

bool TDefDeviceWorkFrame::SaveAs()
{
    TFileDialogSpec spec;
    spec.Title = QStringLiteral("Save");
    spec.Filter = QStringLiteral("Device File(*.ddx)|*.ddx");
    spec.DefaultExt = QStringLiteral("ddx");
    const QString fileName = PromptSaveFileName(spec);
    if (fileName.isEmpty())
        return false;
    SaveDeviceTo(fileName);
    if (FHost)
        FHost->SetTitleFileName(QFileInfo(fileName).absoluteFilePath());
    FDataChanged = false;
    return true;
}

bool TDefDeviceWorkFrame::QuerySaveAccessFile()
{
    // The offline card list arrives with the access pages.
    return true;
}

void TDefDeviceWorkFrame::ShowNameList()
{
    // The name-list page arrives with its own work.
}

void TDefDeviceWorkFrame::StoreNameList()
{
}

}  // namespace kpl27
