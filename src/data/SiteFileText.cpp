// SPDX-License-Identifier: GPL-3.0-or-later
// The site file's text: YAML (or JSON) read into a site and checked, and a
// site written as YAML or JSON in one fixed order, one entry a line.
#include "SiteFileRules.h"

#include "PanelLayout.h"
#include "SiteFileYaml.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <functional>

namespace kpl27 {

using namespace site;

namespace {

// Files above 4 MiB are refused from their size, before they are read.
constexpr qint64 MaxSiteFileSize = 4 * 1024 * 1024;

// ---- reading ----

// A known key run together with its value ("user_code 1", "MonTime:30"),
// said as such; empty for any other key.
QString ColonHint(const QString &key, const QStringList &known)
{
    // Hints only for a key longer than a known key plus one character that starts with it:
    // "MonTime:30" gives "a blank missing after the colon: write MonTime: 30", "user_code 1" a
    // missing colon; "MonTime:" alone gets none.
    for (const QString &k : known) {
        if (key.size() <= k.size() + 1 || !key.startsWith(k))
            continue;
        const QChar after = key.at(k.size());
        // What follows the known key and its separator, trimmed, shown escaped in the hint.
        const QString value = key.mid(k.size() + 1).trimmed();
        if (after == u' ' || after == u'\t')
            return QStringLiteral("a colon missing after \"%1\": write %1: %2").arg(k, VisibleText(value));
        if (after == u':')
            return QStringLiteral("a blank missing after the colon: write %1: %2").arg(k, VisibleText(value));
    }
    return {};
}

// Turns a parsed YAML tree into a site, collecting faults in the caller's vector rather than
// throwing, so one reading reports every shape fault. It remembers which positions the file gave
// so that Resolve fills only the others; these flags are never reset, so one reader reads one
// tree.
class TSiteReader {
public:
    explicit TSiteReader(std::vector<TFault> &faults) : FFaults(faults) {}

    void Read(const YAML::Node &root, TSiteConfig &s, TSiteLines &at)
    {
        // A document that is no map, such as a list or an empty file, gets this one fault and
        // nothing is read.
        if (!root.IsMap()) {
            Fault(Line(root), QStringLiteral("a site file is a map of sections (model, parameters, ...)"));
            return;
        }
        // Sections may come in any order; the fixed order is only for writing. The panels,
        // buttons, names and cards flags are set before their readers run, so "names:" with no
        // rows manages an empty list.
        ForKeys(root, {"model", "code_page", "parameters", "tags", "panels", "buttons", "names", "master_cards", "cards"},
                [&](const QString &key, const YAML::Node &value, int line) {
                    if (key == QLatin1String("model")) {
                        s.Model = Text(value, line, key);
                        at.Model = line;
                    } else if (key == QLatin1String("code_page")) {
                        // The code page is trimmed, the model is not.
                        s.CodePage = Text(value, line, key).trimmed();
                        at.CodePage = line;
                    } else if (key == QLatin1String("parameters")) {
                        ReadParameters(value, line, s, at);
                    } else if (key == QLatin1String("tags")) {
                        ReadTags(value, line, s, at);
                    } else if (key == QLatin1String("panels")) {
                        s.HasPanels = true;
                        s.Panels = Text(value, line, key);
                        at.Panels = line;
                    } else if (key == QLatin1String("buttons")) {
                        s.HasButtons = true;
                        ReadButtons(value, line, s, at);
                    } else if (key == QLatin1String("names")) {
                        s.HasNames = true;
                        ReadNames(value, line, s, at);
                    } else if (key == QLatin1String("master_cards")) {
                        ReadMasterCards(value, line, s, at);
                    } else if (key == QLatin1String("cards")) {
                        s.HasCards = true;
                        ReadCards(value, line, s, at);
                    }
                });
        // Without the panels, the positions wait for the station's.
        if (s.HasPanels)
            Resolve(s);
    }

private:
    // yaml-cpp counts lines from 0; a node without a mark gets 0, which means no line in the
    // faults.
    static int Line(const YAML::Node &n) { return n.Mark().is_null() ? 0 : n.Mark().line + 1; }

