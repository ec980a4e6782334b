// SPDX-License-Identifier: GPL-3.0-or-later
#include "SiteFile.h"

#include "Conversions.h"
#include "ListRules.h"
#include "PanelLayout.h"
#include "ShareDataUnit.h"
#include "XmlUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <map>
#include <set>

namespace kpl27 {

const std::array<TSiteParameter, SiteParameterCount> SiteParameters = {{
    {"MonTime", 6, 600, "s", "seconds, 6 to 600"},
    {"CamSwitchTime", 6, 600, "s", "seconds, 6 to 600"},
    {"WaitTime", 10, 600, "s", "seconds, 10 to 600"},
    {"TalkTime", 10, 600, "s", "seconds, 10 to 600"},
    {"UnLockTime", 1, 99, "s", "seconds, 1 to 99"},
    {"MonSpeak", 0, 1, "", "0 Disabled, 1 Enabled"},
    {"MonUnLock", 0, 3, "", "0 Disable, 1 Enable, 2 Enable and Close, 3 Enable and Close in 5s"},
    {"UnLockRelay", 0, 1, "", "0 Normally Open, 1 Normally Close"},
    {"RingNum", 1, 4, "", "1 Ring Once, 2 Ring Twice, 3 Ring Thrice, 4 Cycle Ring"},
}};

namespace {

constexpr int MaxTagLength = 20;
constexpr qint64 MaxSiteFileSize = 4 * 1024 * 1024;
const QString NoCard = QStringLiteral("00000000");

QString TwoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Where each part of a file stood, for the faults; 0 where unknown.
struct TSiteLines {
    int Model = 0;
    std::array<int, SiteParameterCount> Parameters{};
    int ProjectName = 0, BlockName = 0, Panels = 0, Cancel = 0, Manage = 0, MCardAdd = 0, MCardDel = 0;
    std::vector<int> Names, Cards;
};

struct TFault {
    int Line;
    QString Reason;
};

int LineAt(const std::vector<int> &lines, size_t i)
{
    return i < lines.size() ? lines[i] : 0;
}

// The position of call button n on the panels, -1 when n is none or not on them.
int PositionOf(const TPanelSet &panels, int button)
{
    return button < 1 || !panels.Known ? -1 : BtnIndexToPos(panels, button);
}

// Every rule a site must keep; faults in the order of the file.
std::vector<TFault> Check(const TSiteConfig &s, const TSiteLines &at)
{
    std::vector<TFault> faults;
    const auto fault = [&](int line, const QString &reason) { faults.push_back({line, reason}); };

    if (!s.Model.startsWith(QLatin1String("KPL27")))
        fault(at.Model, QStringLiteral("model \"%1\" is no KPL27 door station").arg(s.Model));

    for (int i = 0; i < SiteParameterCount; ++i) {
        const TSiteParameter &p = SiteParameters[size_t(i)];
        const std::optional<int> &v = s.Parameters[size_t(i)];
        if (v && (*v < p.Lo || *v > p.Hi))
            fault(at.Parameters[size_t(i)], QStringLiteral("%1 %2 is out of range (%3)")
                                                .arg(QString::fromLatin1(p.Name))
                                                .arg(*v)
                                                .arg(QString::fromLatin1(p.Meaning)));
    }
    const auto tag = [&](const std::optional<QString> &t, const char *name, int line) {
        if (t && t->size() > MaxTagLength)
            fault(line, QStringLiteral("%1 \"%2\" is longer than %3 characters").arg(QString::fromLatin1(name), *t).arg(MaxTagLength));
        else if (const QString uncarried = t ? UncarriedCharsFault(*t) : QString(); !uncarried.isEmpty())
            fault(line, QStringLiteral("%1: %2").arg(QString::fromLatin1(name), uncarried));
    };
    tag(s.ProjectName, "ProjectName", at.ProjectName);
    tag(s.BlockName, "BlockName", at.BlockName);

    if (s.HasNameList) {
        const TPanelSet panels = PanelSetOf(s.Panels);
        if (s.Panels.size() != 10)
            fault(at.Panels, QStringLiteral("panels \"%1\" is no panel string of 10 characters (such as 2S04S12---)").arg(s.Panels));
        // Every button calls one flat, the control buttons included.
        std::map<int, QString> buttonOwner;
        const auto button = [&](int line, int btn, int pos, const QString &who) {
            if (btn >= 0 && (btn < 1 || (panels.Known && btn > panels.TotalButtons())))
                fault(line, QStringLiteral("%1: button %2 is not on the panels %3 (%4 call buttons)")
                                .arg(who)
                                .arg(btn)
                                .arg(s.Panels)
                                .arg(panels.TotalButtons()));
            else if (btn >= 0 && pos < 0)
                fault(line, QStringLiteral("%1: button %2 has no position on the panels %3; give its position").arg(who).arg(btn).arg(s.Panels));
            if (pos > 55)
                fault(line, QStringLiteral("%1: position %2 is out of range (0 to 55)").arg(who).arg(pos));
            if (pos < 0)
                return;
            const auto [it, fresh] = buttonOwner.emplace(pos, who);
            if (!fresh)
                fault(line, QStringLiteral("%1 (%2, as %3)").arg(Msg(TMsg::ButtonPosDuplicate), who, it->second));
        };
        button(at.Cancel, s.CancelButton, s.CancelPosition, QStringLiteral("the Cancel button"));
        button(at.Manage, s.ManageButton, s.ManagePosition, QStringLiteral("the Manage button"));
        std::set<int> codes;
        for (size_t i = 0; i < s.Names.size(); ++i) {
            const TSiteNameRow &r = s.Names[i];
            const int line = LineAt(at.Names, i);
            const QString who = QStringLiteral("User Code %1").arg(TwoDigits(r.UserCode));
            // The rules every name list keeps: the 18 letters, the code page, the flat.
            const TListProblems problems = NameRowProblems({r.UserCode, r.RoomNo, r.Name}, NameCheckAll);
            for (const TListProblem &p : problems)
                fault(line, p.Describe());
            if (r.UserCode < 1 || r.UserCode > 32)
                continue;
            if (!codes.insert(r.UserCode).second)
                fault(line, QStringLiteral("User Code %1 is given twice").arg(TwoDigits(r.UserCode)));
            if (r.RoomNo.size() > RoomNoSize)
                fault(line, QStringLiteral("Room No. \"%1\" is longer than %2 characters (%3)").arg(r.RoomNo).arg(RoomNoSize).arg(who));
            else if (const QString entry = TSiteConfig::EntryText(r); problems.isEmpty() && UnicodeToAnsi(entry).size() > NameEntryBytes)
                fault(line, QStringLiteral("\"%1\" is longer than the %2 bytes the station keeps in its code page (%3)")
                                .arg(entry)
                                .arg(NameEntryBytes)
                                .arg(who));
            button(line, r.Button, r.Position, who);
        }
    }

    const auto master = [&](const std::optional<QString> &c, const char *what, int line) {
        if (c && *c != NoCard)
            if (const QString f = CardNoFault(*c, true); !f.isEmpty())
                fault(line, QStringLiteral("%1 (master card %2 %3; 00000000 for none)").arg(f, QString::fromLatin1(what), *c));
    };
    master(s.MCard_Add, "add", at.MCardAdd);
    master(s.MCard_Del, "delete", at.MCardDel);
    if (s.MCard_Add && s.MCard_Del && *s.MCard_Add == *s.MCard_Del && *s.MCard_Add != NoCard)
        fault(at.MCardDel, QStringLiteral("%1 (%2)").arg(Msg(TMsg::MasterCardsSame), *s.MCard_Add));

    if (s.HasCards) {
        // The rules every card list keeps, against the file's master cards.
        const TCardList list = CardListOf(s.Cards);
        const QString add = s.MCard_Add && *s.MCard_Add != NoCard ? *s.MCard_Add : QString();
        const QString del = s.MCard_Del && *s.MCard_Del != NoCard ? *s.MCard_Del : QString();
        for (const TListProblem &p : CardListProblems(list, add, del))
            fault(p.Row >= 0 ? LineAt(at.Cards, size_t(p.Row)) : LineAt(at.Cards, size_t(MaxListCards)), p.Describe());
    }
    return faults;
}

QStringList FaultTexts(const QString &fileName, std::vector<TFault> faults)
{
    std::stable_sort(faults.begin(), faults.end(), [](const TFault &a, const TFault &b) { return a.Line < b.Line; });
    QStringList out;
    for (const TFault &f : faults)
        out << (fileName.isEmpty() ? f.Reason
                : f.Line > 0       ? QStringLiteral("%1:%2: %3").arg(fileName).arg(f.Line).arg(f.Reason)
                                   : QStringLiteral("%1: %2").arg(fileName, f.Reason));
    return out;
}

// ---- reading ----

class TSiteReader {
public:
    explicit TSiteReader(std::vector<TFault> &faults) : FFaults(faults) {}

