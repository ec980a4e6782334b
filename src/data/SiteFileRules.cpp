// SPDX-License-Identifier: GPL-3.0-or-later
// The rules a site keeps, and its faults as "FILE:LINE: reason".
#include "SiteFileRules.h"

#include "CodePage.h"
#include "Conversions.h"
#include "ListRules.h"
#include "PanelLayout.h"
#include "ShareDataUnit.h"

#include <algorithm>
#include <map>
#include <set>

namespace kpl27 {

namespace {

// The longest tag, counted in QString characters.
constexpr int MaxTagLength = 20;

}  // namespace

namespace site {

// Index of the first C0 control or DEL by UTF-16 unit: "A\tB" gives 1, "AB" gives -1.
int ControlCharAt(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).unicode() < 0x20 || text.at(i).unicode() == 0x7F)
            return int(i);
    return -1;
}

QString VisibleText(const QString &text)
{
    // Text without controls is returned as it is; otherwise NUL, tab, line feed and carriage
    // return get short escapes and any other control "\x" with two upper-case hex digits, so 0x1B
    // becomes "\x1B".
    if (ControlCharAt(text) < 0)
        return text;
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x00: out += QStringLiteral("\\0"); break;
        case 0x09: out += QStringLiteral("\\t"); break;
        case 0x0A: out += QStringLiteral("\\n"); break;
        case 0x0D: out += QStringLiteral("\\r"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
            else
                out += c;
        }
    }
    return out;
}

