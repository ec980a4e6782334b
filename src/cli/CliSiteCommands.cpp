// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration as code: a station's whole configuration as a site file
// (export), what applying one would change (plan), applying it (apply), and
// conversions between device files, card lists and site files (convert).

#include "CliCommands.h"

#include "data/Conversions.h"
#include "data/CsvFile.h"
#include "data/DeviceDataUnit.h"
#include "data/ListRules.h"
#include "data/MessageError.h"
#include "data/SiteFile.h"
#include "operations/AccessOps.h"
#include "operations/SiteOps.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>

namespace kpl27::cli {

namespace {


// A failure of these commands: its line on standard error, or with --json
// the failure document (with what is known besides).
int Fail(const TCommandContext &ctx, int code, const QString &message, QJsonObject json = {})
{
    // Progress is cleared in both branches before the failure is reported, whether as the JSON
    // document or as one "kpl27ctl: " line on standard error.
    ctx.UI.ClearProgress();
    if (ctx.Options.Json) {
        // A "result" the caller already set is kept; ApplyAndReport sets "interrupted" for a
        // cancelled apply. Anything else becomes "error". "exit" and "message" always replace any
        // same-named keys in the caller's object.
        if (!json.contains(QStringLiteral("result")))
            json.insert(QStringLiteral("result"), QStringLiteral("error"));
        json.insert(QStringLiteral("exit"), code);
        json.insert(QStringLiteral("message"), message);
        KeepJson(json);
    } else {
        WriteText(stderr, QStringLiteral("kpl27ctl: %1\n").arg(message));
    }
    return code;
}

// Runs a command; a failure thrown on the way (the port, the station, a
// file) ends it through Fail, so that --json always gets its document.
int Guarded(TCommandContext &ctx, int (*run)(TCommandContext &))
{
    // Only ECliError and EMessageError are turned into a failure here; any other exception passes
    // on to the caller. An EMessageError always maps to exFile (3), whatever raised it.
    try {
        return run(ctx);
    } catch (const ECliError &e) {
        return Fail(ctx, e.Code(), e.Message());
    } catch (const EMessageError &e) {
        return Fail(ctx, exFile, e.Message());
    }
}

// The bus time and bytes of a command, for scripts and the benchmark.
struct TFigures {
    // The wire counter is taken and the clock started at construction, so AddTo reports only this
    // command's share. For example, 1200 bytes at construction and 5200 at AddTo gives wireBytes
    // 4000. Callers build it right after ctx.Session(), before the first read.
    explicit TFigures(TCliSession &session) : Session(session), Bytes(session.WireBytes()) { Clock.start(); }
    void AddTo(QJsonObject &o) const
    {
        // Elapsed milliseconds become fractional seconds: 2350 ms gives 2.35. The byte difference
        // is stored as a double, since JSON numbers are doubles.
        o.insert(QStringLiteral("seconds"), Clock.elapsed() / 1000.0);
        o.insert(QStringLiteral("wireBytes"), double(Session.WireBytes() - Bytes));
    }
    TCliSession &Session;
    qint64 Bytes;
    QElapsedTimer Clock;
};

// lo and hi bound the number of positional words, both inclusive; outside them UsageError gets the
// use text. Callers that pass 1 and 1 rely on this when they take first().
QStringList Positional(QCommandLineParser &p, const TCommandContext &ctx, const QList<QCommandLineOption> &options, int lo,
                       int hi, const char *use)
{
    ParseArgs(p, ctx, options);
    const QStringList words = p.positionalArguments();
    if (words.size() < lo || words.size() > hi)
        UsageError(QString::fromLatin1(use));
    return words;
}

// Reads and checks a site file. One that names its station's code page
// decides it for this run (the names and tags are read from the station and
// written to it in that code page, whatever Config.xml or the locale say); a
// --code-page that says otherwise is refused before the port opens.
TSiteConfig ReadSite(const TCommandContext &ctx, const QString &fileName)
{
    // A site file fault becomes exit code 3 with the reminder that nothing was sent. The callers
    // read the file before they ask for the session.
    TSiteConfig site;
    try {
        site = ReadSiteFile(fileName);
    } catch (const ESiteFileError &e) {
        throw ECliError(exFile, e.Message() + QStringLiteral("\nNothing was sent to the station."));
    }
    // A file without code_page leaves the run's code page as UseCodePageSetting chose it.
    if (!site.CodePage)
        return site;
    const QString given = ctx.Options.Port.CodePage;
    // The names are compared without regard to letter case, so two spellings that differ only in
    // case agree. Only a real conflict with --code-page is refused, with exit code 2.
    if (!given.isEmpty() && given.compare(*site.CodePage, Qt::CaseInsensitive) != 0)
        throw ECliError(exUsage, QStringLiteral("%1 is for a station whose code page is %2, but --code-page says %3: leave "
                                                "--code-page out, or change code_page in the file.\nNothing was sent to the station.")
                                     .arg(fileName, *site.CodePage, given));
    // The code page is set here, before the caller reads or writes the station, so names and tags
    // go both ways in the file's code page.
    SetAnsiCodePage(site.CodePage->toLatin1());  // known: the file was checked
    return site;
}

// An empty text becomes JSON null, so scripts can tell "no value" from a value.
QJsonValue Text(const QString &t)
{
    return t.isEmpty() ? QJsonValue() : QJsonValue(t);
}

// The plan as JSON: changes field by field, and a diff of before and after
// texts as Ansible shows them.
void AddPlan(QJsonObject &o, const TSitePlan &plan)
{
    // One pass builds both the field-by-field array and the two diff texts. A field with an empty
    // before appears only in the after text, and one with an empty after appears only in the
    // before text.
    QJsonArray changes;
    QString before, after;
    for (const TSiteChange &c : plan.Diff.All()) {
        changes.append(QJsonObject{{QStringLiteral("field"), c.Field}, {QStringLiteral("before"), Text(c.Before)},
                                   {QStringLiteral("after"), Text(c.After)}, {QStringLiteral("text"), c.Text()}});
        if (!c.Before.isEmpty())
            before += QStringLiteral("%1: %2\n").arg(c.Field, c.Before);
        if (!c.After.isEmpty())
            after += QStringLiteral("%1: %2\n").arg(c.Field, c.After);
    }
    // The card method and its byte counts are added only when the plan chose a way to write the
    // cards. The byte counts are stored as doubles, like wireBytes.
    o.insert(QStringLiteral("changed"), plan.Changes());
    o.insert(QStringLiteral("changes"), changes);
    o.insert(QStringLiteral("diff"), QJsonObject{{QStringLiteral("before"), before}, {QStringLiteral("after"), after}});
    o.insert(QStringLiteral("serial"), plan.Serial);
    if (plan.CardMethod != TCardMethod::None) {
        o.insert(QStringLiteral("cardMethod"), CardMethodName(plan.CardMethod));
        o.insert(QStringLiteral("cardDifferenceBytes"), double(plan.DifferenceBytes));
        o.insert(QStringLiteral("cardRestoreBytes"), double(plan.RestoreBytes));
    }
}

QString PlanText(const TSitePlan &plan)
{
    QString text;
    // Each change is one line, then the card method line if there is one, then the summary. Three
    // changes end with "3 changes pending."
    for (const TSiteChange &c : plan.Diff.All())
        text += c.Text() + u'\n';
    if (plan.CardMethod != TCardMethod::None)
        text += plan.CardMethodText() + u'\n';
    text += plan.Changes() ? QStringLiteral("%1 changes pending.").arg(plan.Diff.All().size())
                           : QStringLiteral("No change: the station holds the site file.");
    return text;
}

void PrintPlan(const TSitePlan &plan)
{
    PrintText(PlanText(plan));
}

// What an apply wrote, for scripts: the sections from their first write
// frame on, the one that stopped part way with how far it got, the backup.
void AddWritten(QJsonObject &o, const TSiteApplied &applied)
{
    // The backup path is null when empty. The declined document passes a default TSiteApplied, so
    // there it is null and "written" is an empty array.
    o.insert(QStringLiteral("backup"), Text(applied.BackupFile));
    o.insert(QStringLiteral("written"), QJsonArray::fromStringList(SiteSectionNames(applied.Written)));
    // "partial" and "progress" appear only when a section stopped part way; the section names are
    // joined with no separator.
    if (applied.Partial) {
        o.insert(QStringLiteral("partial"), SiteSectionNames(applied.Partial).join(QString()));
        o.insert(QStringLiteral("progress"), applied.Progress);
    }
}

// The plan approved once before the first write: on a terminal the person
// answers, --yes approves, and without either nothing is sent (exit code 2,
// naming --yes). Answered No it ends with nothing written (exit code 5).
bool Approved(TCommandContext &ctx, const TSitePlan &plan, TQuestion kind, const QString &question, int &declined,
              const QStringList &warnings = {})
{
    // The plan comes before the question: on standard output with the run's
    // text, or on standard error when that holds JSON or --quiet keeps it
    // back and a person is asked all the same.
    if (!ctx.Options.Json && !ctx.Options.Quiet) {
        // In plain text mode the plan goes to standard output. With --json or --quiet it goes to
        // standard error only when a person will be asked, so --yes with --json prints no plan at
        // all.
        PrintPlan(plan);
    } else if (ctx.UI.AsksPerson()) {
        ctx.UI.ClearProgress();
        WriteText(stderr, PlanText(plan) + u'\n');
    }
    // Approval returns at once; the exit code is handed back only on No, through declined, which
    // the callers return.
    if (ctx.UI.Ask(kind, question))
        return true;
    // The declined document has the same shape as an apply report (the plan, an empty written
    // list, any warnings), so scripts read both the same way.
    const QString message = QStringLiteral("Answered No: nothing was written.");
    QJsonObject o{{QStringLiteral("result"), QStringLiteral("declined")}, {QStringLiteral("message"), message}};
    AddPlan(o, plan);
    AddWritten(o, TSiteApplied{});
    if (!warnings.isEmpty())
        o.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(warnings));
    // With --json only the document records the refusal; otherwise the message goes to standard
    // error, not to the plan's stream.
    if (ctx.Options.Json)
        KeepJson(o);
    else
        WriteText(stderr, message + u'\n');
    declined = exDeclined;
    return false;
}

// Applies a plan and reports it: the changes with before and after, the
// backup and what was written, as text or JSON.
int ApplyAndReport(TCommandContext &ctx, const TSiteConfig &site, const TSitePlan &plan, const QString &backupDir,
                   const QString &backupBase, const TFigures &figures, const QStringList &warnings = {})
{
    // The report is built from applied before the result is checked, so a failure document still
    // carries whatever ApplySite recorded as written, the backup, and the figures.
    TSiteApplied applied;
    const TOpResult r = ApplySite(ctx.UI, site, plan, backupDir, backupBase, applied);
    QJsonObject o;
    AddPlan(o, plan);
    AddWritten(o, applied);
    if (!warnings.isEmpty())
        o.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(warnings));
    figures.AddTo(o);
    // Only a cancelled apply is marked "interrupted"; Fail keeps that and adds "error" to any
    // other failure.
    if (r.Status == TOpStatus::Cancelled)
        o.insert(QStringLiteral("result"), QStringLiteral("interrupted"));
    // A failure's exit code comes from its status: a cancelled apply gives 130, a refused or lost
    // station gives 1.
    if (!r.Ok())
        return Fail(ctx, ExitCodeOf(r), r.Message, o);
    ctx.UI.ClearProgress();
    if (ctx.Options.Json) {
        o.insert(QStringLiteral("result"), QStringLiteral("done"));
        o.insert(QStringLiteral("message"), r.Message);
        KeepJson(o);
    } else if (!ctx.Options.Quiet) {
        // The backup line is printed only when the plan had changes; an apply with nothing to do
        // prints just the operation's message.
        PrintText(plan.Changes() ? QStringLiteral("%1\nBackup of the station as it was: %2").arg(r.Message, applied.BackupFile) : r.Message);
    }
    return exOk;
}