    void Read(const YAML::Node &root, TSiteConfig &s, TSiteLines &at)
    {
        if (!root.IsMap()) {
            Fault(Line(root), QStringLiteral("a site file is a map of sections (model, parameters, ...)"));
            return;
        }
        ForKeys(root, {"model", "parameters", "tags", "panels", "buttons", "names", "master_cards", "cards"},
                [&](const QString &key, const YAML::Node &value, int line) {
                    if (key == QLatin1String("model")) {
                        s.Model = Text(value, line, key);
                        at.Model = line;
                    } else if (key == QLatin1String("parameters")) {
                        ReadParameters(value, line, s, at);
                    } else if (key == QLatin1String("tags")) {
                        ReadTags(value, line, s, at);
                    } else if (key == QLatin1String("panels")) {
                        s.HasNameList = true;
                        s.Panels = Text(value, line, key);
                        at.Panels = line;
                    } else if (key == QLatin1String("buttons")) {
                        s.HasNameList = true;
                        ReadButtons(value, line, s, at);
                    } else if (key == QLatin1String("names")) {
                        s.HasNameList = true;
                        ReadNames(value, line, s, at);
                    } else if (key == QLatin1String("master_cards")) {
                        ReadMasterCards(value, line, s, at);
                    } else if (key == QLatin1String("cards")) {
                        s.HasCards = true;
                        ReadCards(value, line, s, at);
                    }
                });
        if (s.HasNameList)
            Resolve(s);
    }

private:
    static int Line(const YAML::Node &n) { return n.Mark().is_null() ? 0 : n.Mark().line + 1; }

