// SPDX-License-Identifier: GPL-3.0-or-later
// What differs between a site file and a station, section by section.
#include "SiteFileRules.h"

#include <map>
#include <set>

namespace kpl27 {

using namespace site;

namespace {

// Quotes a tag value so that an empty tag reads as "" in a change line, where Text() would
// otherwise print an empty side as "(none)".
QString Quoted(const QString &t)
{
    return u'"' + t + u'"';
}

// Words for one button in a change: "none" without a position, "button N" when a button number of
// 1 or more is known, and otherwise the bare position, as for a position kept without a button
// number; (-1, 12) gives "position 12".
QString ButtonText(int button, int position)
{
    if (position < 0)
        return QStringLiteral("none");
    return button >= 1 ? QStringLiteral("button %1").arg(button) : QStringLiteral("position %1").arg(position);
}

}  // namespace

QString TSiteChange::Text() const
{
    // A card field with one empty side is an addition or a deletion and gets the short form: Field
    // "card 10004712", Before empty, After "User Code 05" gives "cards +10004712 (User Code 05)".
    // A changed user code has both sides and takes the general "Field: Before -> After" form, with
    // "(none)" for an empty side.
    if (Field.startsWith(QLatin1String("card ")) && (Before.isEmpty() || After.isEmpty())) {
        const QString card = Field.mid(5);
        return Before.isEmpty() ? QStringLiteral("cards +%1 (%2)").arg(card, After) : QStringLiteral("cards -%1").arg(card);
    }
    return QStringLiteral("%1: %2 -> %3").arg(Field, Before.isEmpty() ? QStringLiteral("(none)") : Before,
                                             After.isEmpty() ? QStringLiteral("(none)") : After);
}

bool TSiteDiff::Empty() const
{
    return Parameters.empty() && Tags.empty() && NameList.empty() && ButtonMap.empty() && MasterCards.empty() && Cards.empty();
}

std::vector<TSiteChange> TSiteDiff::All() const
{
    std::vector<TSiteChange> all;
    // Joins the sections in member order, the same order a site file writes them.
    for (const auto *part : {&Parameters, &Tags, &NameList, &ButtonMap, &MasterCards, &Cards})
        all.insert(all.end(), part->begin(), part->end());
    return all;
}

TSiteDiff CompareSite(const TSiteConfig &file, const TSiteConfig &station)
{
    TSiteDiff d;
    // Each section is compared only where the file manages it: a parameter, tag or master card the
    // file leaves out, and the name list or cards when the file has none of their sections, yield
    // no change.
    for (int i = 0; i < SiteParameterCount; ++i) {
        const auto &want = file.Parameters[size_t(i)];
        const auto &have = station.Parameters[size_t(i)];
        // Comparing the optionals makes a parameter the station holds no value for differ from any
        // wanted value; Before is then empty.
        if (want && want != have)
            d.Parameters.push_back({QStringLiteral("parameter %1").arg(QString::fromLatin1(SiteParameters[size_t(i)].Name)),
                                    have ? SiteParameterText(i, *have) : QString(), SiteParameterText(i, *want)});
    }
    // A tag the station lacks counts as empty, so a file asking for "" finds no difference.
    const auto tag = [&](const std::optional<QString> &want, const std::optional<QString> &have, const char *name) {
        if (want && *want != have.value_or(QString()))
            d.Tags.push_back({QStringLiteral("tag %1").arg(QString::fromLatin1(name)), Quoted(have.value_or(QString())), Quoted(*want)});
    };
    tag(file.ProjectName, station.ProjectName, "ProjectName");
    tag(file.BlockName, station.BlockName, "BlockName");

    if (file.HasNameList()) {
        // The sections the file leaves out are the station's, so they do
        // not differ; button numbers are placed on the panels to be.
        const TSiteConfig target = NameListTarget(file, station);
        const auto rowOf = [](const TSiteConfig &s, int code) -> const TSiteNameRow * {
            for (const TSiteNameRow &r : s.Names)
                if (r.UserCode == code)
                    return &r;
            return nullptr;
        };
        // The words shown for a row: room and name with a blank between; empty when the station
        // would keep no entry for it, so such a row reads as "(none)".
        const auto entryWords = [](const TSiteNameRow *r) {
            if (!r || TSiteConfig::EntryText(*r).isEmpty())
                return QString();
            return r->RoomNo + u' ' + r->Name;
        };
        // Rows are compared by the entry the station stores ("[room]name") for each user code 1 to
        // 32, so a missing row and a row with empty texts match.
        for (int code = 1; code <= 32; ++code) {
            const TSiteNameRow *want = rowOf(target, code), *have = rowOf(station, code);
            const QString wantEntry = want ? TSiteConfig::EntryText(*want) : QString();
            const QString haveEntry = have ? TSiteConfig::EntryText(*have) : QString();
            if (wantEntry != haveEntry)
                d.NameList.push_back({QStringLiteral("name list row %1").arg(TwoDigits(code)), entryWords(have), entryWords(want)});
        }
        if (target.Panels != station.Panels)
            d.ButtonMap.push_back({QStringLiteral("panels"), station.Panels, target.Panels});
        // The button maps are compared byte by byte (flats 1 to 32 at 0 to 31, Cancel at 32,
        // Manage at 33): a new button number that lands on the same position shows no change.
        const QByteArray wantMap = target.MapStr(), haveMap = station.MapStr();
        for (int code = 1; code <= 32; ++code) {
            if (wantMap[code - 1] == haveMap[code - 1])
                continue;
            const TSiteNameRow *want = rowOf(target, code), *have = rowOf(station, code);
            d.ButtonMap.push_back({QStringLiteral("button map row %1").arg(TwoDigits(code)),
                                   have ? ButtonText(have->Button, have->Position) : QStringLiteral("none"),
                                   want ? ButtonText(want->Button, want->Position) : QStringLiteral("none")});
        }
        if (wantMap[32] != haveMap[32])
            d.ButtonMap.push_back({QStringLiteral("cancel button"), ButtonText(station.CancelButton, station.CancelPosition),
                                   ButtonText(target.CancelButton, target.CancelPosition)});
        if (wantMap[33] != haveMap[33])
            d.ButtonMap.push_back({QStringLiteral("manage button"), ButtonText(station.ManageButton, station.ManagePosition),
                                   ButtonText(target.ManageButton, target.ManagePosition)});
    }

    const auto master = [&](const std::optional<QString> &want, const std::optional<QString> &have, const char *what) {
        // A master card the station does not report counts as NoCard.
        if (want && *want != have.value_or(NoCard))
            d.MasterCards.push_back({QStringLiteral("master card %1").arg(QString::fromLatin1(what)), have.value_or(NoCard), *want});
    };
    master(file.MCard_Add, station.MCard_Add, "add");
    master(file.MCard_Del, station.MCard_Del, "delete");

    if (file.HasCards) {
        // Station card number to user code; emplace keeps the first of a card number the station
        // lists twice.
        std::map<QString, QString> have;
        for (const TSiteCard &c : station.Cards)
            have.emplace(c.CardNo, c.UserCode);
        std::set<QString> wanted;
        const auto userCode = [](const QString &c) { return QStringLiteral("User Code %1").arg(c); };
        // Deletions in the station's order, then additions in the file's.
        for (const TSiteCard &c : file.Cards)
            wanted.insert(c.CardNo);
        for (const TSiteCard &c : station.Cards) {
            if (!wanted.count(c.CardNo)) {
                d.Cards.push_back({QStringLiteral("card %1").arg(c.CardNo), userCode(c.UserCode), {}});
                d.DeleteCards << c.CardNo;
            }
        }
        for (const TSiteCard &c : file.Cards) {
            const auto it = have.find(c.CardNo);
            if (it == have.end()) {
                d.Cards.push_back({QStringLiteral("card %1").arg(c.CardNo), {}, userCode(c.UserCode)});
                d.AddCards.push_back(c);
            } else if (it->second != c.UserCode) {
                d.Cards.push_back({QStringLiteral("card %1").arg(c.CardNo), userCode(it->second), userCode(c.UserCode)});
                d.DeleteCards << c.CardNo;
                d.AddCards.push_back(c);
            }
        }
    }
    return d;
}

}  // namespace kpl27
