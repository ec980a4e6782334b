// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer's hands on the NameList page: choosing panels, typing into
// the grid, reading the rows back.

#include "support/StationWindow.h"
#include "workbench/KPL27ConfigFrameUnit.h"
#include "workbench/NameListPage.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QTableView>

#include <gtest/gtest.h>

namespace kpl27::testing {

enum { gcAddress = 0, gcRoomNo, gcName, gcFDDip, gcBtnPos, gcBtnIndex };

struct TRowState {
    QString RoomNo, Name;
    int BtnIndex = -1, BtnPos = -1;
    bool operator==(const TRowState &o) const
    {
        return RoomNo == o.RoomNo && Name == o.Name && BtnIndex == o.BtnIndex && BtnPos == o.BtnPos;
    }
};

inline void PrintTo(const TRowState &r, std::ostream *os)
{
    *os << "{" << r.RoomNo.toStdString() << "|" << r.Name.toStdString() << "|" << r.BtnIndex << "|" << r.BtnPos << "}";
}

inline TNameListPage &Page(TStationWindow &w) { return *w.Frame().Page_NameList; }

inline void ChoosePanels(TNameListPage &p, const QString &main, const QString &ext1, const QString &ext2)
{
    p.CB_MType->setCurrentText(main);
    p.CB_E1Type->setCurrentText(ext1);
    p.CB_E2Type->setCurrentText(ext2);
}

// What the grid shows for flat address a (1 to 32).
inline TRowState Row(TNameListPage &p, int a)
{
    const QAbstractItemModel *m = p.Grid_NameList->model();
    TRowState r;
    r.RoomNo = m->index(a - 1, gcRoomNo).data(Qt::EditRole).toString();
    r.Name = m->index(a - 1, gcName).data(Qt::EditRole).toString();
    r.BtnIndex = m->index(a - 1, gcBtnIndex).data(Qt::EditRole).toInt();
    r.BtnPos = m->index(a - 1, gcBtnPos).data(Qt::EditRole).toString().toInt();
    return r;
}

// Typing into a cell of the grid, as the installer does.
inline bool Type(TNameListPage &p, int a, int column, const QVariant &value)
{
    QAbstractItemModel *m = p.Grid_NameList->model();
    return m->setData(m->index(a - 1, column), value, Qt::EditRole);
}

inline void TypeNames(TNameListPage &p, int a, const QString &roomNo, const QString &name)
{
    Type(p, a, gcRoomNo, roomNo);
    Type(p, a, gcName, name);
}

}  // namespace kpl27::testing