    void Fault(int line, const QString &reason) { FFaults.push_back({line, reason}); }

    // Calls each(key, value, line) for every key of a map, in file order;
    // a key that is not among known, or given twice, is a fault.
    void ForKeys(const YAML::Node &map, std::initializer_list<const char *> known,
                 const std::function<void(const QString &, const YAML::Node &, int)> &each)
    {
        QSet<QString> seen;
        for (auto it = map.begin(); it != map.end(); ++it) {
            const int line = Line(it->first);
            const QString key = it->first.IsScalar() ? QString::fromStdString(it->first.Scalar()) : QString();
            const bool isKnown = std::any_of(known.begin(), known.end(), [&](const char *k) { return key == QLatin1String(k); });
            if (!isKnown) {
                QStringList names;
                for (const char *k : known)
                    names << QString::fromLatin1(k);
                Fault(line, QStringLiteral("unknown key \"%1\" (known here: %2)").arg(key, names.join(QStringLiteral(", "))));
                continue;
            }
            if (seen.contains(key)) {
                Fault(line, QStringLiteral("\"%1\" is given twice").arg(key));
                continue;
            }
            seen.insert(key);
            each(key, it->second, line);
        }
    }

    bool IsMap(const YAML::Node &n, int line, const QString &what)
    {
        if (n.IsMap())
            return true;
        if (!n.IsNull())
            Fault(line, QStringLiteral("%1 is a map of keys and values").arg(what));
        return false;
    }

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
        const QString t = Text(n, line, what).trimmed();
        if (noneOk && (t.isEmpty() || t == QLatin1String("none") || t == QLatin1String("-1")))
            return -1;
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,9}$"));
        if (!whole.match(t).hasMatch()) {
            Fault(line, QStringLiteral("%1 \"%2\" is no whole number").arg(what, t));
            return std::nullopt;
        }
        return t.toInt();
    }

