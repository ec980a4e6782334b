// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NameList page's grid: the view of the name-list table with the page's
// captions and pictures, and the cell editors. Room number and name cells
// that hold characters the station's code page cannot carry are marked, and
// their tooltip names the characters; the editors say how many of the 18
// letters are left and warn when they refuse one.

#include <QIdentityProxyModel>
#include <QString>

class QAbstractItemDelegate;

namespace kpl27 {

class TNameListPage;
class TMyADODatasetModel;

// Columns of Query_NameList.
enum TNameListColumn { colAddress = 0, colRoomNo, colName, colFDDip, colBtnPos, colBtnIndex };

// Its fields.
inline const QString fAddress = QStringLiteral("Address");
inline const QString fRoomNo = QStringLiteral("RoomNo");
inline const QString fName = QStringLiteral("Name");
inline const QString fFDDip = QStringLiteral("FDDip");
inline const QString fBtnPos = QStringLiteral("BtnPos");
inline const QString fBtnIndex = QStringLiteral("BtnIndex");

// The grid's view of the name-list table: the page's captions, the DIP
// picture of each flat, the call button as its picture and description, and
// the mark of texts the station cannot show.
class TNameListGridModel : public QIdentityProxyModel {
public:
    TNameListGridModel(TNameListPage *page, TMyADODatasetModel *source);

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The button pictures were rebuilt: every call-button cell changes.
    void ItemsChanged();

private:
    TNameListPage *FPage;
};

// The tooltip of a room number or name the station's code page cannot carry
// whole, or empty when it can.
QString UncarriedCellTip(const QString &text);

// The editors of the grid: room number and name within their columns and
// the 18 letters they share, the call button chosen from the picture list.
QAbstractItemDelegate *MakeNameListDelegate(TNameListPage *page);

}  // namespace kpl27