// ---- export ----

int RunExport(TCommandContext &ctx)
{
    QCommandLineParser p;
    // Positional demands exactly one word, so first() always has an element.
    const QString file = Positional(p, ctx, {}, 1, 1, "Use: kpl27ctl export SITE.yaml").first();
    // The target is checked before the session is taken, so a file that cannot be written ends the
    // command before the station is read.
    CheckWritable(file);
    TCliSession &session = ctx.Session();
    const TFigures figures(session);
    TSiteConfig site;
    QString serial;
    // The default scope reads the whole configuration; ReadStationNames shows how a narrower scope
    // is made.
    const TOpResult r = ReadStationSite(ctx.UI, TSiteScope{}, site, &serial);
    if (!r.Ok())
        return Fail(ctx, ExitCodeOf(r), r.Message);
    // The names and tags were read in this code page: the file says so.
    site.CodePage = QString::fromLatin1(AnsiCodePage());
    // The file is written after code_page is set from the run, so plan and apply later read the
    // names in the same code page.
    WriteSiteFile(file, site);
    ctx.UI.ClearProgress();
    QJsonObject o{{QStringLiteral("result"), QStringLiteral("done")},
                  {QStringLiteral("file"), file},
                  {QStringLiteral("serial"), serial},
                  {QStringLiteral("names"), int(site.Names.size())},
                  {QStringLiteral("cards"), site.HasCards ? int(site.Cards.size()) : 0}};
    figures.AddTo(o);
    if (ctx.Options.Json)
        KeepJson(o);
    else if (!ctx.Options.Quiet)
        WriteText(stderr, QStringLiteral("Station %1 written to %2: %3 names, %4.\n")
                              .arg(serial, file)
                              .arg(site.Names.size())
                              .arg(site.HasCards ? QStringLiteral("%1 cards").arg(site.Cards.size()) : QStringLiteral("no access control")));
    return exOk;
}