    void ReadParameters(const YAML::Node &n, int line, TSiteConfig &s, TSiteLines &at)
    {
        if (!IsMap(n, line, QStringLiteral("parameters")))
            return;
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
                Fault(l, QStringLiteral("unknown parameter \"%1\" (the parameters are %2)").arg(key, all.join(QStringLiteral(", "))));
                continue;
            }
            if (seen.contains(key)) {
                Fault(l, QStringLiteral("\"%1\" is given twice").arg(key));
                continue;
            }
            seen.insert(key);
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
            const int value = Number(v, l, key, true).value_or(-1);
            if (key == QLatin1String("cancel")) {
                s.CancelButton = value;
                at.Cancel = l;
            } else if (key == QLatin1String("cancel_position")) {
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
            TSiteNameRow r;
            bool hasCode = false, positionGiven = false;
            ForKeys(row, {"user_code", "room", "name", "button", "position"}, [&](const QString &key, const YAML::Node &v, int kl) {
                if (key == QLatin1String("user_code")) {
                    hasCode = true;
                    r.UserCode = Number(v, kl, key).value_or(0);
                } else if (key == QLatin1String("room")) {
                    r.RoomNo = Text(v, kl, key);
                } else if (key == QLatin1String("name")) {
                    r.Name = Text(v, kl, key);
                } else if (key == QLatin1String("button")) {
                    r.Button = Number(v, kl, key, true).value_or(-1);
                } else {
                    positionGiven = true;
                    r.Position = Number(v, kl, key, true).value_or(-1);
                }
            });
            if (!hasCode) {
                Fault(l, QStringLiteral("a name list row needs its user_code"));
                continue;
            }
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
        const TPanelSet panels = PanelSetOf(s.Panels);
        if (!FCancelPositionGiven)
            s.CancelPosition = PositionOf(panels, s.CancelButton);
        if (!FManagePositionGiven)
            s.ManagePosition = PositionOf(panels, s.ManageButton);
        for (size_t i = 0; i < s.Names.size(); ++i)
            if (!FNamePositionGiven[i])
                s.Names[i].Position = PositionOf(panels, s.Names[i].Button);
    }

    std::vector<TFault> &FFaults;
    bool FCancelPositionGiven = false, FManagePositionGiven = false;
    std::vector<bool> FNamePositionGiven;
};

// ---- writing ----

// One value of the file, in the order it is written.
struct TOut {
    enum Kind { Int, Str } K;
    QString Key;
    QString Text;
    int Number = 0;
    QString Comment;
};
using TRow = std::vector<TOut>;

TOut IntOut(const char *key, int v, const QString &comment = {}) { return {TOut::Int, QString::fromLatin1(key), {}, v, comment}; }
TOut StrOut(const char *key, const QString &v) { return {TOut::Str, QString::fromLatin1(key), v, 0, {}}; }

// The sections of a site as ordered lists of values.
struct TSiteLayout {
    QString Model;
    TRow Parameters, Tags, Buttons, MasterCards;
    bool HasNameList = false, HasCards = false;
    QString Panels;
    std::vector<TRow> Names, Cards;
};

