// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that run the device operations: card store, flats, and the
// whole device file up and down.

#include "CliCommands.h"

#include "link/RS485CommThreadUnit.h"
#include "commands/DeviceCmdUnit.h"
#include "data/Conversions.h"
#include "data/DeviceDataUnit.h"
#include "data/ListRules.h"
#include "data/MessageError.h"
#include "data/ShareDataUnit.h"
#include "operations/AccessOps.h"
#include "operations/DeviceRecord.h"
#include "operations/DiagnosticsOps.h"
#include "operations/NameListOps.h"
#include "operations/StationOps.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>

namespace kpl27::cli {

namespace {

// Ends the command with the operation's outcome: its text on standard error
// and its exit code, unless it succeeded.
int Finish(const TCommandContext &ctx, TOpResult r, const QJsonObject &json = {})
{
    // Clears the progress line before anything is printed.
    ctx.UI.ClearProgress();
    // A declined answer without a text of its own gets a default message.
    if (r.Status == TOpStatus::Declined && r.Message.isEmpty())
        r.Message = QStringLiteral("Answered No: nothing was changed.");
    // The outcome keys are added to the command's object and replace any keys of the same name.
    // stationCode is added only when it is 0 or more.
    if (ctx.Options.Json) {
        QJsonObject o = json;
        o.insert(QStringLiteral("result"), OpStatusName(r.Status));
        if (!r.Message.isEmpty())
            o.insert(QStringLiteral("message"), r.Message);
        if (r.StationCode >= 0)
            o.insert(QStringLiteral("stationCode"), r.StationCode);
        KeepJson(o);
    } else if (!r.Message.isEmpty() && (!r.Ok() || !ctx.Options.Quiet)) {
        WriteText(stderr, (r.Ok() ? QString() : QStringLiteral("kpl27ctl: ")) + r.Message + u'\n');
    }
    // The exit code comes from the result in text and JSON mode alike.
    return ExitCodeOf(r);
}

// A card number as the station takes it: 8 digits, below 16777215; the
// window's message otherwise.
QString CheckedCardNo(const QString &text)
{
    // The fault text comes from CardNoFault, and a non-empty fault ends the command as a usage
    // error quoting the input. A card number that passes is returned unchanged.
    const QString fault = CardNoFault(text, true);
    if (!fault.isEmpty())
        UsageError(QStringLiteral("\"%1\": %2").arg(text, fault));
    return text;
}

// A user code 00 to 32, written with two digits.
QString CheckedUserCode(const QString &text)
{
    // NormalUserCode gives the form the station takes, and an empty result means the code was
    // rejected.
    const QString code = NormalUserCode(text);
    if (code.isEmpty())
        UsageError(UserCodeFault(text));
    return code;
}

QJsonArray CardsJson(const TCardList &list)
{
    QJsonArray a;
    for (int i = 0; i < list.Count(); ++i) {
        const TCardItem *item = list.Objects(i);
        // A list entry without an item object falls back to the list's string as the card number,
        // with an empty user code.
        a.append(QJsonObject{{QStringLiteral("cardNo"), item ? item->CardNo : list.Strings(i)},
                             {QStringLiteral("userCode"), item ? item->UserCode : QString()}});
    }
    return a;
}

// A card list file to be written to the station, read and checked whole: a
// file that cannot be read, is no card list or holds a card the station
// cannot take is a file error naming the place. Card numbers above the
// range the Add Card dialog accepts stay: the station holds such cards and a
// backup of it must restore.
TCardList LoadCards(const QString &fileName, QString &cardAdd, QString &cardDel)
{
    TCardList list;
    try {
        // A load failure becomes a file error, exit code 3, before the port is opened.
        list = TDevice_KPL27::LoadCardList(fileName, cardAdd, cardDel);
    } catch (const EMessageError &e) {
        throw ECliError(exFile, e.Message());
    }
    // The cards as the restore packs them for the station.
    for (int i = 0; i < list.Count(); ++i) {
        const TCardItem *item = list.Objects(i);
        try {
            PackCardNo(item->CardNo);
            PackUserCode(item->UserCode);
        } catch (const std::exception &e) {
            throw ECliError(exFile, QStringLiteral("%1, line %2 (card %3): %4")
                                        .arg(fileName)
                                        .arg(item->Line)
                                        .arg(i + 1)
                                        .arg(QString::fromUtf8(e.what())));
        }
    }
    // Every other problem CardListProblems reports is listed one per line, and nothing is sent.
    TListProblems problems = CardListProblems(list);
    problems.removeIf([](const TListProblem &p) { return p.Fault == TListFault::CardNoRange; });
    if (!problems.isEmpty())
        throw ECliError(exFile, QStringLiteral("%1: these cards cannot go to the station:\n%2")
                                    .arg(fileName, DescribeAll(problems).join(QLatin1Char('\n'))));
    return list;
}

// ---- cards ----

const char CardsUsage[] = "kpl27ctl cards list|backup|restore|add|delete|clear|masters ... (kpl27ctl cards --help)";

int CardsList(TCommandContext &ctx, const QStringList &words)
{
    NoMoreWords(words, QStringLiteral("kpl27ctl cards list"));
    ctx.Session();
    TStoreCards store;
    const TOpResult r = ReadStoreCards(ctx.UI, store);
    // A failed read ends the command through Finish, with nothing printed.
    if (!r.Ok())
        return Finish(ctx, r);
    if (ctx.Options.Json)
        return Finish(ctx, r, {{QStringLiteral("cards"), CardsJson(store.Cards)},
                               {QStringLiteral("masterCardAdd"), store.MCard_Add},
                               {QStringLiteral("masterCardDelete"), store.MCard_Del}});
    // The text path does not go through Finish, so the progress line is cleared here before the
    // table is printed.
    ctx.UI.ClearProgress();
    QString text = QStringLiteral("Card No.  User Code\n");
    for (int i = 0; i < store.Cards.Count(); ++i) {
        const TCardItem *item = store.Cards.Objects(i);
        text += QStringLiteral("%1  %2\n").arg(item ? item->CardNo : store.Cards.Strings(i), item ? item->UserCode : QString());
    }
    text += QStringLiteral("%1 cards; master cards: add %2, delete %3").arg(store.Cards.Count()).arg(store.MCard_Add, store.MCard_Del);
    PrintText(text);
    return exOk;
}

// The operation's time and the bytes it moved on the bus, for scripts that
// watch the speed of a site's bus (and for the benchmark).
struct TTimed {
    // Getting the session links the station, so building a TTimed opens the port. Its byte count
    // and clock start after the link is made.
    TTimed(TCommandContext &ctx) : Session(ctx.Session()), Bytes(Session.WireBytes()) { Clock.start(); }
    QJsonObject Figures() const
    {
        // Milliseconds divided by 1000 give seconds, so 2350 ms gives 2.35. The byte difference is
        // stored as a double because that is how JSON holds numbers.
        return {{QStringLiteral("seconds"), Clock.elapsed() / 1000.0},
                {QStringLiteral("wireBytes"), double(Session.WireBytes() - Bytes)}};
    }
    // A reference into the context's session, which must outlive this object.
    TCliSession &Session;
    qint64 Bytes;
    QElapsedTimer Clock;
};

QJsonObject With(QJsonObject o, const QJsonObject &more)
{
    // Keys in more replace keys of the same name in o.
    for (auto it = more.begin(); it != more.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

int CardsBackup(TCommandContext &ctx, const QStringList &words)
{
    if (words.size() != 1)
        UsageError(QStringLiteral("Use: kpl27ctl cards backup FILE.acd"));
    // The file is checked before the link, so a path that cannot be written costs no reading.
    CheckWritable(words.first());
    const TTimed timed(ctx);
    const TOpResult r = BackupCards(words.first(), ctx.UI);
    return Finish(ctx, r, With({{QStringLiteral("file"), words.first()}}, timed.Figures()));
}

int CardsRestore(TCommandContext &ctx, const QStringList &words)
{
    if (words.size() != 1)
        UsageError(QStringLiteral("Use: kpl27ctl cards restore FILE.acd"));
    // The file first: one that cannot be used ends the command before the
    // port is opened or anything is asked.
    QString cardAdd, cardDel;
    const TCardList list = LoadCards(words.first(), cardAdd, cardDel);
    ctx.Session();
    // The window shows the cards first; here the warning is a question. A
    // file without a card has its own (the restore asks it).
    if (!list.IsEmpty() && !ctx.UI.Ask(TQuestion::ClearCards, Msg(TMsg::ClearAccessAsk)))
        return Finish(ctx, TOpResult::Failure(TOpStatus::Declined, QString()));
    // Timing starts after the answer, so waiting at the prompt is not counted.
    const TTimed timed(ctx);
    const TOpResult r = RestoreCards(list, ctx.UI);
    return Finish(ctx, r, With({{QStringLiteral("cards"), list.Count()}}, timed.Figures()));
}

int CardsAdd(TCommandContext &ctx, const QStringList &words)
{
    if (words.isEmpty())
        UsageError(QStringLiteral("Use: kpl27ctl cards add CARDNO[:USERCODE] ..."));
    std::vector<std::pair<QString, QString>> cards;
    for (const QString &w : words) {
        // "12345678:05:1" splits into three parts and is rejected. Every word is checked before
        // the station is linked.
        const QStringList parts = w.split(QLatin1Char(':'));
        if (parts.size() > 2)
            UsageError(QStringLiteral("\"%1\": use CARDNO or CARDNO:USERCODE.").arg(w));
        // A card without a user code gets "00".
        cards.push_back({CheckedCardNo(parts.at(0)), parts.size() == 2 ? CheckedUserCode(parts.at(1)) : QStringLiteral("00")});
    }
    ctx.Session();
    TAccessStatus status;
    // Checks that the station supports access control, and fills status with the card count to
    // compare against.
    TOpResult r = CheckAccessSupportOp(&status);
    int added = 0;
    QStringList held;  // cards the station had already: their count does not grow
    // Each card is added and the access status is then read again. A count that grew means the
    // card is new; an unchanged count means the station already held it. For example, 10 then 11
    // counts as added, while 10 then 10 lists the card as held.
    for (const auto &[cardNo, userCode] : cards) {
        if (!r.Ok())
            break;
        // Cancelling is checked between cards, and the message says how many were added.
        if (ctx.UI.CancelRequested()) {
            r = TOpResult::Failure(TOpStatus::Cancelled, QStringLiteral("Cancelled: %1 of %2 cards added").arg(added).arg(cards.size()));
            break;
        }
        // The progress counts cards already handled, both added and held.
        ctx.UI.Progress(added + int(held.size()), int(cards.size()),
                        QStringLiteral("Card %1 of %2").arg(added + held.size() + 1).arg(cards.size()));
        r = AddUserCard(cardNo, userCode);
        TAccessStatus after;
        if (r.Ok())
            r = ReadAccessStatus(after);
        // A failed add or read stops the loop and keeps that failure's message.
        if (!r.Ok())
            break;
        if (after.CardCount > status.CardCount)
            ++added;
        else
            held << cardNo;
        // The new status becomes the baseline for the next card.
        status = after;
    }
    if (r.Ok()) {
        // On success the operation's message is replaced by the count summary.
        r.Message = QStringLiteral("%1 cards added to the station.").arg(added);
        if (!held.isEmpty())
            r.Message += QStringLiteral(" The station already held %1.").arg(held.join(QStringLiteral(", ")));
    }
    QJsonArray heldJson;
    for (const QString &c : held)
        heldJson.append(c);
    return Finish(ctx, r, {{QStringLiteral("added"), added}, {QStringLiteral("alreadyHeld"), heldJson}});
}

int CardsDelete(TCommandContext &ctx, const QStringList &words)
{
    if (words.isEmpty())
        UsageError(QStringLiteral("Use: kpl27ctl cards delete CARDNO ..."));
    QStringList cardNos;
    for (const QString &w : words)
        cardNos << CheckedCardNo(w);
    ctx.Session();
    // Deletion is tried only when the station supports access control. deleted holds whatever
    // DeleteUserCards set, also on failure.
    TOpResult r = CheckAccessSupportOp();
    int deleted = 0;
    if (r.Ok())
        r = DeleteUserCards(cardNos, deleted, ctx.UI);
    return Finish(ctx, r, {{QStringLiteral("deleted"), deleted}});
}

int CardsClear(TCommandContext &ctx, const QStringList &words)
{
    NoMoreWords(words, QStringLiteral("kpl27ctl cards clear"));
    ctx.Session();
    return Finish(ctx, ClearCards(ctx.UI));
}

int CardsMasters(TCommandContext &ctx, const QStringList &words, const QString &add, const QString &del)
{
    NoMoreWords(words, QStringLiteral("kpl27ctl cards masters [--add CARDNO] [--del CARDNO]"));
    // Both card numbers are checked before the station is linked.
    if (!add.isEmpty())
        CheckedCardNo(add);
    if (!del.isEmpty())
        CheckedCardNo(del);
    // Two equal cards given on the command line are refused before linking.
    if (!add.isEmpty() && add == del)
        UsageError(Msg(TMsg::MasterCardsSame));
    ctx.Session();
    TAccessStatus status;
    TOpResult r = CheckAccessSupportOp(&status);
    if (!r.Ok())
        return Finish(ctx, r);
    // With neither option set, the command only shows the two master cards.
    if (add.isEmpty() && del.isEmpty()) {
        if (ctx.Options.Json)
            return Finish(ctx, r, {{QStringLiteral("masterCardAdd"), status.MCard_Add}, {QStringLiteral("masterCardDelete"), status.MCard_Del}});
        PrintText(QStringLiteral("Master card to add:    %1\nMaster card to delete: %2").arg(status.MCard_Add, status.MCard_Del));
        return exOk;
    }
    // An option left out keeps the station's current card for that role.
    const QString newAdd = add.isEmpty() ? status.MCard_Add : add;
    const QString newDel = del.isEmpty() ? status.MCard_Del : del;
    // Can still fail after linking. For example, --add naming the station's current delete card
    // leaves both roles with one card.
    if (newAdd == newDel)
        UsageError(Msg(TMsg::MasterCardsSame));
    return Finish(ctx, SetMasterCards(newAdd, newDel),
                  {{QStringLiteral("masterCardAdd"), newAdd}, {QStringLiteral("masterCardDelete"), newDel}});
}

int RunCards(TCommandContext &ctx)
{
    // import and export are handed to RunCardsCsv before any parsing, with their arguments
    // untouched.
    if (!ctx.Args.isEmpty() && (ctx.Args.first() == QLatin1String("import") || ctx.Args.first() == QLatin1String("export")))
        return RunCardsCsv(ctx);
    const QCommandLineOption addOpt(QStringLiteral("add"), QStringLiteral("Master card to add cards."), QStringLiteral("CARDNO"));
    const QCommandLineOption delOpt(QStringLiteral("del"), QStringLiteral("Master card to delete cards."), QStringLiteral("CARDNO"));
    QCommandLineParser p;
    ParseArgs(p, ctx, {addOpt, delOpt});
    QStringList words = p.positionalArguments();
    if (words.isEmpty())
        UsageError(QStringLiteral("Use: %1").arg(QLatin1String(CardsUsage)));
    const QString sub = words.takeFirst();
    // --add and --del are accepted only together with the masters sub-command.
    if ((p.isSet(addOpt) || p.isSet(delOpt)) && sub != QLatin1String("masters"))
        UsageError(QStringLiteral("--add and --del belong to 'cards masters'."));
    // Every sub-command checks its words and files before it links.
    if (sub == QLatin1String("list"))
        return CardsList(ctx, words);
    if (sub == QLatin1String("backup"))
        return CardsBackup(ctx, words);
    if (sub == QLatin1String("restore"))
        return CardsRestore(ctx, words);
    if (sub == QLatin1String("add"))
        return CardsAdd(ctx, words);
    if (sub == QLatin1String("delete"))
        return CardsDelete(ctx, words);
    if (sub == QLatin1String("clear"))
        return CardsClear(ctx, words);
    if (sub == QLatin1String("masters"))
        return CardsMasters(ctx, words, p.value(addOpt), p.value(delOpt));
    // UsageError never returns, so the function needs no return after it.
    UsageError(QStringLiteral("Unknown cards command \"%1\". Use: %2").arg(sub, QLatin1String(CardsUsage)));
}

// ---- online, diagnose ----

int RunFlats(TCommandContext &ctx, bool diagnose)
{
    const QCommandLineOption exportOpt(QStringLiteral("export"), QStringLiteral("Write the result as the Debug page exports it."),
                                       QStringLiteral("FILE"));
    QCommandLineParser p;
    ParseArgs(p, ctx, {exportOpt});
    // Without a range, all flats from 1 to 32 are asked.
    int first = 1, last = 32;
    const QStringList words = p.positionalArguments();
    if (words.size() > 1)
        UsageError(QStringLiteral("Use: kpl27ctl %1 [FIRST-LAST]").arg(diagnose ? QStringLiteral("diagnose") : QStringLiteral("online")));
    if (!words.isEmpty()) {
        // "5" means 5-5 and "3-7" is accepted. "7-3", "0-4" and "3-40" are refused, and so is a
        // number too long for an int, which converts to 0.
        static const QRegularExpression range(QStringLiteral("^([0-9]+)(?:-([0-9]+))?$"));
        const auto m = range.match(words.first());
        first = m.hasMatch() ? m.captured(1).toInt() : 0;
        last = m.hasMatch() ? (m.captured(2).isEmpty() ? first : m.captured(2).toInt()) : 0;
        if (!m.hasMatch() || first < 1 || last > 32 || first > last)
            UsageError(QStringLiteral("\"%1\" is no range of flats: FIRST-LAST within 1-32.").arg(words.first()));
    }
    // The export file is checked before linking.
    if (p.isSet(exportOpt))
        CheckWritable(p.value(exportOpt));
    TCliSession &session = ctx.Session();
    std::vector<TFlatState> flats;
    // Each flat's state reaches the list through the callback as it is polled.
    const TOpResult r = PollFlats(ctx.UI, &session.Thread(), first, last, diagnose,
                                  [&](const TFlatState &f) { flats.push_back(f); });
    ctx.UI.ClearProgress();
    // Indexed by state: 0 online, 1 offline, 2 online with an error. The clamp keeps any other
    // value inside these three.
    const QString stateText[] = {Msg(TMsg::Online), Msg(TMsg::Offline), Msg(TMsg::OnlineError)};
    // A voltage that was not read gives an empty cell.
    const auto volts = [](const QVariant &v) { return v.isValid() ? QString::number(v.toDouble(), 'f', 2) : QString(); };
    if (p.isSet(exportOpt)) {
        // The Debug page's export: tab-separated, CR LF, in the code page.
        QStringList lines;
        lines << (diagnose ? QStringLiteral("User Code\tRoom No.\tName\tWorking Voltage\tStandby Voltage\tState")
                           : QStringLiteral("User Code\tRoom No.\tName\tState"));
        for (const TFlatState &f : flats) {
            // The user code is written as two digits, so 3 becomes "03". Room number and name are
            // left empty.
            QStringList v{QStringLiteral("%1").arg(f.Address, 2, 10, QLatin1Char('0')), QString(), QString()};
            if (diagnose)
                v << volts(f.WorkVoltage) << volts(f.StandbyVoltage);
            v << stateText[std::clamp(f.State, 0, 2)];
            lines << v.join(QLatin1Char('\t'));
        }
        try {
            SaveTextLines(p.value(exportOpt), lines);
        } catch (const EMessageError &e) {
            // A failed export is a file error, exit code 3.
            throw ECliError(exFile, e.Message());
        }
    }
    QJsonArray rows;
    QString text = diagnose ? QStringLiteral("Flat  State     Work V  Standby V\n") : QStringLiteral("Flat  State\n");
    for (const TFlatState &f : flats) {
        const QString state = stateText[std::clamp(f.State, 0, 2)];
        QJsonObject o{{QStringLiteral("flat"), f.Address}, {QStringLiteral("state"), state},
                      {QStringLiteral("online"), f.State == 0}};
        // Voltages go into the JSON only for diagnose, and only when they were read.
        if (diagnose && f.WorkVoltage.isValid()) {
            o.insert(QStringLiteral("workVoltage"), f.WorkVoltage.toDouble());
            o.insert(QStringLiteral("standbyVoltage"), f.StandbyVoltage.toDouble());
        }
        rows.append(o);
        text += diagnose ? QStringLiteral("%1    %2 %3 %4\n").arg(f.Address, 2).arg(state, -9).arg(volts(f.WorkVoltage), 6).arg(volts(f.StandbyVoltage), 9)
                         : QStringLiteral("%1    %2\n").arg(f.Address, 2).arg(state);
    }
    // The table is printed even when polling failed part way. Finish then reports the failure.
    if (!ctx.Options.Json)
        PrintText(text.trimmed());
    return Finish(ctx, r, {{QStringLiteral("flats"), rows}});
}

int RunOnline(TCommandContext &ctx)
{
    return RunFlats(ctx, false);
}

int RunDiagnose(TCommandContext &ctx)
{
    return RunFlats(ctx, true);
}

// ---- upload, download ----

int RunUpload(TCommandContext &ctx)
{
    QCommandLineParser p;
    ParseArgs(p, ctx);
    const QStringList words = p.positionalArguments();
    if (words.size() != 1)
        UsageError(QStringLiteral("Use: kpl27ctl upload FILE.ddx"));
    const QString file = words.first();
    // Checked before linking, so a path that cannot be written costs no upload.
    CheckWritable(file);
    ctx.Session();
    TUploadedDevice up;
    const TOpResult r = UploadDevice(ctx.UI, up);
    // A failed upload ends here, before a record or a file exists.
    if (!r.Ok())
        return Finish(ctx, r);  // nothing is written
    TDevice_KPL27 record;
    StoreUpload(record, up);
    try {
        // A failed save is a file error, exit code 3, after the station has been read.
        record.SaveToFile(file);
    } catch (const EMessageError &e) {
        throw ECliError(exFile, e.Message());
    }
    return Finish(ctx, r, {{QStringLiteral("file"), file}, {QStringLiteral("serial"), record.Serial()},
                           {QStringLiteral("names"), record.NameList().Count()}});
}

int RunDownload(TCommandContext &ctx)
{
    const QCommandLineOption params(QStringLiteral("params"), QStringLiteral("The nine parameters."));
    const QCommandLineOption tags(QStringLiteral("tags"), QStringLiteral("Project name and block name."));
    const QCommandLineOption names(QStringLiteral("namelist"), QStringLiteral("The name list."));
    const QCommandLineOption buttons(QStringLiteral("buttons"), QStringLiteral("The call-button positions."));
    const QCommandLineOption replaceChars(QStringLiteral("replace-chars"),
                                          QStringLiteral("Send characters the code page cannot carry as \"?\"."));
    QCommandLineParser p;
    ParseArgs(p, ctx, {params, tags, names, buttons, replaceChars});
    const QStringList words = p.positionalArguments();
    if (words.size() != 1)
        UsageError(QStringLiteral("Use: kpl27ctl download FILE.ddx [--params] [--tags] [--namelist] [--buttons] [--replace-chars]"));
    // When none of the four part options is set, all four are downloaded.
    const bool all = !p.isSet(params) && !p.isSet(tags) && !p.isSet(names) && !p.isSet(buttons);
    TDevice_KPL27 record;
    try {
        // A file that cannot be read says why; nothing is sent from it.
        CheckReadableFile(words.first());
        if (!record.LoadFromFile(words.first()))
            CheckReadableFile(words.first());  // gone since: "there is no such file"
    } catch (const EMessageError &e) {
        throw ECliError(exFile, e.Message());
    }
    ctx.Session();  // the code page is chosen
    const bool sendNames = all || p.isSet(names);
    // A name the station cannot show is not sent as something else unasked;
    // nothing at all is sent then.
    if (sendNames && !p.isSet(replaceChars)) {
        // The name list is checked against NameCheckCodePage. Any name holding a character it
        // cannot carry refuses the whole download with exit code 2.
        const TListProblems uncarried = NameListProblems(record.NameList(), NameCheckCodePage);
        if (!uncarried.isEmpty())
            throw ECliError(exUsage, QStringLiteral("%1: these room numbers or names hold characters the door station cannot show:\n"
                                                    "%2\nNothing was sent; --replace-chars sends them with \"?\" in their place.")
                                         .arg(words.first(), DescribeAll(uncarried).join(QLatin1Char('\n'))));
    }
    QJsonArray done;
    // Records the name of each part that succeeded, so the JSON shows how far the download got.
    const auto step = [&](const char *name, const TOpResult &r) {
        if (r.Ok())
            done.append(QString::fromLatin1(name));
        return r;
    };
    // The parts run in a fixed order: parameters, tags, name list, buttons. Each runs only if the
    // one before succeeded, so a failure in tags leaves "downloaded" holding only "params".
    TOpResult r = TOpResult::Success();
    if (r.Ok() && (all || p.isSet(params)))
        r = step("params", DownloadParameters(ParametersOf(record)));
    if (r.Ok() && (all || p.isSet(tags)))
        r = step("tags", DownloadTags(ctx.UI, record.ProjectName(), record.DeviceName()));
    if (r.Ok() && sendNames)
        r = step("namelist", DownloadNameList(ctx.UI, NameEntriesOf(record, p.isSet(replaceChars))));
    if (r.Ok() && (all || p.isSet(buttons)))
        r = step("buttons", DownloadButtonMap(record.NameListModel().toLatin1(), record.GetNameListMapStr()));
    // The file and the parts done are reported with the outcome.
    return Finish(ctx, r, {{QStringLiteral("file"), words.first()}, {QStringLiteral("downloaded"), done}});
}

}  // namespace

const std::vector<TCommandInfo> &DeviceCommands()
{
    // Built once, in the order the commands are listed.
    static const std::vector<TCommandInfo> list = {
        {"upload", "FILE.ddx", "Read everything from the station into a device file.",
         "The 40 steps of the window's Upload: identity and parameters, access status, the tags, the button map\n"
         "and the name list, saved as a device file (nothing is written when the upload fails).",
         RunUpload},
        {"download", "FILE.ddx [--params] [--tags] [--namelist] [--buttons] [--replace-chars]",
         "Put a device file's settings into the station.",
         "Downloads the parameters, the tags, the name list and the call-button positions of a device file\n"
         "(all four when none is named), in that order; stops at the first that fails. The name list asks\n"
         "whether every device is to take it now (--yes answers Yes).\n"
         "A room number or name holding characters the code page (--code-page) cannot carry is refused,\n"
         "naming the flats and the characters, and nothing is sent; --replace-chars sends those\n"
         "characters as \"?\", as the station shows them.",
         RunDownload},
        {"cards", "list|backup FILE|restore FILE|add CARDNO[:USERCODE]...|delete CARDNO...|clear|masters [--add C] [--del C]|import FILE.csv|export FILE.csv",
         "The station's access cards.",
         "  list                      the stored cards and the master cards\n"
         "  backup FILE.acd           every card and the master cards into a card list file\n"
         "  restore FILE.acd          replace the station's cards with the file's (asks first; --yes); a file\n"
         "                            without a card asks whether the station is to be left with none\n"
         "  add CARDNO[:USERCODE] ... add cards (user code 00 to 32, 00 when left out); names those the\n"
         "                            station already held\n"
         "  delete CARDNO ...         delete cards\n"
         "  clear                     delete every card (asks first; --yes)\n"
         "  masters [--add C] [--del C]  show or set the two master cards\n"
         "  export FILE.csv           every card into a spreadsheet's CSV (Card No., User Code)\n"
         "  import FILE.csv [--backup-dir DIR]  the station's cards become the file's (asks first; --yes):\n"
         "                            the difference is written, or a clear and restore when that moves\n"
         "                            fewer bytes; a backup of the cards is kept, as apply keeps one.\n"
         "                            The file needs the columns Card No. and User Code; rows of empty\n"
         "                            cells are skipped; a card number that lost its leading zeros gets\n"
         "                            them back\n"
         "Card numbers are 8 digits below 16777215. Files are checked before the station is asked: a backup\n"
         "that cannot be written, a restore file that is missing, no card list or holds a card the station\n"
         "cannot take (named by its line) ends with exit code 3 and nothing sent.",
         RunCards},
        {"names", "export FILE.csv | import FILE.csv [--replace-chars] [--backup-dir DIR]",
         "The station's name list as a spreadsheet's CSV.",
         "  export FILE.csv           the room number and name of every flat into a spreadsheet's CSV\n"
         "                            (User Code, Room No., Name), one row a flat, as the window exports it\n"
         "  import FILE.csv [--replace-chars] [--backup-dir DIR]  the station's name list becomes the\n"
         "                            file's (asks first; --yes): a flat the file leaves out is emptied,\n"
         "                            the call buttons stay as they are; a backup of the station is kept\n"
         "                            and what was written is read back, as apply does\n"
         "CSV files are UTF-8 (a spreadsheet's \"CSV UTF-8\"), with ; or , between the fields and a header\n"
         "line naming the columns. A file is checked whole before the station is asked: a row that does not\n"
         "fit (a user code outside 01 to 32 or given twice, room number and name longer than 18 letters)\n"
         "is named by its line, exit code 3, and nothing is sent. Room numbers or names the code page\n"
         "(--code-page) cannot carry are named by their lines and nothing is sent (exit code 2), unless\n"
         "--replace-chars takes those characters as \"?\", as the station shows them. A room number that a\n"
         "spreadsheet seems to have shortened (0103 saved as 103) is named in a warning. A name that begins\n"
         "with =, +, - or @ is exported with a ' before it, so that no spreadsheet takes it for a formula;\n"
         "import takes the ' away again.",
         RunNamesCsv},
        {"online", "[FIRST-LAST] [--export FILE]", "Which flats' monitors are online.",
         "Asks each flat's monitor in the range (1-32 when left out) whether it is online (0x95).\n"
         "--export writes the Debug page's tab-separated export.",
         RunOnline},
        {"diagnose", "[FIRST-LAST] [--export FILE]", "Online state and supply voltages of the flats' monitors.",
         "As online, with the monitors' working and standby voltages (0x97).", RunDiagnose},
    };
    return list;
}

}  // namespace kpl27::cli
