// SPDX-License-Identifier: GPL-3.0-or-later
// How the pages look on today's desktops, driven like the installer drives
// them: every grid's columns show their captions and values (CTest runs
// this at 100 % and at 125 % through QT_SCALE_FACTOR), buttons explain
// themselves, the Panel Config group holds still, texts read on a light and
// a dark palette, and the drawn pictures follow the screen's pixel ratio.

#include "shell/ColorScheme.h"
#include "support/StationWindow.h"
#include "workbench/Artwork.h"
#include "workbench/AccessControlPage.h"
#include "workbench/DebugPage.h"
#include "workbench/NameListPage.h"
#include "workbench/TracePage.h"
#include "workbench/OnlineStateArt.h"
#include "workbench/PageLook.h"
#include "data/PanelLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kpl27;
using namespace kpl27::testing;

namespace {

// Layout requests and the headers' delayed sizing are posted events.
void Flush()
{
    // Several rounds are needed because handling one posted event can post another, such as a
    // layout pass that resizes a header and so queues its own sizing. With a single round the
    // columns could still be at stale widths when they are measured.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Used only to label failed expectations with a widget's objectName.
std::string Name(const QObject *o) { return o->objectName().toStdString(); }

// Every page, the two access sub-pages each on its own.
struct TPageShown {
    // Labels failures and goes into each message's "where" text.
    const char *Name;
    // Index into PageControl, one of the TDefDeviceWorkFrame::pg constants.
    int Page;
    int AccessSubPage;  // -1: not the access page
};
// Seven entries. The access page appears twice, with sub-page 0 and sub-page 1, so the grids on
// both of its pager's pages get measured and checked.
const TPageShown Pages[] = {
    {"Information", TDefDeviceWorkFrame::pgInformation, -1}, {"Parameter", TDefDeviceWorkFrame::pgParameter, -1},
    {"NameList", TDefDeviceWorkFrame::pgNameList, -1},       {"Access/Device", TDefDeviceWorkFrame::pgAccessControl, 0},
    {"Access/File", TDefDeviceWorkFrame::pgAccessControl, 1}, {"Debug", TDefDeviceWorkFrame::pgDebug, -1},
    {"Trace", TDefDeviceWorkFrame::pgTrace, -1},
};

// Sets the tab first and then the access pager, so the sub-page is chosen inside the page that is
// now current. Flush then lets layout and header sizing settle before any geometry is read.
void Show(TDefDeviceWorkFrame &f, const TPageShown &p)
{
    f.PageControl->setCurrentIndex(p.Page);
    // Entries with -1 leave the access pager wherever the last entry put it.
    if (p.AccessSubPage >= 0)
        f.Page_AccessControl->AccessPager->setCurrentIndex(p.AccessSubPage);
    Flush();
}

// The columns whose values may be longer than the room they get (names,
// data): they take the room the others leave.
bool TakesTheRoomLeft(const QTableView *grid, int column)
{
    // The caption is read from the model's horizontal header with the default display role, the
    // same text the header draws.
    const QString caption = grid->model()->headerData(column, Qt::Horizontal).toString();
    // Every column of Grid_Access counts as taking the leftover room, whatever its caption.
    // Elsewhere only the captions "Name Lable" and "Command Data" do, compared exactly, so the
    // spelling must match the model's caption as it stands.
    return grid->objectName() == QLatin1String("Grid_Access") || caption == QLatin1String("Name Lable")
           || caption == QLatin1String("Command Data");
}

// No caption wider than its column, no value wider than a column sized to
// its values, and, when the window is wide enough (inside), every column
// inside the grid: nothing behind the vertical scroll bar.
void ExpectColumnsShowTheirText(QTableView *grid, const std::string &where, bool inside)
{
    // Section sizes are the drawn column widths. Hidden sections are skipped entirely and add
    // nothing to the total.
    QHeaderView *header = grid->horizontalHeader();
    // sizeHintForColumn is public on QAbstractItemView and protected in QTableView, so the call
    // goes through the base pointer. Virtual dispatch still reaches the table's own measurement of
    // the values.
    auto *view = static_cast<QAbstractItemView *>(grid);
    // total sums the widths of the shown columns for the inside check; shown counts them.
    int total = 0, shown = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        ++shown;
        const std::string column =
            where + " " + Name(grid) + " \"" + grid->model()->headerData(c, Qt::Horizontal).toString().toStdString() + "\"";
        total += header->sectionSize(c);
        // sectionSizeHint is the width the caption needs, so a narrower section would elide its
        // caption.
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << column << ": caption cut";
        // Columns that take the leftover room are exempt from the value check, since their values
        // may be longer than any room the grid can give.
        if (!TakesTheRoomLeft(grid, c))
            EXPECT_GE(header->sectionSize(c), view->sizeHintForColumn(c)) << column << ": values cut";
    }
    // Without this, a grid whose columns are all hidden would pass every check with nothing
    // measured.
    EXPECT_GT(shown, 0) << where << " " << Name(grid);
    // Compared with the viewport width, which excludes the vertical scroll bar, so a column that
    // reaches under the bar fails here.
    if (inside)
        EXPECT_LE(total, grid->viewport()->width()) << where << " " << Name(grid) << ": columns run past the grid";
}

// A linked station with a name list for 32 call buttons, a Diagnose of
// three monitors and a few trace records: every grid has the widest values
// it shows in practice.
struct TFilledWindow {
    // The test window with its simulated station (Station) and its scripted message boxes (Boxes).
    TStationWindow w;
    TFilledWindow()
    {
        // Edited before OpenLinked, so the station already holds these monitor values when the
        // window links. The third monitor is off with zero readings, which gives the Diagnose grid
        // a mix of states.
        w.Station.EditState([](TSimDeviceState &s) {
            s.Monitors[0] = {true, 1023, 1000};
            s.Monitors[1] = {true, 800, 700};
            s.Monitors[2] = {false, 0, 0};
        });
        // The single prepared answer, No, goes to the box shown while linking. Clear afterwards
        // drops what linking displayed.
        w.Boxes->Answers = {TAnswer::No};
        w.OpenLinked();
        w.Boxes->Clear();
        TDefDeviceWorkFrame &f = w.Frame();

        TNameListPage *names = f.Page_NameList;
        // The panel choice comes before Auto Position, so the generated call-button rows follow
        // these panel types.
        names->CB_MType->setCurrentText(QStringLiteral("D08"));
        names->CB_E1Type->setCurrentText(QStringLiteral("D24"));
        names->Btn_AutoGrid->click();
        TMyADODataset &q = *names->Query_NameList;
        // Address 32 is the last button. A long room number and a name are stored on it so the
        // name list holds wide values in its last row too.
        EXPECT_TRUE(q.Locate(QStringLiteral("Address"), QStringLiteral("32")));
        q.Edit();
        q.FieldByName(QStringLiteral("RoomNo")).SetAsString(QStringLiteral("B-1204"));
        q.FieldByName(QStringLiteral("Name")).SetAsString(QStringLiteral("Kowalczyk"));
        // Post commits the edit to the dataset; the grid reads its values from there.
        q.Post();

        f.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgDebug);
        // Addresses 1 to 3 match the three monitors set above.
        f.Page_Debug->Edit_StartAddr->setValue(1);
        f.Page_Debug->Edit_EndAddr->setValue(3);
        f.Page_Debug->Btn_Diagnose->click();
        // Diagnose finishes asynchronously. WaitFor polls until all three result rows exist and
        // the operation is over, so the Debug grid is final before anything is measured.
        EXPECT_TRUE(WaitFor([&] { return f.Page_Debug->Query_Debug->RecordCount() == 3 && !f.OperationRunning(); }));