// ---- plan, apply ----

// Reads the station and plans; a failure ends the command with its code
// in failed.
bool PlanStation(TCommandContext &ctx, const TSiteConfig &site, TSitePlan &plan, int &failed)
{
    // On failure, failed receives Fail's return value, which is the exit code; on success the
    // progress is cleared so the plan prints on a clean line.
    const TOpResult r = PlanSite(ctx.UI, site, plan);
    if (!r.Ok()) {
        failed = Fail(ctx, ExitCodeOf(r), r.Message);
        return false;
    }
    ctx.UI.ClearProgress();
    return true;
}

int PlanOnly(TCommandContext &ctx, const TSiteConfig &site)
{
    TCliSession &session = ctx.Session();
    const TFigures figures(session);
    TSitePlan plan;
    // The init-statement keeps failed local to the check; it is read only when planning failed.
    if (int failed = 0; !PlanStation(ctx, site, plan, failed))
        return failed;
    // Exit code 10 means changes are pending and 0 means none. The JSON document carries the same
    // code under "exit".
    const int code = plan.Changes() ? exChangesPending : exOk;
    if (ctx.Options.Json) {
        QJsonObject o{{QStringLiteral("result"), QStringLiteral("done")}, {QStringLiteral("exit"), code}};
        AddPlan(o, plan);
        figures.AddTo(o);
        KeepJson(o);
    } else {
        PrintPlan(plan);
    }
    return code;
}