    void Fault(int line, const QString &reason) { FFaults.push_back({line, reason}); }

    // Calls each(key, value, line) for every key of a map, in file order;
    // a key that is not among known, or given twice, is a fault.
    void ForKeys(const YAML::Node &map, std::initializer_list<const char *> known,
                 const std::function<void(const QString &, const YAML::Node &, int)> &each)
    {
        // A non-scalar key reads as empty and so is unknown; keys match exactly, case included.
        // For a repeated key the first is read and each later one is a fault.
        QSet<QString> seen;
        for (auto it = map.begin(); it != map.end(); ++it) {
            const int line = Line(it->first);
            const QString key = it->first.IsScalar() ? QString::fromStdString(it->first.Scalar()) : QString();
            const bool isKnown = std::any_of(known.begin(), known.end(), [&](const char *k) { return key == QLatin1String(k); });
            if (!isKnown) {
                QStringList names;
                for (const char *k : known)
                    names << QString::fromLatin1(k);
                const QString hint = ColonHint(key, names);
                // A hint replaces the unknown-key fault, which otherwise lists every key known at
                // this level.
                Fault(line, !hint.isEmpty() ? hint
                                            : QStringLiteral("unknown key \"%1\" (known here: %2)").arg(VisibleText(key), names.join(QStringLiteral(", "))));
                continue;
            }
            if (seen.contains(key)) {
                Fault(line, QStringLiteral("\"%1\" is given twice").arg(VisibleText(key)));
                continue;
            }
            seen.insert(key);
            each(key, it->second, line);
        }
    }

    // A null value (a section written as "tags:" with nothing after it) is no fault: it returns
    // false and the section is read as empty.
    bool IsMap(const YAML::Node &n, int line, const QString &what)
    {
        if (n.IsMap())
            return true;
        if (!n.IsNull())
            Fault(line, QStringLiteral("%1 is a map of keys and values").arg(what));
        return false;
    }

    // An empty value such as "name:" reads as empty text without a fault; a list or map where one
    // value belongs is a fault and also reads as empty.
    QString Text(const YAML::Node &n, int line, const QString &what)
    {
        if (n.IsNull())
            return {};
        if (!n.IsScalar()) {
            Fault(line, QStringLiteral("%1 is a single value").arg(what));
            return {};
        }
        return QString::fromStdString(n.Scalar());
    }

    // A whole number; an empty value, "none" or -1 give fallback when noneOk.
    std::optional<int> Number(const YAML::Node &n, int line, const QString &what, bool noneOk = false)
    {
        // With noneOk an empty value, "none" or "-1" give -1; other negatives go on through the
        // regex as numbers.
        const QString t = Text(n, line, what).trimmed();
        if (noneOk && (t.isEmpty() || t == QLatin1String("none") || t == QLatin1String("-1")))
            return -1;
        // At most nine digits keep toInt within int.
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,9}$"));
        if (!whole.match(t).hasMatch()) {
            Fault(line, QStringLiteral("%1 \"%2\" is no whole number").arg(what, VisibleText(t)));
            return std::nullopt;
        }
        // 030 is 30 here, but an octal number (24) to the YAML 1.1 readers
        // that Ansible and others use: the file would mean two things.
        static const QRegularExpression leadingZero(QStringLiteral("^[+-]?0[0-9]"));
        // yaml-cpp tags a plain scalar "?" and a quoted one "!", so only an unquoted 030 is
        // refused and the fault suggests 30; "030" in quotes reads as 30.
        if (n.Tag() == "?" && leadingZero.match(t).hasMatch()) {
            Fault(line, QStringLiteral("%1 %2: a number with a leading zero, which YAML 1.1 readers (such as Ansible) take for an "
                                       "octal number; write %3")
                            .arg(what, t)
                            .arg(t.toInt()));
            return std::nullopt;
        }
        return t.toInt();
    }