        TMyADODataset &t = *f.Page_Trace->Query_Trace;
        // Three rows with numbers up to 29997 (3 × 9999), a time with milliseconds and a
        // 32-character data string, so each trace column carries a wide value.
        for (int i = 1; i <= 3; ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("No")).SetAsInteger(i * 9999);
            t.FieldByName(QStringLiteral("TraceTime")).SetAsTime(QTime(23, 58, 59, 987));
            t.FieldByName(QStringLiteral("TransSucc")).SetAsString(QStringLiteral("Success"));
            t.FieldByName(QStringLiteral("SrcAddr")).SetAsString(QStringLiteral("1F"));
            t.FieldByName(QStringLiteral("DestAddr")).SetAsString(QStringLiteral("20"));
            t.FieldByName(QStringLiteral("TransCode")).SetAsString(QStringLiteral("97"));
            t.FieldByName(QStringLiteral("TransData")).SetAsString(QStringLiteral("303132333435363738393A3B3C3D3E3F"));
            t.Post();
        }
        // Lets the grids' posted resizes finish before the constructor returns.
        Flush();
    }
};

}  // namespace

TEST(PageLooks, EveryGridShowsItsCaptionsAndValuesAtTheSmallestAndALaptopWindow)
{
    TFilledWindow filled;
    TMainForm &form = *filled.w.Form;
    TDefDeviceWorkFrame &f = filled.w.Frame();
    // If the voltage columns were hidden they would be skipped in the checks, and their widths
    // would go unmeasured without the test noticing.
    ASSERT_TRUE(f.Page_Debug->VoltageColumnsShown());
    // An unset variable reads as "1". A non-number reads as 0 and is treated as 1 by the scale > 0
    // guard below. At 1.25 the laptop size becomes 1366/1.25 × 700/1.25 = 1092.8 × 560, which
    // toSize rounds to 1093 × 560 device-independent pixels.
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    // At its smallest the window may scroll a grid sideways, but cuts no
    // caption; on a laptop screen every column is inside its grid.
    const struct {
        const char *Name;
        QSize Size;
        // True only where columns must also fit inside the grid's viewport.
        bool Inside;
    } windows[] = {
        {"smallest window", form.minimumSize().expandedTo(form.minimumSizeHint()), false},
        {"1366x768 screen", (QSizeF(1366, 700) / (scale > 0 ? scale : 1)).toSize(), true},
    };
    for (const auto &window : windows) {
        form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);  // a window of a fixed size is given room too
        // The smallest window is the larger of minimumSize and minimumSizeHint in each dimension,
        // so resize cannot be clamped below what the layout allows.
        form.resize(window.Size);
        for (const TPageShown &p : Pages) {
            Show(f, p);
            // With to_string, a scale of 1.25 prints as "x1.250000".
            const std::string where = std::string(window.Name) + " x" + std::to_string(scale) + ", " + p.Name;
            // findChildren under the current page also finds grids on the access sub-page that is
            // not shown; isVisible leaves those for their own entry.
            for (QTableView *grid : f.PageControl->currentWidget()->findChildren<QTableView *>())
                if (grid->isVisible())
                    ExpectColumnsShowTheirText(grid, where, window.Inside);
        }
    }
    // "[BUTTON-32]" is there, and its column holds it.
    const QAbstractItemModel *m = f.Page_NameList->Grid_NameList->model();
    // Row 31 is the 32nd button and column 5 its call-button text, compared with its leading space
    // exactly as the model returns it.
    EXPECT_EQ(m->data(m->index(31, 5)).toString(), QStringLiteral(" [BUTTON-32]"));
}