TSiteLayout Layout(const TSiteConfig &s)
{
    TSiteLayout l;
    l.Model = s.Model;
    for (int i = 0; i < SiteParameterCount; ++i)
        if (const auto &v = s.Parameters[size_t(i)])
            l.Parameters.push_back(IntOut(SiteParameters[size_t(i)].Name, *v, QString::fromLatin1(SiteParameters[size_t(i)].Meaning)));
    if (s.ProjectName)
        l.Tags.push_back(StrOut("ProjectName", *s.ProjectName));
    if (s.BlockName)
        l.Tags.push_back(StrOut("BlockName", *s.BlockName));
    l.HasNameList = s.HasNameList;
    if (s.HasNameList) {
        const TPanelSet panels = PanelSetOf(s.Panels);
        l.Panels = s.Panels;
        const auto button = [&](const char *key, const char *posKey, int btn, int pos, TRow &row) {
            if (btn >= 0)
                row.push_back(IntOut(key, btn));
            if (pos != PositionOf(panels, btn))
                row.push_back(IntOut(posKey, pos));
        };
        button("cancel", "cancel_position", s.CancelButton, s.CancelPosition, l.Buttons);
        button("manage", "manage_position", s.ManageButton, s.ManagePosition, l.Buttons);
        for (const TSiteNameRow &r : s.Names) {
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
        const int code = c.UserCode.toInt(&ok);
        l.Cards.push_back({StrOut("card", c.CardNo), ok ? IntOut("user_code", code) : StrOut("user_code", c.UserCode)});
    }
    return l;
}

void EmitValue(YAML::Emitter &o, const TOut &v)
{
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
    o << YAML::Comment("KPL27 site file: what the door station holds (kpl27ctl export, plan, apply)");
    if (!note.isEmpty())
        o << YAML::Newline << YAML::Comment(note.toStdString());
    o << YAML::Newline;
    o << YAML::BeginMap;
    o << YAML::Key << "model" << YAML::Value << l.Model.toStdString();
    if (!l.Parameters.empty())
        EmitBlockMap(o, "parameters", l.Parameters);
    if (!l.Tags.empty())
        EmitBlockMap(o, "tags", l.Tags);
    if (l.HasNameList) {
        o << YAML::Key << "panels" << YAML::Value << l.Panels.toStdString();
        EmitBlockMap(o, "buttons", l.Buttons);
        EmitRows(o, "names", l.Names);
    }
    if (!l.MasterCards.empty())
        EmitBlockMap(o, "master_cards", l.MasterCards);
    if (l.HasCards)
        EmitRows(o, "cards", l.Cards);
    o << YAML::EndMap;
    return QByteArray(o.c_str()) + '\n';
}

// JSON in the same order, one entry a line.
QString JsonString(const QString &s)
{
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
        items << QStringLiteral("    {") + values.join(QStringLiteral(", ")) + u'}';
    }
    return QStringLiteral("[\n") + items.join(QStringLiteral(",\n")) + QStringLiteral("\n  ]");
}

QByteArray JsonText(const TSiteLayout &l)
{
    QStringList sections;
    sections << QStringLiteral("  \"model\": ") + JsonString(l.Model);
    if (!l.Parameters.empty())
        sections << QStringLiteral("  \"parameters\": ") + JsonMap(l.Parameters, QStringLiteral("  "));
    if (!l.Tags.empty())
        sections << QStringLiteral("  \"tags\": ") + JsonMap(l.Tags, QStringLiteral("  "));
    if (l.HasNameList) {
        sections << QStringLiteral("  \"panels\": ") + JsonString(l.Panels);
        sections << QStringLiteral("  \"buttons\": ") + JsonMap(l.Buttons, QStringLiteral("  "));
        sections << QStringLiteral("  \"names\": ") + JsonRows(l.Names);
    }
    if (!l.MasterCards.empty())
        sections << QStringLiteral("  \"master_cards\": ") + JsonMap(l.MasterCards, QStringLiteral("  "));
    if (l.HasCards)
        sections << QStringLiteral("  \"cards\": ") + JsonRows(l.Cards);
    return (QStringLiteral("{\n") + sections.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n")).toUtf8();
}

// ---- comparing ----

QString Quoted(const QString &t)
{
    return u'"' + t + u'"';
}

QString ButtonText(int button, int position)
{
    if (position < 0)
        return QStringLiteral("none");
    return button >= 1 ? QStringLiteral("button %1").arg(button) : QStringLiteral("position %1").arg(position);
}

}  // namespace

int SiteParameterIndex(const QString &name)
{
    for (int i = 0; i < SiteParameterCount; ++i)
        if (name == QLatin1String(SiteParameters[size_t(i)].Name))
            return i;
    return -1;
}

QString SiteParameterText(int index, int value)
{
    const char *unit = SiteParameters[size_t(index)].Unit;
    return *unit ? QStringLiteral("%1 %2").arg(value).arg(QString::fromLatin1(unit)) : QString::number(value);
}

bool TSiteConfig::HasParameters() const
{
    return std::any_of(Parameters.begin(), Parameters.end(), [](const std::optional<int> &v) { return v.has_value(); });
}

QByteArray TSiteConfig::MapStr() const
{
    QByteArray map(34, char(0xFF));
    for (const TSiteNameRow &r : Names)
        if (r.Position >= 0 && r.UserCode >= 1 && r.UserCode <= 32)
            map[r.UserCode - 1] = char(quint8(0x30 + r.Position));
    if (CancelPosition >= 0)
        map[32] = char(quint8(0x30 + CancelPosition));
    if (ManagePosition >= 0)
        map[33] = char(quint8(0x30 + ManagePosition));
    return map;
}