// Every rule a site must keep; faults in the order of the file.
std::vector<TFault> Check(const TSiteConfig &s, const TSiteLines &at)
{
    std::vector<TFault> faults;
    const auto fault = [&](int line, const QString &reason) { faults.push_back({line, reason}); };

    // Texts go to the station as they are: a NUL would cut a name short, a
    // line break or an escape would break the station's display line.
    const auto printable = [&](int line, const QString &field, const QString &text) {
        // Only the first control character is reported; the false result lets callers skip the
        // rules that would quote the same text again.
        const int at = ControlCharAt(text);
        if (at >= 0)
            fault(line, QStringLiteral("%1 \"%2\" holds a control character (%3) at character %4: texts take printable characters only")
                            .arg(field, VisibleText(text), VisibleText(text.at(at)))
                            .arg(at + 1));
        return at < 0;
    };

    // Only the prefix is checked: any model text starting with KPL27 passes.
    if (printable(at.Model, QStringLiteral("model"), s.Model) && !s.Model.startsWith(QLatin1String("KPL27")))
        fault(at.Model, QStringLiteral("model \"%1\" is no KPL27 door station").arg(s.Model));
    // The texts are checked in the code page the station gets them in (empty:
    // the program's current one).
    QByteArray codePage;
    // A code page that is unknown is reported and leaves codePage empty, so the texts are still
    // checked, in the program's current one.
    if (s.CodePage && printable(at.CodePage, QStringLiteral("code_page"), *s.CodePage)) {
        if (CodePageKnown(s.CodePage->toLatin1()))
            codePage = s.CodePage->toLatin1();
        else
            fault(at.CodePage, QStringLiteral("code_page \"%1\" is no code page this system knows (such as windows-1252, GBK, windows-1251)")
                                   .arg(*s.CodePage));
    }

    for (int i = 0; i < SiteParameterCount; ++i) {
        const TSiteParameter &p = SiteParameters[size_t(i)];
        const std::optional<int> &v = s.Parameters[size_t(i)];
        // Both bounds are inclusive; an unset parameter is not checked.
        if (v && (*v < p.Lo || *v > p.Hi))
            fault(at.Parameters[size_t(i)], QStringLiteral("%1 %2 is out of range (%3)")
                                                .arg(QString::fromLatin1(p.Name))
                                                .arg(*v)
                                                .arg(QString::fromLatin1(p.Meaning)));
    }
    const auto tag = [&](const std::optional<QString> &t, const char *name, int line) {
        // A tag with a control character gets that fault alone; otherwise the length limit comes
        // first and the code-page fault is looked for only when the length passes, so a tag gets
        // at most one fault.
        if (t && !printable(line, QString::fromLatin1(name), *t))
            return;
        if (t && t->size() > MaxTagLength)
            fault(line, QStringLiteral("%1 \"%2\" is longer than %3 characters").arg(QString::fromLatin1(name), *t).arg(MaxTagLength));
        else if (const QString uncarried = t ? UncarriedCharsFault(*t, codePage) : QString(); !uncarried.isEmpty())
            fault(line, QStringLiteral("%1: %2").arg(QString::fromLatin1(name), uncarried));
    };
    tag(s.ProjectName, "ProjectName", at.ProjectName);
    tag(s.BlockName, "BlockName", at.BlockName);

    if (s.HasNameList()) {
        // Without the panels the button numbers are placed on the
        // station's, once it is read (NameListTarget).
        TPanelSet panels = PanelSetOf(s.Panels);
        // Without a panels section the panels are not taken as known, so a button number is then
        // only checked to be 1 or more, not against the panels' call button count.
        panels.Known = panels.Known && s.HasPanels;
        // The length is checked only for a printable panel string; a control character has already
        // been reported.
        if (s.HasPanels && printable(at.Panels, QStringLiteral("panels"), s.Panels) && s.Panels.size() != 10)
            fault(at.Panels, QStringLiteral("panels \"%1\" is no panel string of 10 characters (such as 2S04S12---)").arg(s.Panels));
        // Every button calls one flat, the control buttons included.
        std::map<int, QString> buttonOwner;
        const auto button = [&](int line, int btn, int pos, const QString &who) {
            // -1 means none for both btn and pos. A button number off the panels is reported;
            // otherwise, with the panels given, a number still without a position is reported,
            // worded apart for the panel string that sets no panels.
            if (btn >= 0 && (btn < 1 || (panels.Known && btn > panels.TotalButtons())))
                fault(line, QStringLiteral("%1: button %2 is not on the panels %3 (%4 call buttons)")
                                .arg(who)
                                .arg(btn)
                                .arg(s.Panels)
                                .arg(panels.TotalButtons()));
            else if (btn >= 0 && pos < 0 && s.HasPanels && s.Panels == QLatin1String("0000000000"))
                fault(line, QStringLiteral("%1: button %2 needs the panels, and panels 0000000000 sets none: set them (such as "
                                           "2S04S12---: 2 panels, main S04, extension S12), or give the button's position")
                                .arg(who)
                                .arg(btn));
            else if (btn >= 0 && pos < 0 && s.HasPanels)
                fault(line, QStringLiteral("%1: button %2 has no position on the panels %3; give its position").arg(who).arg(btn).arg(s.Panels));
            // A position above 55 is reported yet still entered below, so it can also be reported
            // as a duplicate.
            if (pos > 55)
                fault(line, QStringLiteral("%1: position %2 is out of range (0 to 55)").arg(who).arg(pos));
            if (pos < 0)
                return;
            // Positions are unique across the Cancel and Manage buttons and every row; the control
            // buttons, when managed, are entered first, so a flat on their position names them as
            // the earlier owner.
            const auto [it, fresh] = buttonOwner.emplace(pos, who);
            if (!fresh)
                fault(line, QStringLiteral("%1 (%2, as %3)").arg(Msg(TMsg::ButtonPosDuplicate), who, it->second));
        };
        if (s.HasButtons) {
            button(at.Cancel, s.CancelButton, s.CancelPosition, QStringLiteral("the Cancel button"));
            button(at.Manage, s.ManageButton, s.ManagePosition, QStringLiteral("the Manage button"));
        }
        std::set<int> codes;
        // HasNames in the loop condition leaves Names unchecked when the names section is not
        // managed.
        for (size_t i = 0; s.HasNames && i < s.Names.size(); ++i) {
            const TSiteNameRow &r = s.Names[i];
            const int line = LineAt(at.Names, i);
            const QString who = QStringLiteral("User Code %1").arg(TwoDigits(r.UserCode));
            const bool roomPrintable = printable(line, who + QStringLiteral(": Room No."), r.RoomNo);
            // Both texts are run through printable, so each control-character fault is reported;
            // texts is true only when both are printable.
            const bool texts = printable(line, who + QStringLiteral(": Name"), r.Name) && roomPrintable;
            // The rules every name list keeps: the 18 letters, the code page, the flat.
            const TListProblems problems = NameRowProblems({r.UserCode, r.RoomNo, r.Name}, texts ? NameCheckAll : NameCheckAddress, codePage);
            for (const TListProblem &p : problems)
                fault(line, p.Describe());
            // A user code outside 1 to 32 skips the duplicate, length and button checks for its
            // row.
            if (r.UserCode < 1 || r.UserCode > 32)
                continue;
            if (!codes.insert(r.UserCode).second)
                fault(line, QStringLiteral("User Code %1 is given twice").arg(TwoDigits(r.UserCode)));
            // The room number's own length is checked first; the whole entry's encoded size is
            // measured only when the row has no other problem, in the file's code page or, without
            // one, through UnicodeToAnsi.
            if (texts && r.RoomNo.size() > RoomNoSize)
                fault(line, QStringLiteral("Room No. \"%1\" is longer than %2 characters (%3)").arg(r.RoomNo).arg(RoomNoSize).arg(who));
            else if (const QString entry = TSiteConfig::EntryText(r); texts && problems.isEmpty() && (codePage.isEmpty() ? UnicodeToAnsi(entry) : EncodeCodePage(codePage, entry)).size() > NameEntryBytes)
                fault(line, QStringLiteral("\"%1\" is longer than the %2 bytes the station keeps in its code page (%3)")
                                .arg(entry)
                                .arg(NameEntryBytes)
                                .arg(who));
            button(line, r.Button, r.Position, who);
        }
    }

    const auto master = [&](const std::optional<QString> &c, const char *what, int line) {
        // NoCard stands for no master card and is not checked as a card number.
        if (c && printable(line, QStringLiteral("master card %1").arg(QString::fromLatin1(what)), *c) && *c != NoCard)
            if (const QString f = CardNoFault(*c, true); !f.isEmpty())
                fault(line, QStringLiteral("%1 (master card %2 %3; 00000000 for none)").arg(f, QString::fromLatin1(what), *c));
    };
    master(s.MCard_Add, "add", at.MCardAdd);
    master(s.MCard_Del, "delete", at.MCardDel);
    // Add and delete may not be the same card, unless both are NoCard.
    if (s.MCard_Add && s.MCard_Del && *s.MCard_Add == *s.MCard_Del && *s.MCard_Add != NoCard)
        fault(at.MCardDel, QStringLiteral("%1 (%2)").arg(Msg(TMsg::MasterCardsSame), *s.MCard_Add));

    if (s.HasCards) {
        // The rules every card list keeps, against the file's master cards.
        // A card number holding a control character is told as that alone.
        std::vector<TSiteCard> cards;
        std::vector<int> lines;
        // Card numbers with a control character are left out of the list the card rules see; lines
        // grows alongside cards so that a problem's Row indexes both.
        for (size_t i = 0; i < s.Cards.size(); ++i) {
            if (printable(LineAt(at.Cards, i), QStringLiteral("card"), s.Cards[i].CardNo)) {
                cards.push_back(s.Cards[i]);
                lines.push_back(LineAt(at.Cards, i));
            }
        }
        const TCardList list = CardListOf(cards);
        const QString add = s.MCard_Add && *s.MCard_Add != NoCard ? *s.MCard_Add : QString();
        const QString del = s.MCard_Del && *s.MCard_Del != NoCard ? *s.MCard_Del : QString();
        for (const TListProblem &p : CardListProblems(list, add, del))
            fault(p.Row >= 0 ? LineAt(lines, size_t(p.Row)) : LineAt(at.Cards, size_t(MaxListCards)), p.Describe());
    }
    return faults;
}