// On a 1366x768 laptop (the window below its title bar) the NameList page's
// side column fits: the page does not scroll and Print is wholly in view.
TEST(PageLooks, TheNameListPageFitsALaptopScreen)
{
    TFilledWindow filled;
    TMainForm &form = *filled.w.Form;
    TDefDeviceWorkFrame &f = filled.w.Frame();
    // Read the same way as in the grid test: a missing or unreadable value counts as 1.
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Dividing by the scale keeps the window covering the same screen pixels at 125 % as at 100 %.
    form.resize((QSizeF(1366, 700) / (scale > 0 ? scale : 1)).toSize());
    Show(f, {"NameList", TDefDeviceWorkFrame::pgNameList, -1});
    // Looked up by object name anywhere under the frame; the assert stops the test before a null
    // pointer is used.
    auto *scroll = f.findChild<QScrollArea *>(QStringLiteral("PageScroll"));
    ASSERT_TRUE(scroll);
    // A visible vertical bar means the page's content is taller than the viewport; the bar's
    // maximum tells by how many pixels.
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
        << "the page scrolls by " << scroll->verticalScrollBar()->maximum() << " at x" << scale;
    QPushButton *print = f.Page_NameList->Btn_Print;
    // Print's rectangle in the viewport's coordinates, found through its chain of parents.
    const QRect shown(print->mapTo(scroll->viewport(), QPoint(0, 0)), print->size());
    // QRect::contains with a rectangle needs all of it inside, so a button clipped at the bottom
    // edge fails.
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
        << "Print at y " << shown.y() << "+" << shown.height() << " in " << scroll->viewport()->height();
}

