// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The site file: one door station's whole configuration as UTF-8 YAML (JSON
// is read too), meant for version control. Keys come in one fixed order and
// every entry takes one line, so that a change shows as one changed line:
//
//   model: KPL27
//   code_page: windows-1252  # of the names and tags on the station
//   parameters:
//     MonTime: 30  # seconds, 6 to 600
//     ...
//   tags:
//     ProjectName: "Park Lane"
//     BlockName: "Block B"
//   panels: 2S04S12---  # 2 panels: main S04, extension S12; 16 call buttons
//   buttons:
//     cancel: 1
//     manage: 2
//   names:
//     - {user_code: 1, room: "101", name: "Smith", button: 3}
//   master_cards:
//     add: "00000000"
//     delete: "00000000"
//   cards:
//     - {card: "10000001", user_code: 1}
//
// A section (or a parameter, a tag, a master card) that the file leaves out
// is not managed: comparing and applying leave the station's value alone.
// "panels", "buttons" and "names" are three sections: a file of names alone
// keeps the station's panels and control buttons, and its button numbers
// are read on the station's panels. "names: []" and "cards: []" are managed
// and empty.
//
// A file is read and checked whole; one that does not fit (a value out of
// range, a duplicate card, a name too long, an unknown key) is refused with
// every fault found, each with its line.
//
// The model and a device file's record as a site are in SiteFile.cpp, the
// rules in SiteFileRules.cpp, the YAML/JSON text in SiteFileText.cpp, the
// comparison in SiteFileCompare.cpp.

#include "DeviceDataUnit.h"
#include "MessageError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace kpl27 {

// The nine parameters under the device file's names, in the station's units.
struct TSiteParameter {
    const char *Name;
    int Lo, Hi;
    const char *Unit;     // "s" for the times, empty for the choices
    const char *Meaning;  // the unit in words, or the choices
};
constexpr int SiteParameterCount = 9;
extern const std::array<TSiteParameter, SiteParameterCount> SiteParameters;
// Index in SiteParameters, -1 for a name that is none of them.
int SiteParameterIndex(const QString &name);
// "30 s", "1".
QString SiteParameterText(int index, int value);

// One row of the name list: a flat, the name it shows and its call button.
struct TSiteNameRow {
    int UserCode = 0;  // 1 to 32
    QString RoomNo, Name;
    int Button = -1;    // call button number from 1; -1 for none
    int Position = -1;  // its position code on the panels (what the station stores); -1 for none
};

struct TSiteCard {
    QString CardNo;    // 8 digits
    QString UserCode;  // "00" to "32"
};

// What a station holds, as far as a site file manages it.
struct TSiteConfig {
    QString Model = QStringLiteral("KPL27");
    // The code page the station keeps its names and tags in ("windows-1251");
    // none: the program's setting (Config.xml, --code-page) decides.
    std::optional<QString> CodePage;
    std::array<std::optional<int>, SiteParameterCount> Parameters;
    std::optional<QString> ProjectName, BlockName;
    // The panels, the control buttons and the names: three sections, each
    // managed on its own. A button number whose position the file's panels
    // do not give (the file leaves the panels out) has position -1 until
    // NameListTarget gives it the panels it will be on.
    bool HasPanels = false, HasButtons = false, HasNames = false;
    QString Panels = QStringLiteral("0000000000");
    int CancelButton = -1, CancelPosition = -1;
    int ManageButton = -1, ManagePosition = -1;
    std::vector<TSiteNameRow> Names;  // in user-code order
    std::optional<QString> MCard_Add, MCard_Del;
    bool HasCards = false;
    std::vector<TSiteCard> Cards;

    bool HasParameters() const;
    bool HasTags() const { return ProjectName || BlockName; }
    // Any of panels, buttons and names: the station's name list is read.
    bool HasNameList() const { return HasPanels || HasButtons || HasNames; }
    bool HasMasterCards() const { return MCard_Add || MCard_Del; }
    // The 34-byte button map the station keeps: flats 1 to 32, Cancel,
    // Manage; 0x30 + position, 0xFF for none.
    QByteArray MapStr() const;
    // The name entry the station keeps for a row: "[room]name", or empty
    // when the row has no room number or no name (nothing is sent for it).
    static QString EntryText(const TSiteNameRow &row);
};