    void ReadParameters(const YAML::Node &n, int line, TSiteConfig &s, TSiteLines &at)
    {
        if (!IsMap(n, line, QStringLiteral("parameters")))
            return;
        // Keys are matched through SiteParameterIndex rather than ForKeys, so the list of known
        // names is built here for the hint and the fault.
        std::vector<const char *> names;
        for (const TSiteParameter &p : SiteParameters)
            names.push_back(p.Name);
        QSet<QString> seen;
        for (auto it = n.begin(); it != n.end(); ++it) {
            const int l = Line(it->first);
            const QString key = QString::fromStdString(it->first.Scalar());
            const int index = SiteParameterIndex(key);
            if (index < 0) {
                QStringList all;
                for (const char *k : names)
                    all << QString::fromLatin1(k);
                const QString hint = ColonHint(key, all);
                Fault(l, !hint.isEmpty() ? hint
                                         : QStringLiteral("unknown parameter \"%1\" (the parameters are %2)").arg(VisibleText(key), all.join(QStringLiteral(", "))));
                continue;
            }
            if (seen.contains(key)) {
                Fault(l, QStringLiteral("\"%1\" is given twice").arg(key));
                continue;
            }
            seen.insert(key);
            // The line is kept even when the value is no number, which then leaves the parameter
            // unset after its fault.
            at.Parameters[size_t(index)] = l;
            if (const auto v = Number(it->second, l, key))
                s.Parameters[size_t(index)] = *v;
        }
    }

    void ReadTags(const YAML::Node &n, int line, TSiteConfig &s, TSiteLines &at)
    {
        if (!IsMap(n, line, QStringLiteral("tags")))
            return;
        ForKeys(n, {"ProjectName", "BlockName"}, [&](const QString &key, const YAML::Node &v, int l) {
            if (key == QLatin1String("ProjectName")) {
                s.ProjectName = Text(v, l, key);
                at.ProjectName = l;
            } else {
                s.BlockName = Text(v, l, key);
                at.BlockName = l;
            }
        });
    }

    void ReadButtons(const YAML::Node &n, int line, TSiteConfig &s, TSiteLines &at)
    {
        if (!IsMap(n, line, QStringLiteral("buttons")))
            return;
        ForKeys(n, {"cancel", "cancel_position", "manage", "manage_position"}, [&](const QString &key, const YAML::Node &v, int l) {
            // A value that is no number is reported and then taken as -1, none. Cancel and
            // cancel_position share one line record, the later key's.
            const int value = Number(v, l, key, true).value_or(-1);
            if (key == QLatin1String("cancel")) {
                s.CancelButton = value;
                at.Cancel = l;
            } else if (key == QLatin1String("cancel_position")) {
                // A position given as none still counts as given, so Resolve keeps it -1 instead
                // of deriving it from the button number.
                FCancelPositionGiven = true;
                s.CancelPosition = value;
                at.Cancel = l;
            } else if (key == QLatin1String("manage")) {
                s.ManageButton = value;
                at.Manage = l;
            } else {
                FManagePositionGiven = true;
                s.ManagePosition = value;
                at.Manage = l;
            }
        });
    }