TEST(PageLooks, PicturesInTheGridsAreDrawnForTheScreensPixelRatio)
{
    TFilledWindow filled;
    TDefDeviceWorkFrame &f = filled.w.Frame();
    const QAbstractItemModel *names = f.Page_NameList->Grid_NameList->model();
    const QAbstractItemModel *debug = f.Page_Debug->Grid_Debug->model();
    // Row 0 of each picture column: columns 3 and 5 of the name list and columns 3 and 6 of the
    // debug grid.
    const std::pair<QVariant, const char *> pictures[] = {
        {names->data(names->index(0, 3), Qt::DecorationRole), "name list DIP switches"},
        {names->data(names->index(0, 5), Qt::DecorationRole), "name list call button"},
        {debug->data(debug->index(0, 3), Qt::DecorationRole), "debug DIP switches"},
        {debug->data(debug->index(0, 6), Qt::DecorationRole), "debug online state"},
    };
    for (const auto &[v, what] : pictures) {
        // value<QPixmap> yields a null pixmap when the role holds no pixmap, for example nothing
        // or an icon, and the assert reports that.
        const QPixmap pm = v.value<QPixmap>();
        ASSERT_FALSE(pm.isNull()) << what;
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), ScreenPixelRatio()) << what;
    }
    // front() needs at least one button item; the filled window's Auto Position provides them.
    const TButtonItem &first = f.Page_NameList->ButtonItems().front();
    // deviceIndependentSize is the pixel size divided by the ratio, so these sizes hold at any
    // screen ratio. The large picture is two panel widths wide.
    EXPECT_EQ(first.Large.deviceIndependentSize().toSize(), QSize(2 * PanelPictureWidth, PanelPictureHeight));
    EXPECT_EQ(first.Small.deviceIndependentSize().toSize(), QSize(44, SmallButtonPictureHeight));
}

TEST(PageLooks, EveryButtonSaysWhatItDoesAndTimingsShowSecondsAndRange)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TDefDeviceWorkFrame &f = w.Frame();
    // Covers the buttons of every page, shown or not. trimmed() makes a tooltip of only spaces
    // count as missing.
    for (QPushButton *b : f.findChildren<QPushButton *>())
        EXPECT_FALSE(b->toolTip().trimmed().isEmpty()) << Name(b) << " \"" << b->text().toStdString() << "\"";

    // Where a text stands beside a button, the tooltip says the same.
    EXPECT_EQ(f.Btn_RestoreDefault->toolTip(), "Retrieve default value of listed parameters");
    EXPECT_EQ(f.Btn_DownloadParameter->toolTip(), "Download all listed parameters to online Device");
    EXPECT_EQ(f.Page_AccessControl->Btn_ClearCard->toolTip(), "To clear User Cards of device, please be careful.");
    EXPECT_EQ(f.Page_AccessControl->Btn_SettingManangerCard->toolTip(), "To display and change Master Cards of device.");

    const struct {
        QSpinBox *Spin;
        // The en dash and the curly apostrophes in Help are not Latin-1, so the strings are read
        // with fromUtf8.
        const char *Range;
        const char *Help;
    } timings[] = {
        {f.Edit_MonTime, "6 – 600 s", "To set Limitation of Monitoring operation."},
        {f.Edit_CameraSwitchTime, "6 – 600 s", "To set switch time when multi Door Stations are installed."},
        {f.Edit_WaitTime, "10 – 600 s", "To set called Monitor’s wait and ring time."},
        {f.Edit_TalkTime, "10 – 600 s", "To set Limitation of Monitor’s talking operation."},
        {f.Edit_UnlockTime, "1 – 99 s", "To set how long the door keeps open after unlock."},
    };
    for (const auto &t : timings) {
        EXPECT_EQ(t.Spin->suffix(), " s") << Name(t.Spin);
        // The range label is paired with its spin box by name: the spin box's objectName followed
        // by "_Range".
        const auto *range = f.findChild<QLabel *>(t.Spin->objectName() + QStringLiteral("_Range"));
        ASSERT_NE(range, nullptr) << Name(t.Spin);
        EXPECT_EQ(range->text(), QString::fromUtf8(t.Range));
        // For example, "To set Limitation of Monitoring operation." followed by a newline and "6 –
        // 600 s".
        EXPECT_EQ(t.Spin->toolTip(), QString::fromUtf8(t.Help) + QLatin1Char('\n') + QString::fromUtf8(t.Range));
    }
    // The unit does not get in the way of a typed value.
    auto *typed = f.Edit_TalkTime->findChild<QLineEdit *>();
    ASSERT_NE(typed, nullptr);
    // The typed text includes the suffix, and the record is expected to get 120 after
    // StoreParameters copies the page into it.
    typed->setText(QStringLiteral("120 s"));
    f.StoreParameters();
    EXPECT_EQ(f.Device().TalkTime(), 120);
}