QString TSiteConfig::EntryText(const TSiteNameRow &row)
{
    if (row.RoomNo.isEmpty() || row.Name.isEmpty())
        return {};
    return u'[' + row.RoomNo + u']' + row.Name;
}

ESiteFileError::ESiteFileError(const QString &fileName, const QStringList &faults)
    : EMessageError(faults.isEmpty() ? QStringLiteral("%1: not a site file").arg(fileName) : faults.join(u'\n')),
      FFaults(faults)
{
}

QString DecodeUtf8File(const QByteArray &bytes, const QString &fileName, const QString &what)
{
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(text);
    if (utf8.hasError() || text.contains('\0'))
        throw ESiteFileError(fileName, {QStringLiteral("%1: not UTF-8 text (%2)").arg(fileName, what)});
    return decoded;
}

TSiteConfig ParseSiteText(const QByteArray &bytes, const QString &fileName)
{
    const QByteArray text = DecodeUtf8File(bytes, fileName, QStringLiteral("a site file is UTF-8 YAML or JSON")).toUtf8();

    std::vector<TFault> faults;
    TSiteConfig site;
    TSiteLines lines;
    YAML::Node root;
    try {
        root = YAML::Load(text.toStdString());
    } catch (const YAML::Exception &e) {
        const int line = e.mark.is_null() ? 0 : e.mark.line + 1;
        throw ESiteFileError(fileName, FaultTexts(fileName, {{line, QString::fromStdString(e.msg)}}));
    }
    TSiteReader reader(faults);
    try {
        reader.Read(root, site, lines);
    } catch (const YAML::Exception &e) {
        faults.push_back({e.mark.is_null() ? 0 : e.mark.line + 1, QString::fromStdString(e.msg)});
    }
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
    if (!f.open(QIODevice::ReadOnly))
        throw ESiteFileError(fileName, {QStringLiteral("%1: %2").arg(fileName, f.errorString())});
    if (f.size() > MaxSiteFileSize)
        throw ESiteFileError(fileName, {QStringLiteral("%1: larger than a site file can be").arg(fileName)});
    return ParseSiteText(f.readAll(), fileName);
}

QStringList CheckSite(const TSiteConfig &site)
{
    return FaultTexts({}, Check(site, TSiteLines{}));
}

QStringList CheckCardRows(const std::vector<TSiteCard> &rows, const std::vector<int> &lines, const QString &fileName)
{
    TSiteConfig s;
    s.HasCards = true;
    s.Cards = rows;
    TSiteLines at;
    at.Cards = lines;
    return FaultTexts(fileName, Check(s, at));
}

QStringList CheckNameRows(const std::vector<TSiteNameRow> &rows, const std::vector<int> &lines, const QString &fileName)
{
    TSiteConfig s;
    s.HasNameList = true;
    s.Names = rows;
    TSiteLines at;
    at.Names = lines;
    return FaultTexts(fileName, Check(s, at));
}

QByteArray SiteText(const TSiteConfig &site, bool asJson, const QString &note)
{
    const TSiteLayout l = Layout(site);
    return asJson ? JsonText(l) : YamlText(l, note);
}

void SaveFileBytes(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EFileError(QStringLiteral("%1: %2").arg(fileName, f.errorString()));
}

void WriteSiteFile(const QString &fileName, const TSiteConfig &site, const QString &note)
{
    SaveFileBytes(fileName, SiteText(site, fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive), note));
}

