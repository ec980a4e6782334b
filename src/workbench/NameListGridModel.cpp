// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameListGridModel.h"

#include "Artwork.h"
#include "NameListPage.h"
#include "data/Conversions.h"
#include "data/ListRules.h"
#include "data/ShareDataUnit.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace kpl27 {

// Builds a two-line tooltip: the fault from UncarriedCharsFault, then the text as ReplaceUncarried
// renders it. It is empty when there is no fault, and callers use that emptiness to mean the text
// is carried whole.
QString UncarriedCellTip(const QString &text)
{
    const QString fault = UncarriedCharsFault(text);
    if (fault.isEmpty())
        return {};
    return QStringLiteral("%1\nThe door station shows: %2").arg(fault, ReplaceUncarried(text));
}

// ---------------------------------------------------------------------------
// The grid's model

TNameListGridModel::TNameListGridModel(TNameListPage *page, TMyADODatasetModel *source)
    : QIdentityProxyModel(page), FPage(page)
{
    // The identity proxy maps rows and columns one to one onto the dataset model, so
    // TNameListColumn indexes both. The page is the proxy's Qt parent.
    setSourceModel(source);
}

QVariant TNameListGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display captions of the five named columns are replaced. colBtnPos, vertical
    // headers and every other role fall through to the source.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case colAddress: return QStringLiteral("User Code");
        case colRoomNo: return QStringLiteral("Room No.");
        case colName: return QStringLiteral("Name Lable");
        case colFDDip: return QStringLiteral("Monitor Dip");
        case colBtnIndex: return QStringLiteral("Call Button");
        default: break;
        }
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

QVariant TNameListGridModel::data(const QModelIndex &index, int role) const
{
    // The DIP cell's integer edit value drives its picture. The display text is blanked so only
    // the picture shows, and the source's display text moves into the tooltip instead.
    if (index.column() == colFDDip) {
        if (role == Qt::DecorationRole)
            return DipSwitchPicture(QIdentityProxyModel::data(index, Qt::EditRole).toInt(), DipSmallSize,
                                    ScreenPixelRatio());
        if (role == Qt::DisplayRole)
            return {};
        if (role == Qt::ToolTipRole)
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
    }
    // The cell value is looked up among the page's ButtonItems by Value, and a null cell is looked
    // up as -1. With no match, a non-negative number is shown as is: 7 shows "7", while null or -1
    // shows nothing. With a match, the row shows the item's description and its small picture, or
    // no picture when that is null.
    if (index.column() == colBtnIndex && (role == Qt::DisplayRole || role == Qt::DecorationRole)) {
        const QVariant v = QIdentityProxyModel::data(index, Qt::EditRole);
        const int value = v.isValid() ? v.toInt() : -1;
        const auto &items = FPage->ButtonItems();
        const auto item = std::find_if(items.begin(), items.end(), [value](const TButtonItem &i) { return i.Value == value; });
        if (item == items.end())
            return role == Qt::DisplayRole && v.isValid() && v.toInt() >= 0 ? QVariant(v.toInt()) : QVariant();
        if (role == Qt::DisplayRole)
            return item->Description;
        return item->Small.isNull() ? QVariant() : QVariant(item->Small);
    }
    // A text the station cannot show whole carries a warning sign, and its
    // tooltip names the characters.
    if ((index.column() == colRoomNo || index.column() == colName)
        && (role == Qt::DecorationRole || role == Qt::ToolTipRole)) {
        // The edit role gives the stored text, so the check runs on what the dataset holds rather
        // than on any display form.
        const QString tip = UncarriedCellTip(QIdentityProxyModel::data(index, Qt::EditRole).toString());
        if (tip.isEmpty())
            return {};
        if (role == Qt::ToolTipRole)
            return tip;
        // A small sign beside the text, whatever the row's height.
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(16, 16), ScreenPixelRatio());
    }
    return QIdentityProxyModel::data(index, role);
}

Qt::ItemFlags TNameListGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    // The user code, the DIP switch and the button position are read-only in the grid whatever the
    // source allows. The call button is edited through the delegate's combo.
    if (index.column() == colAddress || index.column() == colFDDip || index.column() == colBtnPos)
        f &= ~Qt::ItemIsEditable;
    return f;
}

void TNameListGridModel::ItemsChanged()
{
    // A change over the whole call-button column makes views fetch every description and picture
    // again. With no rows there is no valid range, so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0, colBtnIndex), index(rowCount() - 1, colBtnIndex));
}

// ---------------------------------------------------------------------------
// The editors

namespace {

// The editor of a room number or a name. It takes no more than the other
// cell of the row leaves of the 18 letters (and no more than its column
// holds); its tooltip says how many are left and names the characters the
// station cannot show, and a letter it refuses brings up the 18-letter
// warning beside it, naming the row.
class TNameCellEdit : public QLineEdit {
public:
    TNameCellEdit(QWidget *parent, const QModelIndex &index) : QLineEdit(parent)
    {
        setObjectName(QStringLiteral("Grid_NameEditor"));
        const bool room = index.column() == colRoomNo;
        // FOther is the length of the row's other text cell, read once when the editor opens.
        // Edits to that cell made while this editor is open are not seen.
        FOther = int(index.sibling(index.row(), room ? colName : colRoomNo).data(Qt::EditRole).toString().size());
        FUserCode = index.sibling(index.row(), colAddress).data(Qt::EditRole).toString();
        const int current = int(index.data(Qt::EditRole).toString().size());
        // A longer text the program itself wrote is not cut by opening the editor.
        setMaxLength(std::max(current, std::clamp(NameLetterLimit - FOther, 0, room ? RoomNoSize : NameSize)));
        // The tooltip and colour follow every change, including the text set by setEditorData.
        connect(this, &QLineEdit::textChanged, this, [this] { ShowState(); });
        ShowState();
    }