int RunPlan(TCommandContext &ctx)
{
    QCommandLineParser p;
    const QString file = Positional(p, ctx, {}, 1, 1, "Use: kpl27ctl plan SITE.yaml").first();
    // ReadSite runs as an argument, before PlanOnly asks for the session, so a bad file or a code
    // page conflict ends the command before the port is used.
    return PlanOnly(ctx, ReadSite(ctx, file));
}

int RunApply(TCommandContext &ctx)
{
    const QCommandLineOption check(QStringLiteral("check"), QStringLiteral("Plan only: write nothing."));
    const QCommandLineOption backupDir(QStringLiteral("backup-dir"), QStringLiteral("Folder of the backups."), QStringLiteral("DIR"));
    QCommandLineParser p;
    const QString file = Positional(p, ctx, {check, backupDir}, 1, 1, "Use: kpl27ctl apply SITE.yaml [--check] [--backup-dir DIR]").first();
    const TSiteConfig site = ReadSite(ctx, file);
    // --check goes through the same path as the plan command, so its exit codes (0 or 10) and
    // output are the same.
    if (p.isSet(check))
        return PlanOnly(ctx, site);

    TCliSession &session = ctx.Session();
    const TFigures figures(session);
    TSitePlan plan;
    if (int failed = 0; !PlanStation(ctx, site, plan, failed))
        return failed;
    // The question is asked only when something differs. With no change, ApplyAndReport still runs
    // and reports the operation's message without a backup line.
    if (int declined = 0; plan.Changes()
        && !Approved(ctx, plan, TQuestion::ApplyPlan,
                     QStringLiteral("Write these %1 changes to the station?").arg(plan.Diff.All().size()), declined))
        return declined;
    // The backup is named after the site file without its last suffix: "site.prod.yaml" gives
    // "site.prod".
    return ApplyAndReport(ctx, site, plan, p.isSet(backupDir) ? p.value(backupDir) : DefaultSiteBackupDir(),
                          QFileInfo(file).completeBaseName(), figures);
}

// ---- convert ----

bool IsSiteName(const QString &f)
{
    // The suffix is lowered first, so "SITE.YML" counts; a .json name is a site file too.
    const QString s = QFileInfo(f).suffix().toLower();
    return s == QLatin1String("yaml") || s == QLatin1String("yml") || s == QLatin1String("json");
}