TSiteConfig SiteFromDevice(const TDevice_KPL27 &d, const TCardList *cards, const QString &mCardAdd, const QString &mCardDel)
{
    TSiteConfig s;
    if (!d.Model().trimmed().isEmpty())
        s.Model = d.Model().trimmed();
    const int values[SiteParameterCount] = {d.MonTime(),  d.CamSwitchTime(), d.WaitTime(),    d.TalkTime(), d.UnLockTime(),
                                            d.MonSpeak(), d.MonUnLock(),     d.UnLockRelay(), d.RingNum()};
    for (int i = 0; i < SiteParameterCount; ++i)
        s.Parameters[size_t(i)] = values[i];
    s.ProjectName = d.ProjectName();
    s.BlockName = d.DeviceName();
    s.HasNameList = true;
    s.Panels = d.NameListModel();
    const TPanelSet panels = PanelSetOf(s.Panels);
    s.CancelPosition = d.CancelBtnPos();
    s.CancelButton = d.CancelBtnPos() < 0 ? -1 : BtnPosToIndex(panels, d.CancelBtnPos());
    s.ManagePosition = d.GMBtnPos();
    s.ManageButton = d.GMBtnPos() < 0 ? -1 : BtnPosToIndex(panels, d.GMBtnPos());
    for (int i = 0; i < d.NameList().Count(); ++i) {
        const TNameListMapItem &e = *d.NameList().Objects(i);
        TSiteNameRow r;
        r.UserCode = e.Address;
        r.RoomNo = e.RoomNo;
        r.Name = e.OwnerName;
        // A position without a button never reaches the station; button 0
        // stands for a position that no button number names.
        r.Button = e.BtnIndex >= 1 ? e.BtnIndex : -1;
        r.Position = e.BtnIndex >= 0 ? e.BtnPos : -1;
        s.Names.push_back(r);
    }
    std::stable_sort(s.Names.begin(), s.Names.end(), [](const TSiteNameRow &a, const TSiteNameRow &b) { return a.UserCode < b.UserCode; });
    if (cards) {
        s.HasCards = true;
        s.Cards = SiteCardsOf(*cards);
        if (!mCardAdd.isEmpty())
            s.MCard_Add = mCardAdd;
        if (!mCardDel.isEmpty())
            s.MCard_Del = mCardDel;
    }
    return s;
}

void SiteToDevice(const TSiteConfig &s, TDevice_KPL27 &d)
{
    if (s.Model != QLatin1String("KPL27"))
        d.SetModel(s.Model);
    // A parameter the site leaves out keeps the record's value.
    const auto value = [&](int i, int old) { return s.Parameters[size_t(i)].value_or(old); };
    d.SetMonTime(value(0, d.MonTime()));
    d.SetCamSwitchTime(value(1, d.CamSwitchTime()));
    d.SetWaitTime(value(2, d.WaitTime()));
    d.SetTalkTime(value(3, d.TalkTime()));
    d.SetUnLockTime(value(4, d.UnLockTime()));
    d.SetMonSpeak(value(5, d.MonSpeak()));
    d.SetMonUnLock(value(6, d.MonUnLock()));
    d.SetUnLockRelay(value(7, d.UnLockRelay()));
    d.SetRingNum(value(8, d.RingNum()));
    if (s.ProjectName)
        d.SetProjectName(*s.ProjectName);
    if (s.BlockName)
        d.SetDeviceName(*s.BlockName);
    if (!s.HasNameList)
        return;
    d.SetNameListModel(s.Panels);
    d.SetCancelBtnPos(s.CancelPosition);
    d.SetGMBtnPos(s.ManagePosition);
    TNameList list;
    for (const TSiteNameRow &r : s.Names) {
        auto item = std::make_unique<TNameListMapItem>();
        item->Address = r.UserCode;
        item->RoomNo = r.RoomNo;
        item->OwnerName = r.Name;
        item->BtnIndex = r.Button;
        item->BtnPos = r.Position;
        // A position that no button number names still goes to the station.
        if (item->BtnIndex < 0 && item->BtnPos >= 0)
            item->BtnIndex = 0;
        list.AddObject(r.Name, std::move(item));
    }
    d.SetNameList(list);
}

TCardList SiteCardList(const TSiteConfig &s)
{
    return CardListOf(s.Cards);
}

std::vector<TSiteCard> SiteCardsOf(const TCardList &list)
{
    std::vector<TSiteCard> cards;
    for (int i = 0; i < list.Count(); ++i) {
        const TCardItem *item = list.Objects(i);
        cards.push_back({item ? item->CardNo : list.Strings(i), item ? item->UserCode : QStringLiteral("00")});
    }
    return cards;
}

