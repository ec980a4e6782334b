// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Configuration as code: what the station holds as a site (export), what
// applying a site file would change (plan), and applying it: a backup of the
// station as it was, only the parts that differ written, then read back and
// compared.

#include "Interaction.h"
#include "OperationResult.h"
#include "data/SiteFile.h"

#include <QFlags>
#include <QString>
#include <QStringList>

namespace kpl27 {

// Which parts of the station a read covers.
struct TSiteScope {
    bool Parameters = true, Tags = true, NameList = true, MasterCards = true, Cards = true;
    // What a site file manages (an export covers everything).
    static TSiteScope Of(const TSiteConfig &site);
};

// Reads the station: identity and parameters always; then what scope asks
// for. A station without access control reads with no master cards and no
// cards, unless scope asks for them (then NoAccessControl). serial, when
// given, receives the station's serial number.
TOpResult ReadStationSite(TInteraction &ui, const TSiteScope &scope, TSiteConfig &out, QString *serial = nullptr);

// How the cards get to the file's list: by deleting and adding the
// difference (0xC3, 0xC7, one card each), or by clearing the store and
// writing the whole list (0xC2, 0xC4 batches of 15); whichever moves fewer
// bytes on the bus.
enum class TCardMethod { None, Difference, Restore };
QString CardMethodName(TCardMethod m);  // "none", "difference", "restore"

struct TSitePlan {
    TSiteConfig Station;  // what the station held, in the file's scope
    QString Serial;
    TSiteDiff Diff;
    TCardMethod CardMethod = TCardMethod::None;
    qint64 DifferenceBytes = 0, RestoreBytes = 0;  // bus bytes of each card method
    int DifferenceCommands = 0, RestoreCommands = 0;

    bool Changes() const { return !Diff.Empty(); }
    // "cards by difference: 2 commands, 74 bytes (a restore: 68 commands, 8201 bytes)"
    QString CardMethodText() const;
};

// Bus bytes (both ways, probe and acknowledgements included) of the card
// methods.
qint64 CardDifferenceBytes(const QStringList &deleteCards, const std::vector<TSiteCard> &addCards);
qint64 CardRestoreBytes(const std::vector<TSiteCard> &cards);

// Reads the station in the file's scope and compares. Fails (Refused) when
// the station is another model than the file names (a file that names none,
// such as a CSV, fits any station the window takes), when a master card
// would also be a user card the station holds, or when the name list would
// not fit with the panels, buttons or names the station keeps (the file
// leaves them out); nothing is written.
TOpResult PlanSite(TInteraction &ui, const TSiteConfig &file, TSitePlan &plan);

// The parts of the station an apply writes, in the order it writes them.
enum class TSiteSection : unsigned {
    Parameters = 0x01,
    Tags = 0x02,
    NameList = 0x04,
    ButtonMap = 0x08,
    MasterCards = 0x10,
    Cards = 0x20,
};
Q_DECLARE_FLAGS(TSiteSections, TSiteSection)
// "parameters", "tags", "name list", "button map", "master cards", "cards",
// in the order of writing.
QStringList SiteSectionNames(TSiteSections sections);

struct TSiteApplied {
    QString BackupFile;  // the station as it was; empty when nothing was written
    // Every section from its first write frame on, confirmed or not.
    TSiteSections Written;
    // The section that stopped part way (none when every section written
    // was written whole), and how far it got: "cards: the card store
    // cleared, 255 of 1000 cards restored".
    TSiteSections Partial;
    QString Progress;

    // What was written and where the backup is, in words, for the end of
    // an apply that stopped: "Nothing was written; ..." only when nothing was.
    QString Report() const;
};

// Where backups go when no folder is named: the user's data folder,
// ~/.local/share/KPL27-Config/backups (%APPDATA%\KPL27-Config\backups).
QString DefaultSiteBackupDir();

// The backup's file name: folder/base-yyyyMMdd-HHmmss.yaml (UTC), with a
// number added when that name is taken.
QString BackupFileName(const QString &folder, const QString &base);

// Writes what the plan found different, the plan being approved already
// (nothing more is asked): first the station as the plan read it into a
// backup site file (nothing is sent when it cannot be written), then
// parameters, tags, name list (with the update of every monitor), button
// map, master cards and cards, then reads back what was written and
// compares it with the file. Cancel is looked at before every frame; a
// card deleted to change its user code is added back before it is. A
// read-back that differs fails (Refused) naming the fields. Whatever ends
// it after the first write, the message says what was written (out tells
// it too), how far the step got and where the backup is. With no change
// nothing is written and no backup is made.
TOpResult ApplySite(TInteraction &ui, const TSiteConfig &file, const TSitePlan &plan, const QString &backupDir,
                    const QString &backupBase, TSiteApplied &out);

}  // namespace kpl27

Q_DECLARE_OPERATORS_FOR_FLAGS(kpl27::TSiteSections)
