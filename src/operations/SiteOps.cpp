// SPDX-License-Identifier: GPL-3.0-or-later
#include "SiteOps.h"

#include "AccessOps.h"
#include "NameListOps.h"
#include "StationOps.h"
#include "bus/BusFrame.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "data/ListRules.h"
#include "data/PanelLayout.h"
#include "data/ShareDataUnit.h"
#include "data/XmlUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>
#include <tuple>

namespace kpl27 {

namespace {

// The bytes around one command that is answered with an outcome: the link
// probe and its answer, the station's acknowledgement, the outcome reply
// ("0" then SuccCode) and ours.
qint64 ExchangeBytes(quint8 code, const QByteArray &payload)
{
    // The total follows the order of the comment above: the probe and its answer, the command
    // frame, one acknowledgement, the outcome reply and a second acknowledgement. The
    // acknowledgement frame is built once and counted twice. The reply's payload here only sets
    // its length.
    const qint64 ack = BuildFrame(0xB0, QByteArray("0")).size();
    return 2 + BuildFrame(code, payload).size() + ack + BuildFrame(code, QByteArray("01")).size() + ack;
}

// Sizes any card command without sending it: DoPacking fills CmdData, and that payload is measured
// as one full exchange under the given code.
template <class TCmd>
qint64 PackedBytes(TCmd &cmd, quint8 code)
{
    try {
        cmd.DoPacking();
    } catch (const std::exception &) {
        return 0;  // the file's check refuses such a card before this
    }
    return ExchangeBytes(code, cmd.CmdData());
}

// The station's button map and name entries as site rows.
void StoreNameList(const TStationNameList &station, TSiteConfig &s)
{
    // All three are marked as held whatever the station's list contains, because the rows built
    // below always describe the station's whole map.
    s.HasPanels = s.HasButtons = s.HasNames = true;
    s.Panels = QString::fromLatin1(station.MapType);
    const TPanelSet panels = PanelSetOf(s.Panels);
    // Pads the map with 0xFF to 34 bytes, so a short map reads as unset positions. Bytes 0 to 31
    // hold the positions of user codes 1 to 32, byte 32 the cancel position and byte 33 the manage
    // position.
    const QByteArray map = station.MapStr.leftJustified(34, char(0xFF));
    // The button number when it names the position exactly, else none
    // (the position is kept).
    const auto button = [&](int pos) {
        // A negative position or an unknown panel set gives no button. Otherwise the position must
        // survive the round trip position → button → position. A position whose button maps back
        // elsewhere keeps only its position.
        if (pos < 0 || !panels.Known)
            return -1;
        const int b = BtnPosToIndex(panels, pos);
        return b >= 1 && BtnIndexToPos(panels, b) == pos ? b : -1;
    };
    // A byte of 0xFF means no position. Any other byte is counted from the character '0', so 0x35
    // gives position 5.
    const auto position = [&](int i) { return quint8(map.at(i)) == 0xFF ? -1 : int(quint8(map.at(i))) - 0x30; };
    s.CancelPosition = position(32);
    s.CancelButton = button(s.CancelPosition);
    s.ManagePosition = position(33);
    s.ManageButton = button(s.ManagePosition);
    // The rows are rebuilt from nothing, so filling the same config twice does not stack entries.
    s.Names.clear();
    for (int code = 1; code <= 32; ++code) {
        // User code c takes its name entry from slot c and its position from map byte c-1.
        const std::optional<TNameEntry> &e = station.Entries[size_t(code)];
        const int pos = position(code - 1);
        // A code with neither a name entry nor a position gets no row. A code with a position but
        // no entry still gets one, with an empty room and name.
        if (!e && pos < 0)
            continue;
        TSiteNameRow r;
        r.UserCode = code;
        if (e) {
            r.RoomNo = e->RoomNo;
            r.Name = e->OwnerName;
        }
        r.Position = pos;
        r.Button = button(pos);
        s.Names.push_back(r);
    }
}

// The file cut to the parts that were written, for the read-back.
TSiteConfig WrittenPart(const TSiteConfig &file, const TSiteApplied &applied)
{
    // Starts from the whole file and blanks each section that was not written, so the read-back
    // and its comparison cover only what the apply sent.
    TSiteConfig s = file;
    const auto wrote = [&](TSiteSection section) { return applied.Written.testFlag(section); };
    if (!wrote(TSiteSection::Parameters))
        s.Parameters = {};
    if (!wrote(TSiteSection::Tags))
        s.ProjectName = s.BlockName = std::nullopt;
    // The panels, buttons and names are kept when either the name list or the button map was
    // written; they go only when neither was.
    if (!wrote(TSiteSection::NameList) && !wrote(TSiteSection::ButtonMap))
        s.HasPanels = s.HasButtons = s.HasNames = false;
    if (!wrote(TSiteSection::MasterCards))
        s.MCard_Add = s.MCard_Del = std::nullopt;
    if (!wrote(TSiteSection::Cards))
        s.HasCards = false;
    return s;
}

// The plan was shown and approved before the first write, so the steps ask
// nothing more: every monitor takes the new name list at once, and a
// restore of no cards empties the store as the plan said. Any other
// question still goes to the person.
class TApplyInteraction : public TInteraction {
public:
    // Holds a reference, so the caller's interaction must outlive this wrapper. Every call except
    // Ask passes straight through.
    explicit TApplyInteraction(TInteraction &ui) : FUI(ui) {}
    void SetTip(const QString &tip) override { FUI.SetTip(tip); }
    void Progress(int position, int maximum, const QString &stepText) override { FUI.Progress(position, maximum, stepText); }
    bool Ask(TQuestion kind, const QString &text) override
    {
        switch (kind) {
        // These two questions were covered by the approved plan and are answered yes without
        // asking. Every other kind still reaches the person.
        case TQuestion::UpdateAllDevices:
        case TQuestion::RestoreNoCards:
            return true;
        default:
            return FUI.Ask(kind, text);
        }
    }
    void ShowInfo(const QString &text) override { FUI.ShowInfo(text); }
    bool CancelRequested() const override { return FUI.CancelRequested(); }

private:
    TInteraction &FUI;
};

// "5 of 12", for how far a step got.
QString OfTotal(int done, int total)
{
    // OfTotal(5, 12) gives "5 of 12".
    return QStringLiteral("%1 of %2").arg(done).arg(total);
}

// How far a step of one frame got when it failed.
QString OneFrame(const char *section, const TOpResult &r)
{
    // Refused means the station answered and said no. Any other failure means the frame went out
    // without a confirmation, which is why callers count it as sent before calling.
    return QStringLiteral("%1: %2").arg(QLatin1String(section), r.Status == TOpStatus::Refused
                                                                    ? QStringLiteral("refused by the station")
                                                                    : QStringLiteral("sent, not confirmed by the station"));
}

// One apply on its way: the steps in the order of writing, each looking at
// Cancel before every frame, and what they wrote so far. A section counts
// as written from its first write frame on, whether or not the station
// confirmed it; the one that stopped part way says how far it got.
class TApplyRun {
public:
    // Keeps references only: the interaction, the file, the plan and out must all outlive the run.
    // out is filled in step by step as sections are written.
    TApplyRun(TInteraction &ui, const TSiteConfig &file, const TSitePlan &plan, TSiteApplied &out)
        : FUI(ui), FApply(ui), FFile(file), FPlan(plan), FOut(out)
    {
    }