TEST(PageLooks, ADisabledDownloadSaysWhy)
{
    TStationWindow w;
    w.Boxes->Answers = {TAnswer::No};
    w.OpenLinked();
    TNameListPage &p = *w.Frame().Page_NameList;
    // The tooltips the two buttons carry when they are enabled.
    const QString sendNames = QStringLiteral("Send the room numbers and names to the door station");
    const QString sendMap = QStringLiteral("Send the panels and the call-button positions to the door station");

    // Before Auto Position the name download is disabled, and both tooltips name the step that is
    // missing.
    ASSERT_FALSE(p.Btn_DownloadNameList->isEnabled());
    EXPECT_TRUE(p.Btn_DownloadNameList->toolTip().contains("Button Auto Position")) << p.Btn_DownloadNameList->toolTip().toStdString();
    EXPECT_TRUE(p.Btn_DownloadMap->toolTip().contains("Button Auto Position"));

    // After Auto Position both buttons carry their plain descriptions.
    p.Btn_AutoGrid->click();
    ASSERT_TRUE(p.Btn_DownloadMap->isEnabled());
    EXPECT_EQ(p.Btn_DownloadNameList->toolTip(), sendNames);
    EXPECT_EQ(p.Btn_DownloadMap->toolTip(), sendMap);

    p.CB_MType->setCurrentText(QStringLiteral("D08"));
    // A panel type other than the one the buttons were placed for disables the map download, and
    // both tooltips say why.
    ASSERT_FALSE(p.Btn_DownloadMap->isEnabled());
    EXPECT_TRUE(p.Btn_DownloadMap->toolTip().contains("panels were changed")) << p.Btn_DownloadMap->toolTip().toStdString();
    EXPECT_TRUE(p.Btn_DownloadNameList->toolTip().contains("panels were changed"));

    p.CB_MType->setCurrentText(QStringLiteral("S04"));  // the panels the buttons were given for
    // Returning to S04 enables the map download again without a new Auto Position, so the state
    // follows whether the current panels match the placed ones.
    ASSERT_TRUE(p.Btn_DownloadMap->isEnabled());
    EXPECT_EQ(p.Btn_DownloadMap->toolTip(), sendMap);
}