// A site file that does not fit: Message() lists every fault, one a line,
// as "FILE:LINE: reason".
class ESiteFileError : public EMessageError {
public:
    ESiteFileError(const QString &fileName, const QStringList &faults);
    const QStringList &Faults() const { return FFaults; }

private:
    QStringList FFaults;
};

// UTF-8 text (a leading byte-order mark left out); ESiteFileError
// "FILE: not UTF-8 text (what)" otherwise.
QString DecodeUtf8File(const QByteArray &bytes, const QString &fileName, const QString &what);
// Reads and checks a site file (YAML, or JSON). Throws ESiteFileError.
TSiteConfig ReadSiteFile(const QString &fileName);
// Reads and checks site text; fileName only names it in the faults.
TSiteConfig ParseSiteText(const QByteArray &text, const QString &fileName);
// The faults of a configuration built in memory (a device file, a station
// read), each as "reason" without a line.
QStringList CheckSite(const TSiteConfig &site);
// The rules of a card list and of a name list (without buttons) for rows
// read elsewhere (a CSV file): "FILE:LINE: reason" with lines[i] the line
// of rows[i].
QStringList CheckCardRows(const std::vector<TSiteCard> &rows, const std::vector<int> &lines, const QString &fileName);
QStringList CheckNameRows(const std::vector<TSiteNameRow> &rows, const std::vector<int> &lines, const QString &fileName);

// The file's text: YAML, or JSON when asJson. note, when given, becomes a
// comment at the head of a YAML file.
QByteArray SiteText(const TSiteConfig &site, bool asJson = false, const QString &note = {});
// Writes bytes as the whole file through QSaveFile, so that a failed write
// leaves the old file. Throws EFileError.
void SaveFileBytes(const QString &fileName, const QByteArray &bytes);
// Writes the file through QSaveFile (JSON when the name ends in ".json").
// Throws EFileError.
void WriteSiteFile(const QString &fileName, const TSiteConfig &site, const QString &note = {});

// A device file's record (and a card list) as a site, and back. Nothing the
// device file carries is lost: a position that the button number does not
// give is kept beside it.
TSiteConfig SiteFromDevice(const TDevice_KPL27 &device, const TCardList *cards = nullptr,
                           const QString &mCardAdd = {}, const QString &mCardDel = {});
// Fills the record's parameters, tags, panels, control buttons and name list
// from the site (what the site leaves out keeps the record's value).
void SiteToDevice(const TSiteConfig &site, TDevice_KPL27 &device);
// The panels, the control buttons and the names as they will be once file is
// written where held is (a station read, a device record): file's sections,
// and held's for those file leaves out; a button number without a position
// gets it from the panels it will have, and a position kept from held gets
// the button number those panels give it. Whatever else file says stays.
// A file without any of the three is returned as it is.
TSiteConfig NameListTarget(const TSiteConfig &file, const TSiteConfig &held);
TCardList SiteCardList(const TSiteConfig &site);
// A card list and a site file's cards, one into the other (a card without
// its item has user code 00).
TCardList CardListOf(const std::vector<TSiteCard> &cards);
std::vector<TSiteCard> SiteCardsOf(const TCardList &list);

// ---- comparing ----

// One field that differs between the file (After) and the station (Before).
struct TSiteChange {
    QString Field;  // "parameter MonTime", "name list row 07", "card 10004712"
    QString Before, After;  // in words; empty for nothing (a card added or deleted)
    // "parameter MonTime: 30 s -> 60 s", "cards +10004712 (User Code 05)".
    QString Text() const;
};

// What differs, section by section, in the order they are written.
struct TSiteDiff {
    std::vector<TSiteChange> Parameters, Tags, NameList, ButtonMap, MasterCards, Cards;
    // The cards to delete (first) and to add for the difference; a card
    // whose user code changed is deleted and added again.
    QStringList DeleteCards;
    std::vector<TSiteCard> AddCards;

    bool Empty() const;
    std::vector<TSiteChange> All() const;
};

// Compares the sections the file manages with what the station holds.
TSiteDiff CompareSite(const TSiteConfig &file, const TSiteConfig &station);

}  // namespace kpl27