TCardList CardListOf(const std::vector<TSiteCard> &cards)
{
    TCardList list;
    for (const TSiteCard &c : cards) {
        auto item = std::make_unique<TCardItem>();
        item->CardNo = c.CardNo;
        item->UserCode = c.UserCode;
        list.AddObject(c.CardNo, std::move(item));
    }
    return list;
}

QString TSiteChange::Text() const
{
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
    for (const auto *part : {&Parameters, &Tags, &NameList, &ButtonMap, &MasterCards, &Cards})
        all.insert(all.end(), part->begin(), part->end());
    return all;
}

TSiteDiff CompareSite(const TSiteConfig &file, const TSiteConfig &station)
{
    TSiteDiff d;
    for (int i = 0; i < SiteParameterCount; ++i) {
        const auto &want = file.Parameters[size_t(i)];
        const auto &have = station.Parameters[size_t(i)];
        if (want && want != have)
            d.Parameters.push_back({QStringLiteral("parameter %1").arg(QString::fromLatin1(SiteParameters[size_t(i)].Name)),
                                    have ? SiteParameterText(i, *have) : QString(), SiteParameterText(i, *want)});
    }
    const auto tag = [&](const std::optional<QString> &want, const std::optional<QString> &have, const char *name) {
        if (want && *want != have.value_or(QString()))
            d.Tags.push_back({QStringLiteral("tag %1").arg(QString::fromLatin1(name)), Quoted(have.value_or(QString())), Quoted(*want)});
    };
    tag(file.ProjectName, station.ProjectName, "ProjectName");
    tag(file.BlockName, station.BlockName, "BlockName");

    if (file.HasNameList) {
        const auto rowOf = [](const TSiteConfig &s, int code) -> const TSiteNameRow * {
            for (const TSiteNameRow &r : s.Names)
                if (r.UserCode == code)
                    return &r;
            return nullptr;
        };
        const auto entryWords = [](const TSiteNameRow *r) {
            if (!r || TSiteConfig::EntryText(*r).isEmpty())
                return QString();
            return r->RoomNo + u' ' + r->Name;
        };
        for (int code = 1; code <= 32; ++code) {
            const TSiteNameRow *want = rowOf(file, code), *have = rowOf(station, code);
            const QString wantEntry = want ? TSiteConfig::EntryText(*want) : QString();
            const QString haveEntry = have ? TSiteConfig::EntryText(*have) : QString();
            if (wantEntry != haveEntry)
                d.NameList.push_back({QStringLiteral("name list row %1").arg(TwoDigits(code)), entryWords(have), entryWords(want)});
        }
        if (file.Panels != station.Panels)
            d.ButtonMap.push_back({QStringLiteral("panels"), station.Panels, file.Panels});
        const QByteArray wantMap = file.MapStr(), haveMap = station.MapStr();
        for (int code = 1; code <= 32; ++code) {
            if (wantMap[code - 1] == haveMap[code - 1])
                continue;
            const TSiteNameRow *want = rowOf(file, code), *have = rowOf(station, code);
            d.ButtonMap.push_back({QStringLiteral("button map row %1").arg(TwoDigits(code)),
                                   have ? ButtonText(have->Button, have->Position) : QStringLiteral("none"),
                                   want ? ButtonText(want->Button, want->Position) : QStringLiteral("none")});
        }
        if (wantMap[32] != haveMap[32])
            d.ButtonMap.push_back({QStringLiteral("cancel button"), ButtonText(station.CancelButton, station.CancelPosition),
                                   ButtonText(file.CancelButton, file.CancelPosition)});
        if (wantMap[33] != haveMap[33])
            d.ButtonMap.push_back({QStringLiteral("manage button"), ButtonText(station.ManageButton, station.ManagePosition),
                                   ButtonText(file.ManageButton, file.ManagePosition)});
    }

    const auto master = [&](const std::optional<QString> &want, const std::optional<QString> &have, const char *what) {
        if (want && *want != have.value_or(NoCard))
            d.MasterCards.push_back({QStringLiteral("master card %1").arg(QString::fromLatin1(what)), have.value_or(NoCard), *want});
    };
    master(file.MCard_Add, station.MCard_Add, "add");
    master(file.MCard_Del, station.MCard_Del, "delete");

    if (file.HasCards) {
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
