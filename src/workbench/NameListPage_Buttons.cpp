// SPDX-License-Identifier: GPL-3.0-or-later
// The NameList page's call-button layout: the panels chosen, the button
// pictures and lists, Button Auto Position, Clear Call Button, the control
// buttons and the check of the button map before a download.

#include "NameListPage.h"
#include "NameListGridModel.h"

#include "Artwork.h"
#include "KPL27ConfigFrameUnit.h"
#include "data/ShareDataUnit.h"
#include "ui/UtilityUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>

#include <set>

namespace kpl27 {

namespace {
// "Uploading name list %d" with the number in place of %d.
QString WithNumber(const QString &format, int n)
{
    QString s = format;
    const int at = s.indexOf(QLatin1String("%d"));
    return at < 0 ? s : s.replace(at, 2, QString::number(n));
}
}  // namespace

// ---------------------------------------------------------------------------
// Panels and buttons

TPanelSet TNameListPage::Panels() const
{
    return PanelSet(CB_MType->currentText(), CB_E1Type->currentText(), CB_E2Type->currentText());
}

QString TNameListPage::GetPanelStr() const
{
    return kpl27::GetPanelStr(CB_MType->currentText(), CB_E1Type->currentText(), CB_E2Type->currentText());
}

// Both conversions read the panels chosen at the moment of the call, so the same button number can
// give another position after the panels change.
int TNameListPage::BtnIndexToPos(int n) const { return kpl27::BtnIndexToPos(Panels(), n); }
int TNameListPage::BtnPosToIndex(int p) const { return kpl27::BtnPosToIndex(Panels(), p); }

void TNameListPage::RefreshCounts()
{
    // The combo handlers each update only their own count. This re-reads all three, so the totals
    // used by Btn_AutoGridClick and CheckButtonMap match the combos.
    const TPanelSet p = Panels();
    FMTypeBtnCount = p.Main.Buttons;
    FE1TypeBtnCount = p.Ext1.Buttons;
    FE2TypeBtnCount = p.Ext2.Buttons;
}

void TNameListPage::ShowPanelPicture(QLabel *label, const QPixmap &picture)
{
    QPixmap pm = picture;
    // White becomes transparent, so the panel drawing shows on the label's own background.
    pm.setMask(pm.createMaskFromColor(Qt::white));
    label->setPixmap(pm);
}

void TNameListPage::CB_MTypePropertiesChange()
{
    // With no choice made, the combo falls back to its none entry, so the index into
    // MainPanelTypes below is never -1.
    if (CB_MType->currentIndex() < 0)
        CB_MType->setCurrentIndex(MainNoneIndex);
    const TPanelType &t = MainPanelTypes[size_t(CB_MType->currentIndex())];
    FMTypeBtnCount = t.Buttons;
    ShowPanelPicture(Map_KPL27_1, MainDevicePicture(t.Picture));
    UpdateDownloadButtons();
    FFrame->SetDataChangedMark();
}

void TNameListPage::CB_E1TypePropertiesChange()
{
    if (CB_E1Type->currentIndex() < 0)
        CB_E1Type->setCurrentIndex(ExtNoneIndex);
    const TPanelType &t = ExtPanelTypes[size_t(CB_E1Type->currentIndex())];
    FE1TypeBtnCount = t.Buttons;
    ShowPanelPicture(Map_KPL27_2, ExtDevicePicture(t.Picture));
    // Extension panel 2 is only fitted after extension panel 1.
    if (CB_E1Type->currentIndex() == ExtNoneIndex) {
        // Extension 2 is reset to none and locked while extension 1 is none. Choosing an extension
        // 1 only unlocks it and leaves it at none.
        CB_E2Type->setCurrentIndex(ExtNoneIndex);
        CB_E2Type->setEnabled(false);
    } else {
        CB_E2Type->setEnabled(true);
    }
    UpdateDownloadButtons();
    FFrame->SetDataChangedMark();
}

void TNameListPage::CB_E2TypePropertiesChange()
{
    if (CB_E2Type->currentIndex() < 0)
        CB_E2Type->setCurrentIndex(ExtNoneIndex);
    const TPanelType &t = ExtPanelTypes[size_t(CB_E2Type->currentIndex())];
    FE2TypeBtnCount = t.Buttons;
    ShowPanelPicture(Map_KPL27_3, ExtDevicePicture(t.Picture));
    UpdateDownloadButtons();
    FFrame->SetDataChangedMark();
}

void TNameListPage::UpdateDownloadButtons()
{
    // The downloads wait for a button assignment made for the panels shown.
    const bool same = GetPanelStr() == FFrame->SavePanelStr();
    Btn_DownloadMap->setEnabled(same);
    Btn_DownloadNameList->setEnabled(same);
    Btn_AutoGrid->setEnabled(true);
}

void TNameListPage::BuildButtonImages()
{
    const TPanelSet panels = Panels();
    // Drawn for the screen's pixel ratio, so the marks stay crisp when scaled.
    const qreal dpr = ScreenPixelRatio();
    const QPixmap picture = PanelsPicture(panels, dpr);
    const QSize small = SmallButtonPictureSize(panels);
    FButtonItems.clear();
    // Uses the cached counts as they stand. Button i+1 gets the picture DrawButtonImage draws for
    // index i.
    const int count = FMTypeBtnCount + FE1TypeBtnCount + FE2TypeBtnCount;
    for (int i = 0; i < count; ++i) {
        TButtonItem item;
        item.Value = i + 1;
        item.Description = QLatin1Char(' ') + WithNumber(Msg(TMsg::ButtonLabel), i + 1);
        item.Large = DrawButtonImage(picture, panels, i);
        // Scaled to device pixels and then tagged with the ratio, so it shows at the logical small
        // size: a 16x16 size at ratio 2 becomes a 32x32 pixmap drawn as 16x16.
        item.Small = item.Large.scaled(small * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        item.Small.setDevicePixelRatio(dpr);
        // White is see-through in both lists.
        item.Large.setMask(item.Large.createMaskFromColor(Qt::white));
        item.Small.setMask(item.Small.createMaskFromColor(Qt::white));
        FButtonItems.push_back(std::move(item));
    }
    TButtonItem none;
    none.Value = -1;
    none.Description = QLatin1Char(' ') + Msg(TMsg::None);
    // " None" goes last, so in the combos index 0 is button 1 and index 1 is button 2, which
    // Btn_AutoGridClick relies on.
    FButtonItems.push_back(none);
    FillButtonCombo(ICB_Cancel);
    FillButtonCombo(ICB_GM);
    FGridModel->ItemsChanged();
}

void TNameListPage::FillButtonCombo(QComboBox *combo)
{
    // Signals are blocked so that clearing and refilling run no change handlers. The combo ends
    // with no choice.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const TButtonItem &item : FButtonItems)
        combo->addItem(item.Small.isNull() ? QIcon() : QIcon(item.Small), item.Description, item.Value);
    combo->setCurrentIndex(-1);
}

int TNameListPage::SelectedValue(const QComboBox *combo) const
{
    // No choice reads as -1, the same value as " None".
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

// ---------------------------------------------------------------------------
// Auto position, clearing, control buttons

void TNameListPage::Btn_AutoGridClick()
{
    RefreshCounts();
    const int total = FMTypeBtnCount + FE1TypeBtnCount + FE2TypeBtnCount;
    // More buttons than the 32 flats cannot all be assigned, so the operation ends here.
    if (total > 32)
        ShowErrorAndAbort(Msg(TMsg::OutOfSystemRange));
    int start = Edit_StartUserCode->value();
    // If the last flat, start + total - 1, would pass 32, the start moves back so that the last is
    // 32. For example, 20 buttons from start 20 becomes start 13, flats 13 to 32.
    if (FMTypeBtnCount + start + FE1TypeBtnCount + FE2TypeBtnCount - 1 > 32) {
        start = 33 - total;
        Edit_StartUserCode->setValue(start);
    }
    const bool control = Chk_GMButton->isChecked();
    ICB_Cancel->setEnabled(control);
    ICB_GM->setEnabled(control);
    ICB_Cancel->setCurrentIndex(-1);
    ICB_GM->setCurrentIndex(-1);
    BuildButtonImages();

    // With the control buttons on, buttons 1 and 2 go to Cancel and Manage and the flats take 3
    // onwards. Start 5 and total 10 give flats 5 to 12 buttons 3 to 10, and every other flat -1.
    // Without them, flats 5 to 14 get 1 to 10.
    const int g = control ? 2 : 0;
    Query_NameList->CheckBrowseMode();
    {
        TInternalEdit internal(this);
        // Moves the cursor to the start flat when the block ends, also when an edit fails. It is
        // destroyed before TInternalEdit, so the move happens while the internal-edit flag is
        // still set.
        struct TGoToStart {
            TNameListPage *page;
            int start;
            ~TGoToStart()
            {
                Quietly([this] { page->LocateAddress(start); });
            }
        } goToStart{this, start};
        TMyADODataset &q = *Query_NameList;
        for (int a = 1; a <= 32; ++a) {
            int index = -1;
            if (a >= start && a <= start + total - g - 1)
                index = g + a - start + 1;
            // A flat with no row is skipped.
            if (!LocateAddress(a))
                continue;
            q.Edit();
            q.FieldByName(fBtnIndex).SetAsInteger(index);
            q.FieldByName(fBtnPos).SetAsString(QString::number(BtnIndexToPos(index)));
            q.Post();
        }
    }
    // The cursor stands on the start flat here, so the grid selects that row.
    Grid_NameList->selectRow(Query_NameList->CurrentRow());

    if (control) {
        // Picks buttons 1 and 2, the two the loop left to no flat.
        ICB_Cancel->setCurrentIndex(0);
        ICB_GM->setCurrentIndex(1);
    }
    Btn_DownloadMap->setEnabled(true);
    Btn_DownloadNameList->setEnabled(true);
    // Recording the panel string makes UpdateDownloadButtons keep the downloads enabled until the
    // panels change.
    FFrame->SetSavePanelStr(GetPanelStr());
    FFrame->SetDataChangedMark();
}

void TNameListPage::Btn_ClearNameListClick()
{
    Query_NameList->CheckBrowseMode();
    {
        TInternalEdit internal(this);
        TMyADODataset &q = *Query_NameList;
        // Every row gets -1 (no button) in both fields. Names and the control combos stay as they
        // are.
        for (q.First(); !q.Eof(); q.Next()) {
            q.Edit();
            q.FieldByName(fBtnIndex).SetAsInteger(-1);
            q.FieldByName(fBtnPos).SetAsString(QStringLiteral("-1"));
            q.Post();
        }
        q.First();
    }
    Grid_NameList->selectRow(0);
}

void TNameListPage::Chk_GMButtonClick()
{
    const bool on = Chk_GMButton->isChecked();
    ICB_Cancel->setEnabled(on);
    ICB_GM->setEnabled(on);
    // Turning the option off empties both choices. Turning it on leaves them empty until they are
    // chosen or set by Button Auto Position.
    if (!on) {
        ICB_Cancel->setCurrentIndex(-1);
        ICB_GM->setCurrentIndex(-1);
    }
}

void TNameListPage::CheckButtonMap()
{
    CommitGridEditor();  // the check sees what is typed
    RefreshCounts();
    // No panel chosen means no buttons, so the operation ends.
    if (FMTypeBtnCount == 0 && FE1TypeBtnCount == 0 && FE2TypeBtnCount == 0)
        ShowErrorAndAbort(Msg(TMsg::PanelPresetNeeded));
    TMyADODataset &q = *Query_NameList;
    // Puts the cursor back on the first row when the check ends, also after an abort.
    struct TBackToFirst {
        TMyADODataset &q;
        ~TBackToFirst()
        {
            Quietly([this] { q.First(); });
        }
    } backToFirst{q};
    std::set<int> used;
    // The second use of any button number ends the operation with the duplicate message.
    auto take = [&](int button) {
        if (!used.insert(button).second)
            ShowErrorAndAbort(Msg(TMsg::ButtonPosDuplicate));
    };
    for (q.First(); !q.Eof(); q.Next()) {
        const int button = q.FieldByName(fBtnIndex).AsInteger();
        // Flats without a button (-1) may repeat freely.
        if (button >= 0)
            take(button);
    }
    // The control buttons count too, the value of " None" included.
    if (Chk_GMButton->isChecked()) {
        // Both combos on " None" is therefore a duplicate, as is Cancel on a button a flat already
        // uses.
        for (const QComboBox *c : {ICB_Cancel, ICB_GM})
            if (c->currentIndex() >= 0)
                take(SelectedValue(c));
    }
}

}  // namespace kpl27