TEST(PageLooks, PanelConfigHoldsStillAndItsCaptionsStayApart)
{
    TStationWindow w(false, false);
    // Open without a link: only layout is checked here.
    w.Open();
    TDefDeviceWorkFrame &f = w.Frame();
    TNameListPage &p = *f.Page_NameList;
    f.PageControl->setCurrentIndex(TDefDeviceWorkFrame::pgNameList);
    Flush();
    auto *group = p.findChild<QGroupBox *>(QStringLiteral("Group_PanelConfig"));
    ASSERT_NE(group, nullptr);
    // Rectangles in the frame's coordinates, so a move of the group or of any of its ancestors
    // shows up as a change.
    const auto placeOf = [&](QWidget *widget) { return QRect(widget->mapTo(&f, QPoint(0, 0)), widget->size()); };
    // The reference places, taken before any choice is made.
    const QRect groupPlace = placeOf(group);
    const QRect gridPlace = placeOf(p.Grid_NameList);

    // Each row sets the main panel, the two extension panels and the control-button box, as the
    // combos name them.
    const struct {
        const char *Main, *Ext1, *Ext2;
        bool ControlButtons;
    } choices[] = {
        {"D08", "D24", "---", false}, {"S03", "S04", "S04", true}, {"D06", "D16", "D08", true},
        {"---", "S12", "D08", false}, {"---", "---", "---", true}, {"S04", "S12", "---", true},
    };
    for (const auto &c : choices) {
        const std::string what = std::string(c.Main) + " " + c.Ext1 + " " + c.Ext2;
        p.CB_MType->setCurrentText(QString::fromLatin1(c.Main));
        p.CB_E1Type->setCurrentText(QString::fromLatin1(c.Ext1));
        p.CB_E2Type->setCurrentText(QString::fromLatin1(c.Ext2));
        // Clicked only when the state differs, so the same clicked and toggled signals run as for
        // a user.
        if (p.Chk_GMButton->isChecked() != c.ControlButtons)
            p.Chk_GMButton->click();
        Flush();
        EXPECT_EQ(placeOf(group), groupPlace) << what << ", chosen";
        // The places are checked twice: after choosing, and again after Auto Position rebuilds the
        // rows.
        p.Btn_AutoGrid->click();
        Flush();
        EXPECT_EQ(placeOf(group), groupPlace) << what << ", auto position";
        EXPECT_EQ(placeOf(p.Grid_NameList), gridPlace) << what;
    }

    // Captions whole and apart from each other and from the lists.
    std::vector<QWidget *> parts;
    // Only the visible labels, combos, buttons (check boxes included) and spin boxes.
    for (QWidget *child : group->findChildren<QWidget *>())
        if (child->isVisible() && (qobject_cast<QLabel *>(child) || qobject_cast<QComboBox *>(child)
                                   || qobject_cast<QAbstractButton *>(child) || qobject_cast<QSpinBox *>(child)))
            parts.push_back(child);
    for (QWidget *a : parts) {
        if (auto *label = qobject_cast<QLabel *>(a); label && !label->text().isEmpty())
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString() << " is cut";
        // a < b visits each pair once. Only siblings are compared, because geometry() is relative
        // to the parent widget.
        for (QWidget *b : parts)
            if (a < b && a->parentWidget() == b->parentWidget())
                EXPECT_FALSE(a->geometry().intersects(b->geometry())) << Name(a) << " \"" << a->property("text").toString().toStdString()
                                                                      << "\" runs into " << Name(b) << " \""
                                                                      << b->property("text").toString().toStdString() << "\"";
    }
}

// Texts are checked on every page against the palette they are drawn on.
TEST(PageLooks, TextsStayReadableOnALightAndADarkPalette)
{
    // TRestore's destructor puts the original palette back even when an ASSERT leaves the test
    // early, so later tests do not run on the dark palette.
    const QPalette original = QApplication::palette();
    struct TRestore {
        QPalette P;
        ~TRestore() { QApplication::setPalette(P); }
    } restore{original};
    const struct {
        const char *Name;
        QPalette Before, After;  // After: switched while the window is open
    } cases[] = {
        {"light", original, original},
        {"dark", DarkPalette(), DarkPalette()},
        {"dark switched on while running", original, DarkPalette()},
    };
    for (const auto &c : cases) {
        QApplication::setPalette(c.Before);
        // A new window for each case, so Before is the palette in force when the widgets are
        // created.
        TStationWindow w(false, false);
        w.Open();
        TDefDeviceWorkFrame &f = w.Frame();
        QApplication::setPalette(c.After);
        Flush();
        for (const TPageShown &p : Pages) {
            Show(f, p);
            for (QLabel *label : f.findChildren<QLabel *>()) {
                // Labels of the other pages are checked on theirs.
                if (label->text().trimmed().isEmpty() || !label->isEnabled() || !label->isVisible())
                    continue;
                const QPalette &pal = label->palette();
                // Measured against the Window colour, since labels draw on the window background.
                // A contrast ratio of at least 4.5 is required.
                const double contrast = ContrastRatio(pal.color(label->foregroundRole()), pal.color(QPalette::Window));
                EXPECT_GE(contrast, 4.5) << c.Name << ", " << p.Name << ": \"" << label->text().toStdString() << "\"";
            }
        }
        // The link texts are not the plain text colour: green and red still.
        const QColor linked = f.Label_DevLink->palette().color(QPalette::WindowText);
        const QColor unlinked = f.Label_DevUnLink->palette().color(QPalette::WindowText);
        // Checked as channel dominance rather than exact colours, so the linked text stays
        // greenish and the unlinked text reddish on both palettes.
        EXPECT_GT(linked.green(), linked.red()) << c.Name;
        EXPECT_GT(unlinked.red(), unlinked.green()) << c.Name;
        EXPECT_GE(ContrastRatio(linked, f.Label_DevLink->palette().color(QPalette::Window)), 4.5) << c.Name;
    }
}