    void ReadNames(const YAML::Node &n, int line, TSiteConfig &s, TSiteLines &at)
    {
        // "names:" with nothing after it is a managed, empty list, as HasNames is already set.
        if (n.IsNull())
            return;
        if (!n.IsSequence()) {
            Fault(line, QStringLiteral("names is a list of rows such as {user_code: 1, room: \"101\", name: \"Smith\", button: 3}"));
            return;
        }
        for (const YAML::Node &row : n) {
            const int l = Line(row);
            if (!row.IsMap()) {
                Fault(l, QStringLiteral("a name list row is a map such as {user_code: 1, room: \"101\", name: \"Smith\", button: 3}"));
                continue;
            }
            // A row that fails here is dropped whole; its other faults are still collected.
            TSiteNameRow r;
            bool hasCode = false, positionGiven = false;
            ForKeys(row, {"user_code", "room", "name", "button", "position"}, [&](const QString &key, const YAML::Node &v, int kl) {
                if (key == QLatin1String("user_code")) {
                    hasCode = true;
                    // A user_code that is no number reads as 0 after its fault, so hasCode still
                    // holds and the row goes on to the rules.
                    r.UserCode = Number(v, kl, key).value_or(0);
                } else if (key == QLatin1String("room")) {
                    r.RoomNo = Text(v, kl, key);
                } else if (key == QLatin1String("name")) {
                    r.Name = Text(v, kl, key);
                } else if (key == QLatin1String("button")) {
                    r.Button = Number(v, kl, key, true).value_or(-1);
                } else {
                    // As with the control buttons, an explicit none counts as given and is not
                    // derived from the button.
                    positionGiven = true;
                    r.Position = Number(v, kl, key, true).value_or(-1);
                }
            });
            if (!hasCode) {
                Fault(l, QStringLiteral("a name list row needs its user_code"));
                continue;
            }
            // The station shows "[room]name": a row with only one of them
            // would leave the flat without a name, not what was written.
            if (r.RoomNo.isEmpty() != r.Name.isEmpty()) {
                Fault(l, QStringLiteral("User Code %1: %2: give both, or neither for a flat without a name")
                             .arg(TwoDigits(r.UserCode))
                             .arg(r.RoomNo.isEmpty() ? QStringLiteral("a name without its room number")
                                                     : QStringLiteral("a room number without its name")));
                continue;
            }
            // Pushed only for kept rows, so FNamePositionGiven[i] stays in step with s.Names[i]
            // for Resolve.
            FNamePositionGiven.push_back(positionGiven);
            s.Names.push_back(r);
            at.Names.push_back(l);
        }
    }

    void ReadMasterCards(const YAML::Node &n, int line, TSiteConfig &s, TSiteLines &at)
    {
        if (!IsMap(n, line, QStringLiteral("master_cards")))
            return;
        ForKeys(n, {"add", "delete"}, [&](const QString &key, const YAML::Node &v, int l) {
            // A master card key with an empty value reads as empty text and is left to the rules
            // in Check.
            const QString t = Text(v, l, key).trimmed();
            if (key == QLatin1String("add")) {
                s.MCard_Add = t;
                at.MCardAdd = l;
            } else {
                s.MCard_Del = t;
                at.MCardDel = l;
            }
        });
    }

    void ReadCards(const YAML::Node &n, int line, TSiteConfig &s, TSiteLines &at)
    {
        if (n.IsNull())
            return;
        if (!n.IsSequence()) {
            Fault(line, QStringLiteral("cards is a list of rows such as {card: \"10000001\", user_code: 1}"));
            return;
        }
        for (const YAML::Node &row : n) {
            const int l = Line(row);
            if (!row.IsMap()) {
                Fault(l, QStringLiteral("a card row is a map such as {card: \"10000001\", user_code: 1}"));
                continue;
            }
            TSiteCard c;
            bool hasCard = false;
            // A row without user_code keeps "00". Codes 0 to 99 are written with two digits (5
            // gives "05"); any other number is kept as it is, such as "123", for the rules to
            // judge.
            c.UserCode = QStringLiteral("00");
            ForKeys(row, {"card", "user_code"}, [&](const QString &key, const YAML::Node &v, int kl) {
                if (key == QLatin1String("card")) {
                    hasCard = true;
                    c.CardNo = Text(v, kl, key).trimmed();
                } else if (const auto code = Number(v, kl, key)) {
                    c.UserCode = *code >= 0 && *code <= 99 ? TwoDigits(*code) : QString::number(*code);
                }
            });
            if (!hasCard) {
                Fault(l, QStringLiteral("a card row needs its card number"));
                continue;
            }
            s.Cards.push_back(c);
            at.Cards.push_back(l);
        }
    }

