// SPDX-License-Identifier: GPL-3.0-or-later
#include "SiteOps.h"

#include "AccessOps.h"
#include "NameListOps.h"
#include "StationOps.h"
#include "bus/BusFrame.h"
#include "commands/DeviceCmdUnit_Access.h"
#include "data/PanelLayout.h"
#include "data/ShareDataUnit.h"
#include "data/XmlUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>

namespace kpl27 {

namespace {

// The bytes around one command that is answered with an outcome: the link
// probe and its answer, the station's acknowledgement, the outcome reply
// ("0" then SuccCode) and ours.
qint64 ExchangeBytes(quint8 code, const QByteArray &payload)
{
    const qint64 ack = BuildFrame(0xB0, QByteArray("0")).size();
    return 2 + BuildFrame(code, payload).size() + ack + BuildFrame(code, QByteArray("01")).size() + ack;
}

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
    s.HasNameList = true;
    s.Panels = QString::fromLatin1(station.MapType);
    const TPanelSet panels = PanelSetOf(s.Panels);
    const QByteArray map = station.MapStr.leftJustified(34, char(0xFF));
    // The button number when it names the position exactly, else none
    // (the position is kept).
    const auto button = [&](int pos) {
        if (pos < 0 || !panels.Known)
            return -1;
        const int b = BtnPosToIndex(panels, pos);
        return b >= 1 && BtnIndexToPos(panels, b) == pos ? b : -1;
    };
    const auto position = [&](int i) { return quint8(map.at(i)) == 0xFF ? -1 : int(quint8(map.at(i))) - 0x30; };
    s.CancelPosition = position(32);
    s.CancelButton = button(s.CancelPosition);
    s.ManagePosition = position(33);
    s.ManageButton = button(s.ManagePosition);
    s.Names.clear();
    for (int code = 1; code <= 32; ++code) {
        const std::optional<TNameEntry> &e = station.Entries[size_t(code)];
        const int pos = position(code - 1);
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
    TSiteConfig s = file;
    const auto wrote = [&](TSiteSection section) { return applied.Written.testFlag(section); };
    if (!wrote(TSiteSection::Parameters))
        s.Parameters = {};
    if (!wrote(TSiteSection::Tags))
        s.ProjectName = s.BlockName = std::nullopt;
    if (!wrote(TSiteSection::NameList) && !wrote(TSiteSection::ButtonMap))
        s.HasNameList = false;
    if (!wrote(TSiteSection::MasterCards))
        s.MCard_Add = s.MCard_Del = std::nullopt;
    if (!wrote(TSiteSection::Cards))
        s.HasCards = false;
    return s;
}

// Answers Yes to the name list's question whether every monitor is to take
// the new list now; everything else goes to the person.
class TApplyInteraction : public TInteraction {
public:
    explicit TApplyInteraction(TInteraction &ui) : FUI(ui) {}
    void SetTip(const QString &tip) override { FUI.SetTip(tip); }
    void Progress(int position, int maximum, const QString &stepText) override { FUI.Progress(position, maximum, stepText); }
    bool Ask(TQuestion kind, const QString &text) override { return kind == TQuestion::UpdateAllDevices || FUI.Ask(kind, text); }
    void ShowInfo(const QString &text) override { FUI.ShowInfo(text); }
    bool CancelRequested() const override { return FUI.CancelRequested(); }

private:
    TInteraction &FUI;
};

}  // namespace

TSiteScope TSiteScope::Of(const TSiteConfig &site)
{
    TSiteScope s;
    s.Parameters = site.HasParameters();
    s.Tags = site.HasTags();
    s.NameList = site.HasNameList;
    s.MasterCards = site.HasMasterCards();
    s.Cards = site.HasCards;
    return s;
}

QStringList SiteSectionNames(TSiteSections sections)
{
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
    return {};
}

QString TSitePlan::CardMethodText() const
{
    const auto figures = [](int commands, qint64 bytes) {
        return QStringLiteral("%1 %2, %3 bytes").arg(commands).arg(commands == 1 ? QStringLiteral("command") : QStringLiteral("commands")).arg(bytes);
    };
    const QString difference = figures(DifferenceCommands, DifferenceBytes);
    const QString restore = figures(RestoreCommands, RestoreBytes);
    if (CardMethod == TCardMethod::Difference)
        return QStringLiteral("cards by difference: %1 (a clear and restore: %2)").arg(difference, restore);
    if (CardMethod == TCardMethod::Restore)
        return QStringLiteral("cards by clear and restore: %1 (the difference: %2)").arg(restore, difference);
    return {};
}

qint64 CardDifferenceBytes(const QStringList &deleteCards, const std::vector<TSiteCard> &addCards)
{
    qint64 bytes = 0;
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
    TDeviceCmd_C2_S clear;
    qint64 bytes = PackedBytes(clear, 0xC2);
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
        ui.SetTip(Msg(TMsg::UploadingDeviceProperty));
        TOpResult r = ReadIdentity(id, &p);
        if (!r.Ok())
            return r;
    }
    s.Model = id.Model.trimmed();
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
        if (access.HavAccess) {
            s.MCard_Add = access.MCard_Add;
            s.MCard_Del = access.MCard_Del;
        }
        if (scope.Cards && access.HavAccess) {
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
    out = std::move(s);
    return TOpResult::Success();
}

TOpResult PlanSite(TInteraction &ui, const TSiteConfig &file, TSitePlan &plan)
{
    plan = TSitePlan{};
    const TSiteScope scope = TSiteScope::Of(file);
    TOpResult r = ReadStationSite(ui, scope, plan.Station, &plan.Serial);
    if (!r.Ok())
        return r;
    if (plan.Station.Model != file.Model)
        return TOpResult::Failure(TOpStatus::Refused, QStringLiteral("The station is a \"%1\", the site file is for a \"%2\"; nothing was written.")
                                                         .arg(plan.Station.Model, file.Model));
    if ((scope.Cards || scope.MasterCards) && !plan.Station.HasMasterCards())
        return TOpResult::Failure(TOpStatus::NoAccessControl, Msg(TMsg::AccessNotSupported));
    plan.Diff = CompareSite(file, plan.Station);

    if (!plan.Diff.Cards.empty()) {
        plan.DifferenceBytes = CardDifferenceBytes(plan.Diff.DeleteCards, plan.Diff.AddCards);
        plan.DifferenceCommands = int(plan.Diff.DeleteCards.size() + plan.Diff.AddCards.size());
        plan.RestoreBytes = CardRestoreBytes(file.Cards);
        plan.RestoreCommands = 1 + int((file.Cards.size() + CardsPerFrame - 1) / CardsPerFrame);
        plan.CardMethod = plan.DifferenceBytes <= plan.RestoreBytes ? TCardMethod::Difference : TCardMethod::Restore;
    }
    return TOpResult::Success(plan.Changes() ? QStringLiteral("%1 changes pending.").arg(plan.Diff.All().size())
                                             : QStringLiteral("No change: the station holds the site file."));
}

QString DefaultSiteBackupDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KPL27-Config/backups");
}

