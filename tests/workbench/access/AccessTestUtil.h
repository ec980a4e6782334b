// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Access Control page against the simulated station: a linked window
// on that page, cards for the station and for files, and the modal dialogs
// driven as the installer would.

#include "data/DeviceDataUnit.h"
#include "data/ShareDataUnit.h"
#include "support/StationWindow.h"
#include "workbench/KPL27ConfigFrameUnit.h"
#include "workbench/AccessControlPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace kpl27::testing {

// linked true writes Config.xml, starts the station and waits for the link; false gives a window
// with no Config.xml and no station.
class TAccessWindow : public TStationWindow {
public:
    explicit TAccessWindow(bool linked = true) : TStationWindow(linked, linked)
    {
        if (linked) {
            // A single No is queued for a yes/no question asked while the window links; with an
            // empty queue such a question would set Unexpected.
            Boxes->Answers = {TAnswer::No};
            OpenLinked();
        } else {
            Open();
        }
        // Only the recorded boxes are cleared, so each test sees just its own; any answers still
        // queued remain.
        Boxes->Clear();
        Frame().PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgAccessControl);
    }
    TAccessControlPage &Page() { return *Frame().Page_AccessControl; }
    void ShowFilePage() { Page().AccessPager->setCurrentIndex(1); }
    QString File(const QString &name) const { return Dir.filePath(name); }
};

// "cardNo/userCode" entries as a card list.
inline TCardList Cards(const QStringList &entries)
{
    // Each entry is keyed by its card number: "10000001/05" gives CardNo 10000001 and UserCode 05,
    // and an entry without a slash gets an empty UserCode.
    TCardList list;
    for (const QString &e : entries) {
        auto item = std::make_unique<TCardItem>();
        item->CardNo = e.section(QLatin1Char('/'), 0, 0);
        item->UserCode = e.section(QLatin1Char('/'), 1, 1);
        const QString key = item->CardNo;
        list.AddObject(key, std::move(item));
    }
    return list;
}

inline QStringList Entries(const TCardList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Objects(i)->CardNo + QLatin1Char('/') + list.Objects(i)->UserCode;
    return out;
}

inline QStringList Sequence(int first, int count, int userCode)
{
    QStringList out;
    // Numbers are zero-padded to 8 and 2 digits: Sequence(1, 2, 5) gives "00000001/05" and
    // "00000002/05".
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1/%2").arg(first + i, 8, 10, QLatin1Char('0')).arg(userCode, 2, 10, QLatin1Char('0'));
    return out;
}

inline void WriteCardFile(const QString &path, const QStringList &entries, const QString &mAdd = QString(),
                          const QString &mDel = QString())
{
    // The file is written with the program's own save routine, so tests read it exactly as the
    // program would.
    TDevice_KPL27::SaveCardList(Cards(entries), mAdd, mDel, path);
}

inline QStringList ReadCardFile(const QString &path, QString *mAdd = nullptr, QString *mDel = nullptr)
{
    QString a, d;
    // The master card values are read in every case and handed back only when the caller passes
    // somewhere to put them.
    const TCardList list = TDevice_KPL27::LoadCardList(path, a, d);
    if (mAdd)
        *mAdd = a;
    if (mDel)
        *mDel = d;
    return Entries(list);
}

// The rows of the page's card table, "cardNo/userCode".
inline QStringList TableRows(TAccessControlPage &page)
{
    // The page's grid list is dereferenced directly.
    return Entries(*page.GetGridCardList());
}

inline void PressEnter(QWidget *w, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Press and release are sent synchronously, one after the other, to the same widget.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, mods);
    QApplication::sendEvent(w, &release);
}

inline void QuickInput(TAccessControlPage &page, const QString &text)
{
    // The text is set first, so the Enter press acts on it.
    page.Edit_QuickCardNo->setText(text);
    PressEnter(page.Edit_QuickCardNo);
}

}  // namespace kpl27::testing

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