bool HasSuffix(const QString &f, const char *suffix)
{
    return QFileInfo(f).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

int RunConvert(TCommandContext &ctx)
{
    static const char use[] =
        "Use: kpl27ctl convert DEVICE.ddx [CARDS.acd] SITE.yaml\n"
        "     kpl27ctl convert SITE.yaml DEVICE.ddx [CARDS.acd]";
    QCommandLineParser p;
    const QStringList words = Positional(p, ctx, {}, 2, 3, use);
    QString done;
    // The direction is told by the names: a .ddx first and a site file last means device to site.
    // With three words the middle one must be a .acd.
    if (HasSuffix(words.first(), "ddx") && IsSiteName(words.last())) {
        // A card list is taken only from the middle of three words.
        const QString cardsFile = words.size() == 3 ? words.at(1) : QString();
        if (!cardsFile.isEmpty() && !HasSuffix(cardsFile, "acd"))
            UsageError(QString::fromLatin1(use));
        TDevice_KPL27 device;
        // Any load failure is reported as "no such file".
        if (!device.LoadFromFile(words.first()))
            throw ECliError(exFile, QStringLiteral("%1: no such file").arg(words.first()));
        TCardList cards;
        QString mAdd, mDel;
        if (!cardsFile.isEmpty()) {
            // isFile also refuses a directory of that name before the card list is loaded.
            if (!QFileInfo(cardsFile).isFile())
                throw ECliError(exFile, QStringLiteral("%1: no such file").arg(cardsFile));
            cards = TDevice_KPL27::LoadCardList(cardsFile, mAdd, mDel);
        }
        // Without a card list file, the conversion gets no card list; the master card texts then
        // stay empty.
        const TSiteConfig site = SiteFromDevice(device, cardsFile.isEmpty() ? nullptr : &cards, mAdd, mDel);
        // The site is checked before writing, so a device file that cannot become a valid site
        // file leaves no output file.
        if (const QStringList faults = CheckSite(site); !faults.isEmpty())
            throw ECliError(exFile, QStringLiteral("These files do not fit a site file:\n") + faults.join(u'\n'));
        WriteSiteFile(words.last(), site);
        done = QStringLiteral("%1 written: %2 names%3.")
                   .arg(words.last())
                   .arg(site.Names.size())
                   .arg(site.HasCards ? QStringLiteral(", %1 cards").arg(site.Cards.size()) : QString());
    } else if (IsSiteName(words.first()) && HasSuffix(words.at(1), "ddx")
               && (words.size() == 2 || HasSuffix(words.at(2), "acd"))) {
        // ReadSite also applies the file's code_page here, so the device file gets names in that
        // code page, and a conflicting --code-page is refused.
        const TSiteConfig site = ReadSite(ctx, words.first());
        TDevice_KPL27 device;
        SiteToDevice(site, device);
        device.SaveToFile(words.at(1));
        done = QStringLiteral("%1 written: %2 names.").arg(words.at(1)).arg(site.Names.size());
        // The card list file is written only when named; absent master cards become empty texts.
        if (words.size() == 3) {
            TDevice_KPL27::SaveCardList(SiteCardList(site), site.MCard_Add.value_or(QString()), site.MCard_Del.value_or(QString()),
                                        words.at(2));
            done += QStringLiteral("\n%1 written: %2 cards.").arg(words.at(2)).arg(site.Cards.size());
        } else if (site.HasCards && !site.Cards.empty()) {
            done += QStringLiteral("\nThe site's %1 cards are not written: name a card list file (.acd) after the device file.")
                        .arg(site.Cards.size());
        }
    } else {
        UsageError(QString::fromLatin1(use));
    }
    // convert never opens a session; its whole result is the message built above.
    if (ctx.Options.Json)
        KeepJson(QJsonObject{{QStringLiteral("result"), QStringLiteral("done")}, {QStringLiteral("message"), done}});
    else if (!ctx.Options.Quiet)
        PrintText(done);
    return exOk;
}

// ---- cards as CSV ----

int CardsCsv(TCommandContext &ctx)
{
    const QCommandLineOption backupDir(QStringLiteral("backup-dir"), QStringLiteral("Folder of the backups."), QStringLiteral("DIR"));
    QCommandLineParser p;
    // Exactly two words are required: the subcommand and the file.
    const QStringList words = Positional(p, ctx, {backupDir}, 2, 2, "Use: kpl27ctl cards export FILE.csv\n     kpl27ctl cards import FILE.csv [--backup-dir DIR]");
    const QString file = words.at(1);
    if (words.first() == QLatin1String("export")) {
        CheckWritable(file);
        TCliSession &session = ctx.Session();
        const TFigures figures(session);
        TStoreCards store;
        const TOpResult r = ReadStoreCards(ctx.UI, store);
        if (!r.Ok())
            return Fail(ctx, ExitCodeOf(r), r.Message);
        // The store's cards are turned into site rows before they are written as CSV.
        const std::vector<TSiteCard> cards = SiteCardsOf(store.Cards);
        WriteCardsCsv(file, cards);
        ctx.UI.ClearProgress();
        QJsonObject o{{QStringLiteral("result"), QStringLiteral("done")}, {QStringLiteral("file"), file}, {QStringLiteral("cards"), int(cards.size())}};
        figures.AddTo(o);
        if (ctx.Options.Json)
            KeepJson(o);
        else if (!ctx.Options.Quiet)
            PrintText(QStringLiteral("%1 cards written to %2.").arg(cards.size()).arg(file));
        return exOk;
    }

    // The station's cards become the file's: only the difference is
    // written, unless a clear and restore moves fewer bytes.
    TSiteConfig site;
    // A CSV names no model: any station the window works with takes it.
    site.Model.clear();
    // HasCards makes the plan cover the cards; of the sections, only Cards is filled from the
    // file.
    site.HasCards = true;
    try {
        site.Cards = ReadCardsCsv(file);
    } catch (const ESiteFileError &e) {
        throw ECliError(exFile, e.Message() + QStringLiteral("\nNothing was imported."));
    }
    TCliSession &session = ctx.Session();
    const TFigures figures(session);
    TSitePlan plan;
    if (int failed = 0; !PlanStation(ctx, site, plan, failed))
        return failed;
    // The question gives the counts in full. A station with 120 cards, a file with 118, 5 to
    // delete and 3 to add reads "120 cards become the file's 118 cards (5 to delete, 3 to add)".
    if (int declined = 0;
        plan.Changes()
        && !Approved(ctx, plan, TQuestion::ReplaceCards,
                     QStringLiteral("The station's %1 cards become the file's %2 cards (%3 to delete, %4 to add). Continue?")
                         .arg(plan.Station.Cards.size())
                         .arg(site.Cards.size())
                         .arg(plan.Diff.DeleteCards.size())
                         .arg(plan.Diff.AddCards.size()),
                     declined))
        return declined;
    // The backup is named after the CSV without its last suffix, as apply does for a site file.
    return ApplyAndReport(ctx, site, plan, p.isSet(backupDir) ? p.value(backupDir) : DefaultSiteBackupDir(),
                          QFileInfo(file).completeBaseName(), figures);
}

// ---- names as CSV ----

// The station's name list as site rows (a flat with a button but no name
// is a row without room number and name).
TOpResult ReadStationNames(TCommandContext &ctx, TSiteConfig &station, QString &serial)
{
    TSiteScope scope;
    // Turning off parameters, tags, master cards and cards leaves a read of the name list and
    // whatever else the scope holds.
    scope.Parameters = scope.Tags = scope.MasterCards = scope.Cards = false;
    return ReadStationSite(ctx.UI, scope, station, &serial);
}

int NamesExport(TCommandContext &ctx, const QString &file)
{
    CheckWritable(file);
    TCliSession &session = ctx.Session();
    const TFigures figures(session);
    TSiteConfig station;
    QString serial;
    if (const TOpResult r = ReadStationNames(ctx, station, serial); !r.Ok())
        return Fail(ctx, ExitCodeOf(r), r.Message);
    // One row for every flat, as the window exports the name list.
    std::vector<TSiteNameRow> rows;
    // named counts flats with a room number; the file still gets a row for every User Code from 1
    // to MaxUserCode.
    int named = 0;
    for (int code = 1; code <= MaxUserCode; ++code) {
        // The default row is the code with an empty room number and name; a station row replaces
        // it only when its entry text is not empty.
        TSiteNameRow row{code, {}, {}};
        for (const TSiteNameRow &r : station.Names)
            if (r.UserCode == code && !TSiteConfig::EntryText(r).isEmpty()) {
                row = r;
                ++named;
            }
        rows.push_back(row);
    }
    WriteNameListCsv(file, rows);
    ctx.UI.ClearProgress();
    QJsonObject o{{QStringLiteral("result"), QStringLiteral("done")}, {QStringLiteral("file"), file}, {QStringLiteral("names"), named}};
    figures.AddTo(o);
    if (ctx.Options.Json)
        KeepJson(o);
    else if (!ctx.Options.Quiet)
        PrintText(QStringLiteral("%1 names written to %2.").arg(named).arg(file));
    return exOk;
}

// The station's name list becomes the file's: a flat the file leaves out is
// emptied; the call buttons stay as the station has them.
int NamesImport(TCommandContext &ctx, const QString &file, bool replaceChars, const QString &backupDir)
{
    // The reader notes entries with characters the code page cannot carry; the import refuses them
    // unless --replace-chars is given.
    TNameListCsvNotes notes;
    std::vector<TSiteNameRow> rows;
    try {
        rows = ReadNameListCsv(file, &notes);
    } catch (const ESiteFileError &e) {
        throw ECliError(exFile, e.Message() + QStringLiteral("\nNothing was imported."));
    }
    // Characters the station cannot show go only when asked for, as the
    // "?" the station shows for them.
    if (!notes.Uncarried.isEmpty() && !replaceChars)
        throw ECliError(exUsage, QStringLiteral("These room numbers or names hold characters the door station cannot show:\n%1\n"
                                                "Nothing was imported; --replace-chars takes them with \"?\" in their place.")
                                     .arg(notes.Uncarried.join(u'\n')));
    QStringList warnings;
    for (TSiteNameRow &r : rows) {
        r.RoomNo = ReplaceUncarried(r.RoomNo);
        r.Name = ReplaceUncarried(r.Name);
        // A row whose entry text is empty gets a warning. The code is padded to two digits, so 7
        // reads "User Code 07".
        if (TSiteConfig::EntryText(r).isEmpty())
            warnings << QStringLiteral("User Code %1: %2; the station keeps a flat's name only with its room number, so it is left empty")
                            .arg(r.UserCode, 2, 10, QLatin1Char('0'))
                            .arg(r.Name.isEmpty() ? QStringLiteral("a room number without a name") : QStringLiteral("a name without a room number"));
    }

    TCliSession &session = ctx.Session();
    const TFigures figures(session);
    TSitePlan plan;
    // The station is read straight into the plan, and the plan is built here rather than by
    // PlanSite, because only the name list is compared.
    if (const TOpResult r = ReadStationNames(ctx, plan.Station, plan.Serial); !r.Ok())
        return Fail(ctx, ExitCodeOf(r), r.Message);
    ctx.UI.ClearProgress();
    QList<TNameRow> before;
    for (const TSiteNameRow &r : plan.Station.Names)
        before.push_back({r.UserCode, r.RoomNo, r.Name});
    // Warnings about shortened room numbers come first, then those about empty entries.
    warnings = ShortenedRoomNos(rows, before) + warnings;

    // The station as it is, with the file's room numbers and names.
    TSiteConfig site = plan.Station;
    // The site starts as the station read, so every other section stays as the station has it;
    // only Names is replaced.
    std::vector<TSiteNameRow> names;
    // For each code the station's row is kept for its Position, its texts are cleared, and then
    // the file's texts are taken. A code missing from the file but with a button (Position 3)
    // stays as an emptied row; one with no button and no text is dropped.
    for (int code = 1; code <= MaxUserCode; ++code) {
        TSiteNameRow row{code, {}, {}};
        for (const TSiteNameRow &r : plan.Station.Names)
            if (r.UserCode == code)
                row = r;
        row.RoomNo.clear();
        row.Name.clear();
        for (const TSiteNameRow &r : rows)
            if (r.UserCode == code) {
                row.RoomNo = r.RoomNo;
                row.Name = r.Name;
            }
        if (!row.RoomNo.isEmpty() || !row.Name.isEmpty() || row.Position >= 0)
            names.push_back(row);
    }
    site.Names = names;
    // The diff is computed here, since the plan was not made by PlanSite.
    plan.Diff = CompareSite(site, plan.Station);

    // With --json the warnings go only into the document, through Approved or ApplyAndReport.
    if (!ctx.Options.Json)
        for (const QString &w : warnings)
            std::fprintf(stderr, "Warning: %s\n", w.toLocal8Bit().constData());
    // The question counts the names that have entry text and the rows the diff changes in the name
    // list.
    if (int declined = 0;
        plan.Changes()
        && !Approved(ctx, plan, TQuestion::ReplaceNames,
                     QStringLiteral("The station's name list becomes the file's %1 names (%2 flats change). Continue?")
                         .arg(std::count_if(names.cbegin(), names.cend(), [](const TSiteNameRow &r) { return !TSiteConfig::EntryText(r).isEmpty(); }))
                         .arg(plan.Diff.NameList.size()),
                     declined, warnings))
        return declined;
    // The warnings go into the report, so a JSON apply still lists them.
    return ApplyAndReport(ctx, site, plan, backupDir, QFileInfo(file).completeBaseName(), figures, warnings);
}

int NamesCsv(TCommandContext &ctx)
{
    const QCommandLineOption backupDir(QStringLiteral("backup-dir"), QStringLiteral("Folder of the backups."), QStringLiteral("DIR"));
    const QCommandLineOption replaceChars(QStringLiteral("replace-chars"),
                                          QStringLiteral("Take characters the code page cannot carry as \"?\"."));
    QCommandLineParser p;
    const QStringList words = Positional(p, ctx, {backupDir, replaceChars}, 2, 2,
                                         "Use: kpl27ctl names export FILE.csv\n"
                                         "     kpl27ctl names import FILE.csv [--replace-chars] [--backup-dir DIR]");
    if (words.first() == QLatin1String("export")) {
        // Both options apply only to import; given with export they are refused rather than
        // ignored.
        if (p.isSet(backupDir) || p.isSet(replaceChars))
            UsageError(QStringLiteral("--backup-dir and --replace-chars belong to 'names import'."));
        return NamesExport(ctx, words.at(1));
    }
    // Any word other than "export" or "import" is a usage error that names the two forms.
    if (words.first() != QLatin1String("import"))
        UsageError(QStringLiteral("Unknown names command \"%1\". Use: kpl27ctl names import|export FILE.csv").arg(words.first()));
    return NamesImport(ctx, words.at(1), p.isSet(replaceChars), p.isSet(backupDir) ? p.value(backupDir) : DefaultSiteBackupDir());
}

// Each command runs inside Guarded, so a thrown ECliError or EMessageError still yields its exit
// code and, with --json, its document.
int GuardedExport(TCommandContext &ctx) { return Guarded(ctx, RunExport); }
int GuardedPlan(TCommandContext &ctx) { return Guarded(ctx, RunPlan); }
int GuardedApply(TCommandContext &ctx) { return Guarded(ctx, RunApply); }
int GuardedConvert(TCommandContext &ctx) { return Guarded(ctx, RunConvert); }

}  // namespace