TEST(PageLooks, PicturesDrawnAtTwiceTheRatioHaveTwiceThePixelsAndShowTheSame)
{
    const struct {
        const char *Name;
        // Takes the device pixel ratio to draw for.
        std::function<QPixmap(qreal)> Draw;
    } pictures[] = {
        {"DIP switches 5, grid", [](qreal r) { return DipSwitchPicture(5, DipSmallSize, r); }},
        {"DIP switches 32, sheet", [](qreal r) { return DipSwitchPicture(32, DipLargeSize, r); }},
        {"online", [](qreal r) { return OnlineStatePicture(osOnline, OnlineSmallSize, r); }},
        {"offline", [](qreal r) { return OnlineStatePicture(osOffline, OnlineSmallSize, r); }},
        {"error, list", [](qreal r) { return OnlineStatePicture(osError, OnlineBigSize, r); }},
        {"panels D08 D16 S04", [](qreal r) { return PanelsPicture(PanelSetOf(QStringLiteral("3D08D16S04")), r); }},
        {"call button 7 of S04 S12", [](qreal r) { return CallButtonPicture(QStringLiteral("2S04S12---"), 7, r); }},
        {"main panel D06", [](qreal r) { return MainDevicePicture(5, r); }},
        {"no extension panel", [](qreal r) { return ExtDevicePicture(0, r); }},
        {"status: device linked", [](qreal r) { return StatusImage(siDeviceLinked, r); }},
        {"status: port closed", [](qreal r) { return StatusImage(siPortClosed, r); }},
        {"door station", [](qreal r) { return DoorStationPicture(QSize(96, 180), r); }},
    };
    for (const auto &p : pictures) {
        const QPixmap one = p.Draw(1), two = p.Draw(2);
        ASSERT_FALSE(one.isNull()) << p.Name;
        EXPECT_DOUBLE_EQ(one.devicePixelRatio(), 1) << p.Name;
        EXPECT_DOUBLE_EQ(two.devicePixelRatio(), 2) << p.Name;
        // The pixel size doubles, while the device-independent size of the second equals the pixel
        // size of the first.
        EXPECT_EQ(two.size(), one.size() * 2) << p.Name;
        EXPECT_EQ(two.deviceIndependentSize(), QSizeF(one.size())) << p.Name;
        // The same picture: brought down to the size of the first, the
        // second differs from it only along the edges.
        const QImage a = one.toImage().convertToFormat(QImage::Format_ARGB32);
        // Scaled to exactly the first picture's size, ignoring aspect ratio, with smoothing that
        // averages each 2 × 2 block.
        const QImage b = two.toImage().scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
        double sum = 0;
        int far = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
                // d is the largest channel difference between the two pixels, from 0 to 255.
                const int d = std::max({std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                        std::abs(qBlue(u) - qBlue(v)), std::abs(qAlpha(u) - qAlpha(v))});
                sum += d;
                // A difference above 96 counts the pixel as clearly different.
                far += d > 96 ? 1 : 0;
            }
        const double pixels = double(a.width()) * a.height();
        // Both limits are strict. For a 40 × 20 picture of 800 pixels, 39 far pixels pass (4.9 %),
        // but 40 fail, since 40/800 is exactly 0.05.
        EXPECT_LT(sum / pixels, 10.0) << p.Name;
        EXPECT_LT(far / pixels, 0.05) << p.Name;
    }
}