QStringList FaultTexts(const QString &fileName, std::vector<TFault> faults)
{
    // stable_sort keeps faults of one line in the order Check found them; faults without a line
    // (0) come first.
    std::stable_sort(faults.begin(), faults.end(), [](const TFault &a, const TFault &b) { return a.Line < b.Line; });
    QStringList out;
    for (const TFault &f : faults)
        out << (fileName.isEmpty() ? f.Reason
                : f.Line > 0       ? QStringLiteral("%1:%2: %3").arg(fileName).arg(f.Line).arg(f.Reason)
                                   : QStringLiteral("%1: %2").arg(fileName, f.Reason));
    return out;
}

}  // namespace site

using namespace site;

ESiteFileError::ESiteFileError(const QString &fileName, const QStringList &faults)
    : EMessageError(faults.isEmpty() ? QStringLiteral("%1: not a site file").arg(fileName) : faults.join(u'\n')),
      FFaults(faults)
{
}

QStringList CheckSite(const TSiteConfig &site)
{
    // Empty lines and no file name give the bare reasons.
    return FaultTexts({}, Check(site, TSiteLines{}));
}

QStringList CheckCardRows(const std::vector<TSiteCard> &rows, const std::vector<int> &lines, const QString &fileName)
{
    // A site of the cards alone, with no master cards, so the card rules run without master cards
    // to check against.
    TSiteConfig s;
    s.HasCards = true;
    s.Cards = rows;
    TSiteLines at;
    at.Cards = lines;
    return FaultTexts(fileName, Check(s, at));
}

QStringList CheckNameRows(const std::vector<TSiteNameRow> &rows, const std::vector<int> &lines, const QString &fileName)
{
    // A site of the names alone: no panels or buttons are managed, so button numbers are only
    // checked to be 1 or more, and positions for range and duplicates.
    TSiteConfig s;
    s.HasNames = true;
    s.Names = rows;
    TSiteLines at;
    at.Names = lines;
    return FaultTexts(fileName, Check(s, at));
}

}  // namespace kpl27