    // The warning shown when letters were refused; empty until then.
    const QString &Refused() const { return FRefused; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Counts how many characters the key would insert: the clipboard's length for Paste, the
        // key's text for a printable key, and zero for anything else.
        qsizetype inserted = 0;
        if (event->matches(QKeySequence::Paste))
            inserted = QApplication::clipboard()->text().size();
        else if (!event->text().isEmpty() && event->text().at(0).isPrint())
            inserted = event->text().size();
        // The selection is replaced by the insert. With a maximum of 6, a text of 5, nothing
        // selected and a paste of 3 characters, wanted is 8.
        const qsizetype wanted = text().size() - selectedText().size() + inserted;
        QLineEdit::keyPressEvent(event);
        // QLineEdit applies the maximum length itself; this check only notices that part of the
        // insert could not fit and shows the warning.
        if (inserted > 0 && wanted > maxLength())
            WarnRefused();
    }

private:
    void ShowState()
    {
        // The count goes negative when a stored text is longer than the limit, and it is shown as
        // 0 then. With the other cell at 12 letters and this one at 4, the tooltip says "2 of 18
        // letters left".
        const int left = NameLetterLimit - FOther - int(text().size());
        QString tip = QStringLiteral("%1 of 18 letters left for room number and name").arg(std::max(0, left));
        const QString uncarried = UncarriedCellTip(text());
        if (!uncarried.isEmpty())
            tip += QLatin1Char('\n') + uncarried;
        setToolTip(tip);
        QPalette pal = palette();
        // Restoring the application's text colour takes the red away again once the last uncarried
        // character is removed.
        pal.setColor(QPalette::Text, uncarried.isEmpty() ? QApplication::palette().color(QPalette::Text) : QColor(Qt::red));
        setPalette(pal);
        // The tooltip follows the typing once it shows.
        if (!uncarried.isEmpty() && hasFocus())
            QToolTip::showText(mapToGlobal(QPoint(0, height())), tip, this);
    }

    void WarnRefused()
    {
        // The user code is read once at creation and names the row, since the editor itself does
        // not show which row it is in. The warning stays up for 6000 ms below the editor.
        FRefused = QStringLiteral("%1 (User Code %2)").arg(Msg(TMsg::RoomNoNameTooLong), FUserCode);
        QToolTip::showText(mapToGlobal(QPoint(0, height())), FRefused, this, QRect(), 6000);
    }

    // Letters in the row's other text cell when the editor opened.
    int FOther = 0;
    // The row's user code, used only to name the row in the warning.
    QString FUserCode;
    QString FRefused;
};

// Chooses each cell's editor by column: a picture combo for the call button, TNameCellEdit for the
// room number and name, and the default editor for anything else.
class TNameListDelegate : public QStyledItemDelegate {
public:
    explicit TNameListDelegate(TNameListPage *page) : QStyledItemDelegate(page), FPage(page) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Each item carries its large picture, description and Value as item data. The icon size
        // starts at one panel picture and grows to fit the largest picture.
        if (index.column() == colBtnIndex) {
            auto *combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("Grid_BtnIndexEditor"));
            QSize iconSize(PanelPictureWidth, PanelPictureHeight);
            for (const TButtonItem &item : FPage->ButtonItems()) {
                combo->addItem(item.Large.isNull() ? QIcon() : QIcon(item.Large), item.Description, item.Value);
                if (!item.Large.isNull())
                    iconSize = iconSize.expandedTo(item.Large.deviceIndependentSize().toSize());
            }
            combo->setIconSize(iconSize);
            combo->setMaxVisibleItems(3);
            // Picking an item commits the choice and closes the editor at once, without waiting
            // for focus to leave. The const_cast is needed because createEditor is const and the
            // signals are not.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                auto *self = const_cast<TNameListDelegate *>(this);
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            return combo;
        }
        if (index.column() == colRoomNo || index.column() == colName)
            return new TNameCellEdit(parent, index);
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The item whose data equals the cell value is selected, with null looked up as -1. When
        // no item matches, the index is -1 and nothing is selected.
        if (auto *combo = qobject_cast<QComboBox *>(editor); combo && index.column() == colBtnIndex) {
            const QVariant v = index.data(Qt::EditRole);
            combo->setCurrentIndex(combo->findData(v.isValid() ? v.toInt() : -1));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor); combo && index.column() == colBtnIndex) {
            // With no item selected, the cell is left unchanged.
            if (combo->currentIndex() >= 0)
                model->setData(index, combo->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TNameListPage *FPage;
};

}  // namespace

QAbstractItemDelegate *MakeNameListDelegate(TNameListPage *page)
{
    // The page is the delegate's Qt parent, so the delegate lives as long as the page.
    return new TNameListDelegate(page);
}

}  // namespace kpl27