    // Positions that the file leaves to the button numbers.
    void Resolve(TSiteConfig &s)
    {
        // Only positions the file did not give are derived from the button numbers on the file's
        // panels; a button not on them gets -1, which Check then reports.
        const TPanelSet panels = PanelSetOf(s.Panels);
        if (!FCancelPositionGiven)
            s.CancelPosition = PositionOf(panels, s.CancelButton);
        if (!FManagePositionGiven)
            s.ManagePosition = PositionOf(panels, s.ManageButton);
        for (size_t i = 0; i < s.Names.size(); ++i)
            if (!FNamePositionGiven[i])
                s.Names[i].Position = PositionOf(panels, s.Names[i].Button);
    }

    // A reference into the caller's fault list; the reader must not outlive it.
    std::vector<TFault> &FFaults;
    bool FCancelPositionGiven = false, FManagePositionGiven = false;
    std::vector<bool> FNamePositionGiven;
};

// ---- writing ----

// One value of the file, in the order it is written.
struct TOut {
    // Int values are written bare, Str values always in double quotes; only the member matching K
    // is used.
    enum Kind { Int, Str } K;
    QString Key;
    QString Text;
    int Number = 0;
    QString Comment;
};
using TRow = std::vector<TOut>;

// Only integers carry a comment, such as a parameter's meaning.
TOut IntOut(const char *key, int v, const QString &comment = {}) { return {TOut::Int, QString::fromLatin1(key), {}, v, comment}; }
TOut StrOut(const char *key, const QString &v) { return {TOut::Str, QString::fromLatin1(key), v, 0, {}}; }

// The sections of a site as ordered lists of values.
struct TSiteLayout {
    QString Model;
    std::optional<QString> CodePage;
    TRow Parameters, Tags, Buttons, MasterCards;
    bool HasPanels = false, HasButtons = false, HasNames = false, HasCards = false;
    QString Panels;
    std::vector<TRow> Names, Cards;
};

// Flattens a site into the values to write, dropping unset parameters, tags and master cards.
TSiteLayout Layout(const TSiteConfig &s)
{
    TSiteLayout l;
    l.Model = s.Model;
    l.CodePage = s.CodePage;
    for (int i = 0; i < SiteParameterCount; ++i)
        if (const auto &v = s.Parameters[size_t(i)])
            l.Parameters.push_back(IntOut(SiteParameters[size_t(i)].Name, *v, QString::fromLatin1(SiteParameters[size_t(i)].Meaning)));
    if (s.ProjectName)
        l.Tags.push_back(StrOut("ProjectName", *s.ProjectName));
    if (s.BlockName)
        l.Tags.push_back(StrOut("BlockName", *s.BlockName));
    l.HasPanels = s.HasPanels;
    l.HasButtons = s.HasButtons;
    l.HasNames = s.HasNames;
    // Buttons and name rows are laid out only when any of the three sections is managed; YamlText
    // and JsonText then write each of the three only under its own flag.
    if (s.HasNameList()) {
        const TPanelSet panels = PanelSetOf(s.Panels);
        l.Panels = s.Panels;
        const auto button = [&](const char *key, const char *posKey, int btn, int pos, TRow &row) {
            if (btn >= 0)
                row.push_back(IntOut(key, btn));
            // A position is written only when it differs from what the button number gives on the
            // panels, so a file read back with its panels derives the same one: button 3 at its
            // own panel position writes "button: 3" alone, and no button with no position writes
            // nothing.
            if (pos != PositionOf(panels, btn))
                row.push_back(IntOut(posKey, pos));
        };
        button("cancel", "cancel_position", s.CancelButton, s.CancelPosition, l.Buttons);
        button("manage", "manage_position", s.ManageButton, s.ManagePosition, l.Buttons);
        for (const TSiteNameRow &r : s.Names) {
            // Room and name are written even when empty, so a flat without a name keeps its row.
            TRow row{IntOut("user_code", r.UserCode), StrOut("room", r.RoomNo), StrOut("name", r.Name)};
            button("button", "position", r.Button, r.Position, row);
            l.Names.push_back(row);
        }
    }
    if (s.MCard_Add)
        l.MasterCards.push_back(StrOut("add", *s.MCard_Add));
    if (s.MCard_Del)
        l.MasterCards.push_back(StrOut("delete", *s.MCard_Del));
    l.HasCards = s.HasCards;
    for (const TSiteCard &c : s.Cards) {
        bool ok = false;
        // A numeric user code is written as a number ("05" as 5), which ReadCards turns back into
        // "05"; any other text stays a string.
        const int code = c.UserCode.toInt(&ok);
        l.Cards.push_back({StrOut("card", c.CardNo), ok ? IntOut("user_code", code) : StrOut("user_code", c.UserCode)});
    }
    return l;
}

// A text as our reader takes it back: a plain word (KPL27, windows-1251,
// 2S04S12---) as it stands, anything else in double quotes (the YAML writer
// would leave KPL27"x plain, which reads as a quote without its partner).
void EmitText(YAML::Emitter &o, const QString &text)
{
    // A plain word starts with a letter or digit and holds only letters, digits and _ . + / -.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.+/-]*$"));
    if (word.match(text).hasMatch())
        o << text.toStdString();
    else
        o << YAML::DoubleQuoted << text.toStdString();
}

void EmitValue(YAML::Emitter &o, const TOut &v)
{
    // Strings are always quoted, so a room "101" stays text when read back.
    o << YAML::Key << v.Key.toStdString() << YAML::Value;
    if (v.K == TOut::Int)
        o << v.Number;
    else
        o << YAML::DoubleQuoted << v.Text.toStdString();
    if (!v.Comment.isEmpty())
        o << YAML::Comment(v.Comment.toStdString());
}

void EmitBlockMap(YAML::Emitter &o, const char *key, const TRow &row)
{
    o << YAML::Key << key << YAML::Value;
    // An empty section is written as {} so that the key still stands.
    if (row.empty()) {
        o << YAML::Flow << YAML::BeginMap << YAML::EndMap;
        return;
    }
    o << YAML::BeginMap;
    for (const TOut &v : row)
        EmitValue(o, v);
    o << YAML::EndMap;
}

void EmitRows(YAML::Emitter &o, const char *key, const std::vector<TRow> &rows)
{
    o << YAML::Key << key << YAML::Value;
    // An empty list is written as [], so "names: []" and "cards: []" read back managed and empty;
    // each row is a flow map on one line.
    if (rows.empty()) {
        o << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        return;
    }
    o << YAML::BeginSeq;
    for (const TRow &row : rows) {
        o << YAML::Flow << YAML::BeginMap;
        for (const TOut &v : row)
            EmitValue(o, v);
        o << YAML::EndMap;
    }
    o << YAML::EndSeq;
}

QByteArray YamlText(const TSiteLayout &l, const QString &note)
{
    YAML::Emitter o;
    o.SetIndent(2);
    // A fixed header comment, then the note, then the sections; parameters, tags and master cards
    // are skipped when they hold nothing, the other four by their Has flags.
    o << YAML::Comment("KPL27 site file: what the door station holds (kpl27ctl export, plan, apply)");
    if (!note.isEmpty())
        o << YAML::Newline << YAML::Comment(note.toStdString());
    o << YAML::Newline;
    o << YAML::BeginMap;
    o << YAML::Key << "model" << YAML::Value;
    EmitText(o, l.Model);
    if (l.CodePage) {
        o << YAML::Key << "code_page" << YAML::Value;
        EmitText(o, *l.CodePage);
        o << YAML::Comment("of the names and tags on the station");
    }
    if (!l.Parameters.empty())
        EmitBlockMap(o, "parameters", l.Parameters);
    if (!l.Tags.empty())
        EmitBlockMap(o, "tags", l.Tags);
    if (l.HasPanels) {
        o << YAML::Key << "panels" << YAML::Value;
        EmitText(o, l.Panels);
        // The panels line carries PanelStrMeaning's reading of the panel string as its comment.
        o << YAML::Comment(PanelStrMeaning(l.Panels).toStdString());
    }
    if (l.HasButtons)
        EmitBlockMap(o, "buttons", l.Buttons);
    if (l.HasNames)
        EmitRows(o, "names", l.Names);
    if (!l.MasterCards.empty())
        EmitBlockMap(o, "master_cards", l.MasterCards);
    if (l.HasCards)
        EmitRows(o, "cards", l.Cards);
    o << YAML::EndMap;
    // A final line break is appended.
    return QByteArray(o.c_str()) + '\n';
}

// JSON in the same order, one entry a line.
QString JsonString(const QString &s)
{
    // QJsonDocument does the escaping: the text becomes a one-element array in compact form,
    // ["a\"b"], and the brackets are cut off, leaving "a\"b".
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QString JsonValue(const TOut &v)
{
    return JsonString(v.Key) + QStringLiteral(": ") + (v.K == TOut::Int ? QString::number(v.Number) : JsonString(v.Text));
}

QString JsonMap(const TRow &row, const QString &indent)
{
    if (row.empty())
        return QStringLiteral("{}");
    QStringList items;
    for (const TOut &v : row)
        items << indent + QStringLiteral("  ") + JsonValue(v);
    // Values on their own lines, two spaces deeper than indent; the closing brace at indent.
    return QStringLiteral("{\n") + items.join(QStringLiteral(",\n")) + u'\n' + indent + u'}';
}

QString JsonRows(const std::vector<TRow> &rows)
{
    if (rows.empty())
        return QStringLiteral("[]");
    QStringList items;
    for (const TRow &row : rows) {
        QStringList values;
        for (const TOut &v : row)
            values << JsonValue(v);
        // Each row on one line at four spaces, the closing bracket at two, matching the
        // one-entry-a-line layout of the YAML.
        items << QStringLiteral("    {") + values.join(QStringLiteral(", ")) + u'}';
    }
    return QStringLiteral("[\n") + items.join(QStringLiteral(",\n")) + QStringLiteral("\n  ]");
}

QByteArray JsonText(const TSiteLayout &l)
{
    // The same sections under the same conditions as YamlText, without its comments or note.
    QStringList sections;
    sections << QStringLiteral("  \"model\": ") + JsonString(l.Model);
    if (l.CodePage)
        sections << QStringLiteral("  \"code_page\": ") + JsonString(*l.CodePage);
    if (!l.Parameters.empty())
        sections << QStringLiteral("  \"parameters\": ") + JsonMap(l.Parameters, QStringLiteral("  "));
    if (!l.Tags.empty())
        sections << QStringLiteral("  \"tags\": ") + JsonMap(l.Tags, QStringLiteral("  "));
    if (l.HasPanels)
        sections << QStringLiteral("  \"panels\": ") + JsonString(l.Panels);
    if (l.HasButtons)
        sections << QStringLiteral("  \"buttons\": ") + JsonMap(l.Buttons, QStringLiteral("  "));
    if (l.HasNames)
        sections << QStringLiteral("  \"names\": ") + JsonRows(l.Names);
    if (!l.MasterCards.empty())
        sections << QStringLiteral("  \"master_cards\": ") + JsonMap(l.MasterCards, QStringLiteral("  "));
    if (l.HasCards)
        sections << QStringLiteral("  \"cards\": ") + JsonRows(l.Cards);
    return (QStringLiteral("{\n") + sections.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n")).toUtf8();
}

}  // namespace

QString DecodeUtf8File(const QByteArray &bytes, const QString &fileName, const QString &what)
{
    // A UTF-8 byte-order mark is dropped; a NUL is refused even though it is valid UTF-8.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(text);
    // hasError is read after the whole decode, so one bad byte anywhere refuses the file.
    if (utf8.hasError() || text.contains('\0'))
        throw ESiteFileError(fileName, {QStringLiteral("%1: not UTF-8 text (%2)").arg(fileName, what)});
    return decoded;
}

TSiteConfig ParseSiteText(const QByteArray &bytes, const QString &fileName)
{
    // Decoding and encoding again gives the parsers UTF-8 without a byte-order mark.
    const QByteArray text = DecodeUtf8File(bytes, fileName, QStringLiteral("a site file is UTF-8 YAML or JSON")).toUtf8();

    // A hand edit's slips, in our words at their lines, before the parser
    // says them in its own (or, for some, not at all).
    std::vector<TFault> faults = YamlLineFaults(text);
    YAML::Node root;
    // The stages run in order and each only when the earlier found nothing, so a file is refused
    // with the faults of the first stage that found any.
    if (faults.empty()) {
        try {
            faults = YamlShapeFaults(text.toStdString());
            if (faults.empty())
                root = YAML::Load(text.toStdString());
        } catch (const YAML::Exception &e) {
            faults = {YamlParserFault(text, e.mark.is_null() ? 0 : e.mark.line + 1, e.msg)};
        }
    }
    if (!faults.empty())
        throw ESiteFileError(fileName, FaultTexts(fileName, faults));
    TSiteConfig site;
    TSiteLines lines;
    TSiteReader reader(faults);
    try {
        // yaml-cpp can throw while the tree is walked; that becomes one more fault beside those
        // the reader collected.
        reader.Read(root, site, lines);
    } catch (const YAML::Exception &e) {
        faults.push_back({e.mark.is_null() ? 0 : e.mark.line + 1, QString::fromStdString(e.msg)});
    }
    // The rules run only on a file read without faults, so they never judge values left half read.
    if (faults.empty()) {
        for (TFault &f : Check(site, lines))
            faults.push_back(f);
    }
    if (!faults.empty())
        throw ESiteFileError(fileName, FaultTexts(fileName, faults));
    return site;
}

TSiteConfig ReadSiteFile(const QString &fileName)
{
    QFile f(fileName);
    // The open error is Qt's errorString after the file name.
    if (!f.open(QIODevice::ReadOnly))
        throw ESiteFileError(fileName, {QStringLiteral("%1: %2").arg(fileName, f.errorString())});
    if (f.size() > MaxSiteFileSize)
        throw ESiteFileError(fileName, {QStringLiteral("%1: larger than a site file can be").arg(fileName)});
    return ParseSiteText(f.readAll(), fileName);
}

QByteArray SiteText(const TSiteConfig &site, bool asJson, const QString &note)
{
    const TSiteLayout l = Layout(site);
    // Both forms go through Layout, so YAML and JSON carry the same values in the same order.
    return asJson ? JsonText(l) : YamlText(l, note);
}

void SaveFileBytes(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile f(fileName);
    // A failed open, a short write or a failed commit throws before anything replaces the old
    // file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EFileError(QStringLiteral("%1: %2").arg(fileName, f.errorString()));
}

void WriteSiteFile(const QString &fileName, const TSiteConfig &site, const QString &note)
{
    // The ".json" ending is matched without case; the note goes only into YAML.
    SaveFileBytes(fileName, SiteText(site, fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive), note));
}

}  // namespace kpl27