    TOpResult WriteAll()
    {
        const TSiteDiff &d = FPlan.Diff;
        // Each tuple holds whether the plan found changes, the flag the section sets, and the
        // member that writes it. The list order is the write order, matching the order of
        // TSiteSection's values.
        for (const auto &[changes, section, write] :
             {std::tuple{!d.Parameters.empty(), TSiteSection::Parameters, &TApplyRun::WriteParameters},
              std::tuple{!d.Tags.empty(), TSiteSection::Tags, &TApplyRun::WriteTags},
              std::tuple{!d.NameList.empty(), TSiteSection::NameList, &TApplyRun::WriteNameList},
              std::tuple{!d.ButtonMap.empty(), TSiteSection::ButtonMap, &TApplyRun::WriteButtonMap},
              std::tuple{!d.MasterCards.empty(), TSiteSection::MasterCards, &TApplyRun::WriteMasterCards},
              std::tuple{!d.Cards.empty(), TSiteSection::Cards, &TApplyRun::WriteCards}}) {
            if (!changes)
                continue;
            // Cancel is checked before each section. Stopped then appends Report, so a cancel
            // before the first section says nothing was written.
            if (FUI.CancelRequested())
                return Stopped(TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled.")));
            TWriteProgress progress;
            QString howFar;
            const TOpResult r = (this->*write)(progress, howFar);
            // A section counts as written once any frame went out, even when the step then failed.
            if (progress.Sent > 0)
                FOut.Written |= section;
            if (!r.Ok()) {
                // A step that failed before sending anything leaves Partial and Progress empty.
                // Report then lists only the whole sections before it.
                if (progress.Sent > 0) {
                    FOut.Partial = section;
                    FOut.Progress = howFar;
                }
                return Stopped(r);
            }
        }
        return TOpResult::Success();
    }

    // The failure r, followed by what was written before it.
    TOpResult Stopped(TOpResult r) const
    {
        // Report reads Written, Partial and Progress as they stand at this moment, so this must
        // come after WriteAll has recorded the failing section.
        r.Message += u'\n' + FOut.Report();
        return r;
    }

private:
    TOpResult WriteParameters(TWriteProgress &p, QString &howFar)
    {
        FUI.SetTip(QStringLiteral("Writing the parameters"));
        TStationParameters v;
        // The pointers follow the same order as the values array ReadStationSite fills. Index i
        // therefore names the same parameter in the file, the plan's station and here.
        int *fields[SiteParameterCount] = {&v.MonTime,  &v.CameraSwitchTime, &v.WaitTime,    &v.TalkTime, &v.UnlockTime,
                                           &v.MonSpeak, &v.MonUnLock,        &v.UnlockRelay, &v.RingNum};
        for (int i = 0; i < SiteParameterCount; ++i)
            *fields[i] = FFile.Parameters[size_t(i)].value_or(FPlan.Station.Parameters[size_t(i)].value_or(0));
        // Set before the send, so a time-out still marks the parameters as written: the station
        // may have taken the frame.
        p.Sent = 1;
        const TOpResult r = DownloadParameters(v);
        howFar = OneFrame("parameters", r);
        return r;
    }

    TOpResult WriteTags(TWriteProgress &p, QString &howFar)
    {
        FUI.SetTip(QStringLiteral("Writing the tags"));
        // Each tag comes from the file, else from the station, else an empty string.
        const TOpResult r = DownloadTags(FApply, FFile.ProjectName.value_or(FPlan.Station.ProjectName.value_or(QString())),
                                         FFile.BlockName.value_or(FPlan.Station.BlockName.value_or(QString())), &p);
        howFar = QStringLiteral("tags: %1 written").arg(OfTotal(p.Confirmed, p.Total));
        return r;
    }

    TOpResult WriteNameList(TWriteProgress &p, QString &howFar)
    {
        std::vector<TNameEntry> entries;
        // Rows are copied in file order as code, room and name. FApply is passed so the
        // update-all-monitors question is answered yes.
        for (const TSiteNameRow &row : FFile.Names)
            entries.push_back({row.UserCode, row.RoomNo, row.Name});
        const TOpResult r = DownloadNameList(FApply, entries, &p);
        howFar = QStringLiteral("name list: the station's names cleared, %1 names written").arg(OfTotal(p.Confirmed, p.Total));
        return r;
    }

    TOpResult WriteButtonMap(TWriteProgress &p, QString &howFar)
    {
        FUI.SetTip(QStringLiteral("Writing the button map"));
        // Counted as sent before the one frame goes out, for the same reason as the parameters.
        p.Sent = 1;
        const TOpResult r = DownloadButtonMap(FFile.Panels.toLatin1(), FFile.MapStr());
        howFar = OneFrame("button map", r);
        return r;
    }

    TOpResult WriteMasterCards(TWriteProgress &p, QString &howFar)
    {
        FUI.SetTip(QStringLiteral("Writing the master cards"));
        // Gets the plain interaction, not FApply, so any question this step asks goes to the
        // person. Each master card comes from the file, else the station, else empty.
        const TOpResult r = SetMasterCards(FFile.MCard_Add.value_or(FPlan.Station.MCard_Add.value_or(QString())),
                                           FFile.MCard_Del.value_or(FPlan.Station.MCard_Del.value_or(QString())), &FUI, &p);
        howFar = QStringLiteral("master cards: %1 set").arg(OfTotal(p.Confirmed, p.Total));
        return r;
    }

    TOpResult WriteCards(TWriteProgress &p, QString &howFar)
    {
        // A restore clears the store first. FApply answers the question about restoring no cards,
        // so an empty file list empties the store as planned.
        if (FPlan.CardMethod == TCardMethod::Restore) {
            const TOpResult r = RestoreCards(SiteCardList(FFile), FApply, &p);
            howFar = QStringLiteral("cards: the card store cleared, %1 cards restored").arg(OfTotal(p.Confirmed, p.Total));
            return r;
        }
        return WriteCardDifference(p, howFar);
    }

    // The cards the station holds and the file does not are deleted, then
    // each card whose user code changes is deleted and at once added again
    // (never parted by a Cancel), then the new cards are added.
    TOpResult WriteCardDifference(TWriteProgress &p, QString &howFar)
    {
        FUI.SetTip(QStringLiteral("Writing the cards"));
        const TSiteDiff &d = FPlan.Diff;
        // Example: deletes {A, B} and adds {B with code 7, C} give deletes {A}, recoded {B} and
        // adds {C}. Removal takes one matching entry per added card.
        QStringList deletes = d.DeleteCards;
        std::vector<TSiteCard> recoded, adds;
        for (const TSiteCard &c : d.AddCards) {
            if (deletes.removeOne(c.CardNo))
                recoded.push_back(c);
            else
                adds.push_back(c);
        }
        int deleted = 0, added = 0;
        // Totals come from the diff as planned, so a recoded card counts once among deletes and
        // once among adds. In the example above that is 2 to delete and 2 to add.
        const int toDelete = int(d.DeleteCards.size()), toAdd = int(d.AddCards.size());
        // "10 of 20 deleted, 0 of 5 added", without a part that has nothing to do.
        const auto counts = [&] {
            QStringList parts;
            if (toDelete > 0)
                parts << OfTotal(deleted, toDelete) + QStringLiteral(" deleted");
            if (toAdd > 0)
                parts << OfTotal(added, toAdd) + QStringLiteral(" added");
            return parts.join(QStringLiteral(", "));
        };
        // track refreshes p and howFar after every change of the counts. Whichever return ends the
        // method, the caller reports the latest numbers.
        const auto track = [&] {
            p.Total = toDelete + toAdd;
            p.Confirmed = deleted + added;
            howFar = QStringLiteral("cards: ") + counts();
        };
        // Shown before each single card and once at the end. The first bulk delete reports through
        // its own calls.
        const auto progress = [&] { FUI.Progress(deleted + added, toDelete + toAdd, QStringLiteral("Cards: ") + counts()); };
        track();

        TWriteProgress step;
        // The bulk delete counts confirmed deletions into deleted and its frames into step. Those
        // frames are then added to p.Sent.
        TOpResult r = DeleteUserCards(deletes, deleted, FUI, &step);
        p.Sent += step.Sent;
        track();
        if (!r.Ok())
            return r;
        for (const TSiteCard &c : recoded) {
            // Cancel is looked at only before a delete-and-add pair, never between its two halves.
            if (FUI.CancelRequested())
                return TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled."));
            progress();
            int one = 0;
            // Counted before the send: a frame that timed out may still have been taken.
            ++p.Sent;
            // The silent interaction lets no Cancel split the pair. one becomes nonzero only when
            // the station confirmed the delete.
            r = DeleteUserCards({c.CardNo}, one, FSilent);
            deleted += one;
            track();
            if (r.Status == TOpStatus::Refused)
                return r;  // the card stays with its old user code
            // Any failure other than a refusal leaves it open whether the card went, so the
            // message says it may have been deleted.
            if (!r.Ok())
                return NotAddedBack(r, c, true);
            ++p.Sent;
            r = AddUserCard(c.CardNo, c.UserCode);
            // Here the delete was confirmed, so the message says the card was deleted.
            if (!r.Ok())
                return NotAddedBack(r, c, false);
            ++added;
            track();
        }
        for (const TSiteCard &c : adds) {
            if (FUI.CancelRequested())
                return TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled."));
            progress();
            ++p.Sent;
            r = AddUserCard(c.CardNo, c.UserCode);
            if (!r.Ok())
                return r;
            ++added;
            track();
        }
        progress();
        return TOpResult::Success();
    }

    // A card whose user code was to change went (or may have gone) with its
    // delete and did not come back: the message names it.
    static TOpResult NotAddedBack(TOpResult r, const TSiteCard &c, bool mayBe)
    {
        // %1 is the card, %2 whether the delete surely happened, and %3 the new user code. The
        // hint repeats the card and code as card:code.
        r.Message += QStringLiteral("\nCard %1 %2 deleted to change its user code to %3 and was not added back: "
                                    "add it again (kpl27ctl cards add %1:%3).")
                         .arg(c.CardNo, mayBe ? QStringLiteral("may have been") : QStringLiteral("was"), c.UserCode);
        return r;
    }

    // The caller's interaction, used where the person may still be asked or may cancel. FApply
    // wraps this same object.
    TInteraction &FUI;
    TApplyInteraction FApply;
    TSilentInteraction FSilent;  // the delete of a card about to be added again looks at no Cancel
    const TSiteConfig &FFile;
    const TSitePlan &FPlan;
    TSiteApplied &FOut;
};

}  // namespace

// The scope has no separate button-map part; the name-list read brings the map in with the names.
TSiteScope TSiteScope::Of(const TSiteConfig &site)
{
    TSiteScope s;
    s.Parameters = site.HasParameters();
    s.Tags = site.HasTags();
    s.NameList = site.HasNameList();
    s.MasterCards = site.HasMasterCards();
    s.Cards = site.HasCards;
    return s;
}

QStringList SiteSectionNames(TSiteSections sections)
{
    // The table order is the write order, so the list comes out in that order whatever flags are
    // set.
    static const std::pair<TSiteSection, const char *> names[] = {
        {TSiteSection::Parameters, "parameters"}, {TSiteSection::Tags, "tags"},
        {TSiteSection::NameList, "name list"},    {TSiteSection::ButtonMap, "button map"},
        {TSiteSection::MasterCards, "master cards"}, {TSiteSection::Cards, "cards"},
    };
    QStringList list;
    for (const auto &[section, name] : names)
        if (sections.testFlag(section))
            list << QLatin1String(name);
    return list;
}

QString CardMethodName(TCardMethod m)
{
    switch (m) {
    case TCardMethod::None: return QStringLiteral("none");
    case TCardMethod::Difference: return QStringLiteral("difference");
    case TCardMethod::Restore: return QStringLiteral("restore");
    }
    // Reached only for a value outside the three named ones.
    return {};
}

QString TSitePlan::CardMethodText() const
{
    // Uses the singular for exactly one command: "1 command, …", otherwise "N commands, …".
    const auto figures = [](int commands, qint64 bytes) {
        return QStringLiteral("%1 %2, %3 bytes").arg(commands).arg(commands == 1 ? QStringLiteral("command") : QStringLiteral("commands")).arg(bytes);
    };
    const QString difference = figures(DifferenceCommands, DifferenceBytes);
    const QString restore = figures(RestoreCommands, RestoreBytes);
    // The chosen method comes first, with the other one in brackets for comparison. With no card
    // method the text is empty.
    if (CardMethod == TCardMethod::Difference)
        return QStringLiteral("cards by difference: %1 (a clear and restore: %2)").arg(difference, restore);
    if (CardMethod == TCardMethod::Restore)
        return QStringLiteral("cards by clear and restore: %1 (the difference: %2)").arg(restore, difference);
    return {};
}

qint64 CardDifferenceBytes(const QStringList &deleteCards, const std::vector<TSiteCard> &addCards)
{
    qint64 bytes = 0;
    // One command per card in each direction, so the bytes grow with each card. A card that cannot
    // be packed adds 0.
    for (const QString &cardNo : deleteCards) {
        TDeviceCmd_C3_S cmd;
        cmd.AddCard(cardNo);
        bytes += PackedBytes(cmd, 0xC3);
    }
    for (const TSiteCard &c : addCards) {
        TDeviceCmd_C7_S cmd;
        cmd.AddCard(c.CardNo, c.UserCode);
        bytes += PackedBytes(cmd, 0xC7);
    }
    return bytes;
}

qint64 CardRestoreBytes(const std::vector<TSiteCard> &cards)
{
    // The clear is always counted, so an empty list still costs one exchange.
    TDeviceCmd_C2_S clear;
    qint64 bytes = PackedBytes(clear, 0xC2);
    // Cards go in batches of CardsPerFrame. With 15 per frame, 31 cards make frames of 15, 15 and
    // 1.
    for (size_t first = 0; first < cards.size(); first += CardsPerFrame) {
        TDeviceCmd_C4_S cmd;
        for (size_t i = first; i < cards.size() && i < first + CardsPerFrame; ++i)
            cmd.AddCard(cards[i].CardNo, cards[i].UserCode);
        bytes += PackedBytes(cmd, 0xC4);
    }
    return bytes;
}

TOpResult ReadStationSite(TInteraction &ui, const TSiteScope &scope, TSiteConfig &out, QString *serial)
{
    TSiteConfig s;
    TStationIdentity id;
    TStationParameters p;
    TAccessStatus access;
    bool haveAccess = false;
    // The upload brings identity, parameters, access status, tags and the name list in one go.
    // Access is then not read again below.
    if (scope.Tags || scope.NameList) {
        // The upload reads the tags and the name list beside identity and
        // access status.
        TUploadedDevice up;
        TOpResult r = UploadDevice(ui, up);
        if (!r.Ok())
            return r;
        id = up.Identity;
        p = up.Parameters;
        access = up.AccessStatus;
        haveAccess = true;
        s.ProjectName = up.ProjectName;
        s.BlockName = up.BlockName;
        StoreNameList(up.NameList, s);
    } else {
        // Without tags or a name list, only the identity and parameters are read.
        ui.SetTip(Msg(TMsg::UploadingDeviceProperty));
        TOpResult r = ReadIdentity(id, &p);
        if (!r.Ok())
            return r;
    }
    s.Model = id.Model.trimmed();
    // The same order as WriteParameters' pointers, so the file's parameter slots line up with the
    // station's.
    const int values[SiteParameterCount] = {p.MonTime,  p.CameraSwitchTime, p.WaitTime,    p.TalkTime, p.UnlockTime,
                                            p.MonSpeak, p.MonUnLock,        p.UnlockRelay, p.RingNum};
    for (int i = 0; i < SiteParameterCount; ++i)
        s.Parameters[size_t(i)] = values[i];

    if (scope.MasterCards || scope.Cards) {
        if (!haveAccess) {
            TOpResult r = ReadAccessStatus(access);
            if (!r.Ok())
                return r;
        }
        // Without access control, the master cards stay unset and no cards are read, even when the
        // scope asks for them.
        if (access.HavAccess) {
            s.MCard_Add = access.MCard_Add;
            s.MCard_Del = access.MCard_Del;
        }
        if (scope.Cards && access.HavAccess) {
            // Checked before the card read; a cancel here leaves out untouched.
            if (ui.CancelRequested())
                return TOpResult::Failure(TOpStatus::Cancelled, CancelledNothingRead());
            TStoreCards store;
            TOpResult r = ReadDeviceCardsOp(ui, store);
            if (!r.Ok())
                return r;
            s.HasCards = true;
            for (int i = 0; i < store.Cards.Count(); ++i) {
                const TCardItem *item = store.Cards.Objects(i);
                s.Cards.push_back({item->CardNo, item->UserCode});
            }
        }
    }
    if (serial)
        *serial = id.Serial;
    // out is replaced only on success. Every failure return leaves the caller's config as it was.
    out = std::move(s);
    return TOpResult::Success();
}

namespace {

// The master cards the station will have against the user cards it will
// hold, each as the file says or else as the station has it: a master card
// that is also a user card is refused before anything is sent (the station
// would take it, and no export of it could be applied again). The station's
// cards are read for this only when the file changes the master cards and
// leaves the cards out.
TOpResult CheckMasterCards(TInteraction &ui, const TSiteConfig &file, const TSitePlan &plan)
{
    // Neither section changes, so the master cards and user cards stay as the station already
    // holds them and nothing is checked.
    if (plan.Diff.MasterCards.empty() && plan.Diff.Cards.empty())
        return TOpResult::Success();
    // A master card of "00000000" is treated as no master card: it is passed on as empty, so it
    // clashes with nothing.
    const QString none = QStringLiteral("00000000");
    const QString add = file.MCard_Add.value_or(plan.Station.MCard_Add.value_or(none));
    const QString del = file.MCard_Del.value_or(plan.Station.MCard_Del.value_or(none));
    TCardList cards;
    if (file.HasCards) {
        cards = SiteCardList(file);
    } else {
        TStoreCards store;
        if (TOpResult r = ReadDeviceCardsOp(ui, store); !r.Ok())
            return r;
        cards = std::move(store.Cards);
    }
    QStringList clashes;
    // Only the fault of a card that is both a user card and a master card stops the apply here.
    // Other list problems are ignored by this check.
    for (const TListProblem &p : CardListProblems(cards, add == none ? QString() : add, del == none ? QString() : del))
        if (p.Fault == TListFault::CardNoIsMaster)
            clashes << QStringLiteral("Card %1 would be a user card (User Code %2, %3) and the master card for %4.")
                           .arg(p.CardNo, p.UserCode,
                                file.HasCards ? QStringLiteral("in the site file") : QStringLiteral("held by the station"),
                                p.CardNo == add ? QStringLiteral("adding") : QStringLiteral("deleting"));
    if (clashes.isEmpty())
        return TOpResult::Success();
    // Refused before any frame is sent, so the message can say nothing was written.
    return TOpResult::Failure(TOpStatus::Refused, QStringLiteral("%1\n%2\nNothing was written.")
                                                      .arg(Msg(TMsg::UserCardIsMasterCard), clashes.join(u'\n')));
}

}  // namespace

TOpResult PlanSite(TInteraction &ui, const TSiteConfig &file, TSitePlan &plan)
{
    // Reset first, so a failed plan leaves no diff or card figures from an earlier call.
    plan = TSitePlan{};
    const TSiteScope scope = TSiteScope::Of(file);
    // Reads only what the file manages, and fills the plan's station copy and serial.
    TOpResult r = ReadStationSite(ui, scope, plan.Station, &plan.Serial);
    if (!r.Ok())
        return r;
    // A file that names no model (a CSV) fits any station the window takes.
    if (file.Model.isEmpty() ? !IsSupportedModel(plan.Station.Model) : plan.Station.Model != file.Model)
        return TOpResult::Failure(TOpStatus::Refused, QStringLiteral("The station is a \"%1\", the site file is for a \"%2\"; nothing was written.")
                                                         .arg(plan.Station.Model, file.Model));
    // The file manages cards or master cards, but the station has none to manage.
    if ((scope.Cards || scope.MasterCards) && !plan.Station.HasMasterCards())
        return TOpResult::Failure(TOpStatus::NoAccessControl, Msg(TMsg::AccessNotSupported));
    // A file of names without panels has its buttons placed on the
    // station's panels, a file of panels keeps the station's names: what
    // the name list will be must fit those too.
    if (file.HasNameList() && !(file.HasPanels && file.HasButtons && file.HasNames))
        if (const QStringList faults = CheckSite(NameListTarget(file, plan.Station)); !faults.isEmpty())
            return TOpResult::Failure(TOpStatus::Refused,
                                      QStringLiteral("With what the station holds, the name list would not fit:\n%1\nNothing was written.")
                                          .arg(faults.join(u'\n')));
    // The diff is taken only after the model, access and name-list checks passed.
    plan.Diff = CompareSite(file, plan.Station);
    if (TOpResult clash = CheckMasterCards(ui, file, plan); !clash.Ok())
        return clash;

    // The card method is chosen only when cards differ; otherwise it stays None with zero figures.
    if (!plan.Diff.Cards.empty()) {
        plan.DifferenceBytes = CardDifferenceBytes(plan.Diff.DeleteCards, plan.Diff.AddCards);
        plan.DifferenceCommands = int(plan.Diff.DeleteCards.size() + plan.Diff.AddCards.size());
        plan.RestoreBytes = CardRestoreBytes(file.Cards);
        // One clear plus the batches, rounded up. For 31 cards at 15 per frame: 1 + (31 + 14) / 15
        // = 1 + 3 = 4.
        plan.RestoreCommands = 1 + int((file.Cards.size() + CardsPerFrame - 1) / CardsPerFrame);
        // On equal byte counts the difference is chosen.
        plan.CardMethod = plan.DifferenceBytes <= plan.RestoreBytes ? TCardMethod::Difference : TCardMethod::Restore;
    }
    // Counts every single change across all sections.
    return TOpResult::Success(plan.Changes() ? QStringLiteral("%1 changes pending.").arg(plan.Diff.All().size())
                                             : QStringLiteral("No change: the station holds the site file."));
}

QString DefaultSiteBackupDir()
{
    // The platform's shared data folder with this fixed subfolder appended.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KPL27-Config/backups");
}

QString BackupFileName(const QString &folder, const QString &base)
{
    // The stamp is in UTC with seconds. Two backups in the same second get "-2", "-3" and so on
    // until a free name is found.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QDir(folder).filePath(QStringLiteral("%1-%2.yaml").arg(base, stamp));
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(folder).filePath(QStringLiteral("%1-%2-%3.yaml").arg(base, stamp).arg(n));
    return name;
}

TOpResult ApplySite(TInteraction &ui, const TSiteConfig &file, const TSitePlan &plan, const QString &backupDir,
                    const QString &backupBase, TSiteApplied &out)
{
    // Reset so a caller never reads a previous apply's sections, progress or backup path.
    out = TSiteApplied{};
    // With no change, no backup is made and nothing is sent.
    if (!plan.Changes())
        return TOpResult::Success(QStringLiteral("No change: the station holds the site file."));

    // The station as it was, before anything is sent.
    if (!QDir().mkpath(backupDir))
        return TOpResult::Failure(TOpStatus::FileError, QStringLiteral("%1: the backup folder cannot be made; nothing was written.").arg(backupDir));
    const QString backup = BackupFileName(backupDir, backupBase);
    try {
        // The backup is the station as the plan read it, not a fresh read. A file error here ends
        // the apply before any frame goes out.
        WriteSiteFile(backup, plan.Station,
                      QStringLiteral("Backup of station %1 before an apply, %2 UTC")
                          .arg(plan.Serial, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
    } catch (const EFileError &e) {
        return TOpResult::Failure(TOpStatus::FileError, e.Message() + QStringLiteral("\nNothing was written."));
    }
    // Set only once the backup exists, because Report names it in every message after the first
    // write.
    out.BackupFile = backup;

    // The panels, buttons and names the file leaves out stay the station's.
    const TSiteConfig target = NameListTarget(file, plan.Station);
    // The run writes the target, which is the file with the station's panels, buttons or names
    // filled in where the file leaves them out.
    TApplyRun run(ui, target, plan, out);
    // A failure already carries Report, appended by Stopped.
    if (TOpResult r = run.WriteAll(); !r.Ok())
        return r;

    // What was written, read back.
    ui.SetTip(QStringLiteral("Reading back"));
    // The read-back covers only the sections written, so sections the plan found unchanged are
    // neither read nor compared.
    const TSiteConfig written = WrittenPart(target, out);
    TSiteConfig back;
    // A failed read-back keeps its status, gets a prefix, and then the Report of what was written.
    if (TOpResult r = ReadStationSite(ui, TSiteScope::Of(written), back); !r.Ok()) {
        r.Message = QStringLiteral("The read-back failed: ") + r.Message;
        return run.Stopped(r);
    }
    // Any difference left is a field the station does not hold as written.
    const TSiteDiff after = CompareSite(written, back);
    if (!after.Empty()) {
        QStringList fields;
        // Each difference is shown as one line; an empty value on either side shows as "(none)".
        for (const TSiteChange &c : after.All())
            fields << QStringLiteral("%1: %2 on the station, %3 in the file")
                          .arg(c.Field, c.Before.isEmpty() ? QStringLiteral("(none)") : c.Before,
                               c.After.isEmpty() ? QStringLiteral("(none)") : c.After);
        return run.Stopped(
            TOpResult::Failure(TOpStatus::Refused, QStringLiteral("The station does not hold what was written:\n") + fields.join(u'\n')));
    }
    // Lists the sections written, in the order they were written.
    return TOpResult::Success(QStringLiteral("Applied: %1.").arg(SiteSectionNames(out.Written).join(QStringLiteral(", "))));
}

QString TSiteApplied::Report() const
{
    // No section sent a frame; the backup still exists, so its path is given.
    if (!Written)
        return QStringLiteral("Nothing was written; the station as it was is in %1.").arg(BackupFile);
    QStringList parts;
    // Whole sections are Written minus Partial. Example: parameters and cards written, cards
    // partial, give "Written: parameters; cards: 3 of 10 added."
    if (const QStringList whole = SiteSectionNames(Written & ~Partial); !whole.isEmpty())
        parts << whole.join(QStringLiteral(", "));
    if (!Progress.isEmpty())
        parts << Progress;
    // Always offers both ways on: apply the file again to finish, or apply the backup to undo.
    return QStringLiteral("Written: %1.\nThe station as it was is in %2. Apply the site file again to finish, "
                          "or apply that backup to put the station back as it was.")
        .arg(parts.join(QStringLiteral("; ")), BackupFile);
}

}  // namespace kpl27