int RunCardsCsv(TCommandContext &ctx)
{
    // The cards commands run inside Guarded too, so failures become exit codes and JSON documents
    // the same way.
    return Guarded(ctx, CardsCsv);
}

int RunNamesCsv(TCommandContext &ctx)
{
    // The names commands run inside Guarded as well.
    return Guarded(ctx, NamesCsv);
}

const std::vector<TCommandInfo> &SiteCommands()
{
    // The list is built once, on the first call. Each entry gives the name, its arguments, a
    // one-line summary, the help text and the guarded handler.
    static const std::vector<TCommandInfo> list = {
        {"export", "SITE.yaml", "Read the station's whole configuration into a site file.",
         "Reads identity, parameters, tags, panels, button map, name list, master cards and cards, and writes\n"
         "them as a site file: UTF-8 YAML (JSON when the name ends in .json) in a fixed order, one entry a line,\n"
         "for version control. The file records the code page the station's names and tags were read in\n"
         "(code_page: windows-1251), so that plan and apply read and write them the same way on any computer.",
         GuardedExport},
        {"plan", "SITE.yaml", "Show what apply would change on the station.",
         "Reads the station in the site file's scope and prints every field that differs, such as\n"
         "  parameter MonTime: 30 s -> 60 s\n"
         "  name list row 07: 7 Smith -> 7 Jones\n"
         "  cards +10004712 (User Code 05)\n"
         "Exit code 0: no change; 10: changes pending. A site file that does not fit is refused (exit code 3)\n"
         "with its line and the reason before anything is sent. A site file's code_page is the code page of the\n"
         "station's names and tags, whatever Config.xml says; a --code-page that says otherwise is refused\n"
         "(exit code 2). Without code_page the program's code page is used.",
         GuardedPlan},
        {"apply", "SITE.yaml [--check] [--backup-dir DIR]", "Make the station hold the site file, changing only what differs.",
         "Plans as 'plan' does and shows the plan, then asks once whether to write it, before anything is\n"
         "sent: --yes approves it; without a terminal and without --yes nothing is sent (exit code 2), and\n"
         "answered No nothing is written (exit code 5). Then it keeps a backup of the station as it was (a site\n"
         "file with a time stamp in --backup-dir, else ~/.local/share/KPL27-Config/backups) and writes only what\n"
         "differs: the parameters, the tags, the name list (with the update of every monitor), the button map,\n"
         "the master cards, and the cards by adding and deleting the difference, or by a clear and full restore\n"
         "when that moves fewer bytes. Then it reads back what it wrote; a difference is an error naming the\n"
         "fields (exit code 1).\n"
         "An apply that stops part way (the station refuses or is lost: exit code 1; Ctrl+C or a signal: 130)\n"
         "says what it wrote, how far the step got (\"cards: the card store cleared, 255 of 1000 cards\n"
         "restored\") and where the backup is; with --json in \"written\", \"partial\", \"progress\" and \"backup\".\n"
         "Apply the site file again to finish, or apply the backup to put the station back as it was.\n"
         "--check plans without writing (exit code 10 when changes are pending).\n"
         "A section the site file leaves out is left as the station has it.",
         GuardedApply},
        {"convert", "DEVICE.ddx [CARDS.acd] SITE.yaml | SITE.yaml DEVICE.ddx [CARDS.acd]",
         "Convert between a device file (and card list file) and a site file.",
         "Both ways, losing nothing the device file carries. Nothing is sent to a station.", GuardedConvert},
    };
    return list;
}

}  // namespace kpl27::cli