QString BackupFileName(const QString &folder, const QString &base)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QDir(folder).filePath(QStringLiteral("%1-%2.yaml").arg(base, stamp));
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(folder).filePath(QStringLiteral("%1-%2-%3.yaml").arg(base, stamp).arg(n));
    return name;
}

TOpResult ApplySite(TInteraction &ui, const TSiteConfig &file, const TSitePlan &plan, const QString &backupDir,
                    const QString &backupBase, TSiteApplied &out)
{
    out = TSiteApplied{};
    if (!plan.Changes())
        return TOpResult::Success(QStringLiteral("No change: the station holds the site file."));

    // The station as it was, before anything is sent.
    if (!QDir().mkpath(backupDir))
        return TOpResult::Failure(TOpStatus::FileError, QStringLiteral("%1: the backup folder cannot be made; nothing was written.").arg(backupDir));
    const QString backup = BackupFileName(backupDir, backupBase);
    try {
        WriteSiteFile(backup, plan.Station,
                      QStringLiteral("Backup of station %1 before an apply, %2 UTC")
                          .arg(plan.Serial, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
    } catch (const EFileError &e) {
        return TOpResult::Failure(TOpStatus::FileError, e.Message() + QStringLiteral("\nNothing was written."));
    }
    out.BackupFile = backup;

    TApplyInteraction apply(ui);
    const TSiteDiff &d = plan.Diff;
    const auto failed = [&](const TOpResult &r) {
        TOpResult f = r;
        f.Message += !out.Written ? QStringLiteral("\nNothing was written; the station as it was is in %1.").arg(backup)
                                  : QStringLiteral("\nWritten before this: %1; the station as it was is in %2.")
                                        .arg(SiteSectionNames(out.Written).join(QStringLiteral(", ")), backup);
        return f;
    };
    const auto cancelled = [&] {
        return failed(TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled.")));
    };

    if (!d.Parameters.empty()) {
        ui.SetTip(QStringLiteral("Writing the parameters"));
        TStationParameters p;
        int *fields[SiteParameterCount] = {&p.MonTime,  &p.CameraSwitchTime, &p.WaitTime,    &p.TalkTime, &p.UnlockTime,
                                           &p.MonSpeak, &p.MonUnLock,        &p.UnlockRelay, &p.RingNum};
        for (int i = 0; i < SiteParameterCount; ++i)
            *fields[i] = file.Parameters[size_t(i)].value_or(plan.Station.Parameters[size_t(i)].value_or(0));
        if (TOpResult r = DownloadParameters(p); !r.Ok())
            return failed(r);
        out.Written |= TSiteSection::Parameters;
    }
    if (!d.Tags.empty()) {
        if (ui.CancelRequested())
            return cancelled();
        ui.SetTip(QStringLiteral("Writing the tags"));
        if (TOpResult r = DownloadTags(apply, file.ProjectName.value_or(plan.Station.ProjectName.value_or(QString())),
                                       file.BlockName.value_or(plan.Station.BlockName.value_or(QString())));
            !r.Ok())
            return failed(r);
        out.Written |= TSiteSection::Tags;
    }
    if (!d.NameList.empty()) {
        if (ui.CancelRequested())
            return cancelled();
        std::vector<TNameEntry> entries;
        for (const TSiteNameRow &row : file.Names)
            entries.push_back({row.UserCode, row.RoomNo, row.Name});
        if (TOpResult r = DownloadNameList(apply, entries); !r.Ok())
            return failed(r);
        out.Written |= TSiteSection::NameList;
    }
    if (!d.ButtonMap.empty()) {
        if (ui.CancelRequested())
            return cancelled();
        ui.SetTip(QStringLiteral("Writing the button map"));
        if (TOpResult r = DownloadButtonMap(file.Panels.toLatin1(), file.MapStr()); !r.Ok())
            return failed(r);
        out.Written |= TSiteSection::ButtonMap;
    }
    if (!d.MasterCards.empty()) {
        if (ui.CancelRequested())
            return cancelled();
        ui.SetTip(QStringLiteral("Writing the master cards"));
        if (TOpResult r = SetMasterCards(file.MCard_Add.value_or(plan.Station.MCard_Add.value_or(QString())),
                                         file.MCard_Del.value_or(plan.Station.MCard_Del.value_or(QString())));
            !r.Ok())
            return failed(r);
        out.Written |= TSiteSection::MasterCards;
    }
    if (!d.Cards.empty()) {
        if (ui.CancelRequested())
            return cancelled();
        if (plan.CardMethod == TCardMethod::Restore) {
            if (TOpResult r = RestoreCards(SiteCardList(file), ui); !r.Ok())
                return failed(r);
        } else {
            ui.SetTip(QStringLiteral("Writing the cards"));
            int deleted = 0;
            if (!d.DeleteCards.isEmpty())
                if (TOpResult r = DeleteUserCards(d.DeleteCards, deleted, ui); !r.Ok())
                    return failed(r);
            for (size_t i = 0; i < d.AddCards.size(); ++i) {
                if (ui.CancelRequested())
                    return cancelled();
                ui.Progress(int(i), int(d.AddCards.size()), QStringLiteral("Adding cards %1 of %2").arg(i + 1).arg(d.AddCards.size()));
                if (TOpResult r = AddUserCard(d.AddCards[i].CardNo, d.AddCards[i].UserCode); !r.Ok())
                    return failed(r);
            }
        }
        out.Written |= TSiteSection::Cards;
    }

    // What was written, read back.
    ui.SetTip(QStringLiteral("Reading back"));
    const TSiteConfig written = WrittenPart(file, out);
    TSiteConfig back;
    if (TOpResult r = ReadStationSite(ui, TSiteScope::Of(written), back); !r.Ok()) {
        TOpResult f = r;
        f.Message = QStringLiteral("The read-back failed: ") + r.Message;
        return failed(f);
    }
    const TSiteDiff after = CompareSite(written, back);
    if (!after.Empty()) {
        QStringList fields;
        for (const TSiteChange &c : after.All())
            fields << QStringLiteral("%1: %2 on the station, %3 in the file")
                          .arg(c.Field, c.Before.isEmpty() ? QStringLiteral("(none)") : c.Before,
                               c.After.isEmpty() ? QStringLiteral("(none)") : c.After);
        return failed(TOpResult::Failure(TOpStatus::Refused, QStringLiteral("The station does not hold what was written:\n") + fields.join(u'\n')));
    }
    return TOpResult::Success(QStringLiteral("Applied: %1.").arg(SiteSectionNames(out.Written).join(QStringLiteral(", "))));
}

}  // namespace kpl27
