// SPDX-License-Identifier: GPL-3.0-or-later
#include "LangProcUnit.h"

#include "ShareDataUnit.h"
#include "XmlUtil.h"

#include <QFileInfo>
#include <QMetaProperty>
#include <QObject>

#include <vector>

namespace kpl27 {

// A linear search with no case sensitivity; when names repeat, the first match wins.
int TMyNames::IndexOfName(const QString &name) const
{
    for (int i = 0; i < FNames.size(); ++i)
        if (FNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TMyNames::Values(const QString &name) const
{
    const int i = IndexOfName(name);
    // An unknown name gives an empty string, the same as an empty value; IndexOfName is needed to
    // tell the two apart.
    return i < 0 ? QString() : FValues[i];
}

void TMyNames::SetValue(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    if (i < 0) {
        FNames << name;
        FValues << value;
    } else {
        // Replacing a value in place keeps the name's position in the list.
        FValues[i] = value;
    }
}

void TMyNames::Clear()
{
    FNames.clear();
    FValues.clear();
}

void TMyNames::Assign(const TMyNames *source)
{
    // A null source, or the object itself, leaves the object unchanged.
    if (!source || source == this)
        return;
    FNames = source->FNames;
    FValues = source->FValues;
}

const QString &LanguageKey()
{
    static const QString key = QStringLiteral("EN");
    return key;
}

TMyObjectList<TLanguageItem> &LanguageItems()
{
    // A function-local static, created on first use and shared by every loader and lookup in the
    // program.
    static TMyObjectList<TLanguageItem> items;
    return items;
}

QString LanguageFileName()
{
    return SettingsFileName(QStringLiteral("Interface.lng"));
}

bool LoadLanguageFile()
{
    return LoadLanguageFile(LanguageFileName());
}

bool LoadLanguageFile(const QString &fileName, QString *problem)
{
    // A missing file, or a path that is not a plain file, gives false and leaves problem
    // untouched; ApplyLanguageFile relies on that to stay silent.
    if (!QFileInfo(fileName).isFile())
        return false;
    const auto refuse = [&](const QString &why) {
        if (problem)
            *problem = QStringLiteral("%1 cannot be used, the English texts stay: %2").arg(fileName, why);
        return false;
    };
    std::unique_ptr<TXmlElement> root;
    try {
        // A parse failure is turned into a problem message instead of propagating, so the English
        // texts stay in use.
        root = ReadXmlFile(fileName);
    } catch (const EFileError &e) {
        return refuse(e.Message());
    }
    if (root->Name != QLatin1String("Root"))
        return refuse(QStringLiteral("its document element is %1, not Root.").arg(root->Name.left(40)));

    std::vector<std::unique_ptr<TLanguageItem>> items;
    // Children without a ResID attribute or a Name child are skipped. Each child element of Name
    // is one translation: its element name is the language, its text the translated string.
    for (const auto &child : root->Children) {
        const TXmlElement *names = child->Child(QStringLiteral("Name"));
        if (!child->HasAttribute(QStringLiteral("ResID")) || !names)
            continue;
        auto item = std::make_unique<TLanguageItem>();
        item->SetResID(child->Attribute(QStringLiteral("ResID")));
        for (const auto &tr : names->Children)
            item->NameList().SetValue(tr->Name, tr->Text);
        items.push_back(std::move(item));
    }
    // Items are added only after the whole document has been read. They are added after any items
    // already loaded, under their ResID.
    for (auto &item : items) {
        const QString key = item->ResID();
        LanguageItems().AddObject(key, std::move(item));
    }
    return true;
}

namespace {

const TLanguageItem *findItem(const QString &ResID)
{
    const int i = LanguageItems().IndexOf(ResID);
    return i < 0 ? nullptr : LanguageItems().Objects(i);
}

QString notFoundText(const QString &ResID)
{
    return QStringLiteral("Can't find language ID:") + ResID;
}

}  // namespace

QString GetLanguageText(const QString &ResID)
{
    const TLanguageItem *item = findItem(ResID);
    // An unknown ID throws ELanguageIdNotFound; a known ID that has no "EN" entry gives an empty
    // string instead.
    if (!item)
        throw ELanguageIdNotFound(notFoundText(ResID));
    return item->NameList().Values(LanguageKey());
}

QStringList ApplyLanguageFile()
{
    return ApplyLanguageFile(LanguageFileName());
}

QStringList ApplyLanguageFile(const QString &fileName)
{
    QStringList problems;
    QString unusable;
    // A missing file gives no problem line, so an empty result means either "nothing to apply" or
    // "all applied".
    if (!LoadLanguageFile(fileName, &unusable)) {
        if (!unusable.isEmpty())
            problems << unusable;
        return problems;
    }
    static const struct {
        const char *ResID;
        TMsg Entry;
    } replaceable[] = {
        {"Error", TMsg::Error},
        {"Confirm", TMsg::Confirm},
        {"Warnning", TMsg::Warnning},
        {"NotReading", TMsg::NotReading},
        {"DownloadFail", TMsg::DownloadFail},
        {"InvalidFile", TMsg::InvalidFile},
    };
    for (const auto &r : replaceable) {
        const QString resID = QString::fromLatin1(r.ResID);
        const TLanguageItem *item = findItem(resID);
        // An ID missing from the file is reported, and the remaining IDs are still applied.
        if (!item) {
            problems << notFoundText(resID);
            continue;
        }
        // An item without the language keeps the English text.
        if (item->NameList().IndexOfName(LanguageKey()) >= 0)
            SetMsg(r.Entry, item->NameList().Values(LanguageKey()));
    }
    return problems;
}

void TResManager::AddResStr(const QString &Str)
{
    // The text is split at the first dot: "TAdvSmoothLabel.Caption.Text" gives the class
    // "TAdvSmoothLabel" and the property "Caption.Text". A string without a dot is ignored.
    const qsizetype dot = Str.indexOf(u'.');
    if (dot < 0)
        return;
    const QString className = Str.left(dot);
    const QString propName = Str.mid(dot + 1);
    TResItem *item = GetResItem(className);
    if (!item) {
        auto created = std::make_unique<TResItem>();
        created->SetCompClassName(className);
        item = created.get();
        FItemList.AddObject(className, std::move(created));
    }
    // The property name is appended even when it is already listed, so a repeated string is read
    // twice.
    item->PropNames() << propName;
}

TResItem *TResManager::GetResItem(const QString &CompClassName) const
{
    const int i = FItemList.IndexOf(CompClassName);
    return i < 0 ? nullptr : FItemList.Objects(i);
}

QStringList TResManager::ReadResTexts(const QObject *obj) const
{
    QStringList texts;
    if (!obj)
        return texts;
    const QMetaObject *mo = obj->metaObject();
    // The lookup uses the object's exact meta-object class name, so a subclass finds none of its
    // base class's entries.
    const TResItem *item = GetResItem(QString::fromLatin1(mo->className()));
    if (!item)
        return texts;
    for (const QString &prop : item->PropNames()) {
        const int index = mo->indexOfProperty(prop.toLatin1().constData());
        if (index < 0)
            continue;
        const QMetaProperty p = mo->property(index);
        if (p.isReadable())
            texts << p.read(obj).toString();
    }
    return texts;
}

TResManager &ResManager()
{
    // Built once, on the first call, from the fixed class and property list below.
    static TResManager manager = [] {
        TResManager m;
        for (const char *s : {"TForm.Caption", "TcxTabSheet.Caption", "TdxBar.Caption",
                              "TdxBarSubItem.Caption", "TdxBarButton.Caption", "TdxBarButton.Hint",
                              "TdxBarLargeButton.Caption", "TAdvOfficePage.Caption",
                              "TcxLabel.Caption", "TAdvGlowButton.Caption",
                              "TAdvSmoothLabel.Caption.Text"})
            m.AddResStr(QString::fromLatin1(s));
        return m;
    }();
    return manager;
}

void AddResText(QStringList &list, const QString &text)
{
    // The text is added unless the list already holds it, compared without case.
    if (!list.contains(text, Qt::CaseInsensitive))
        list << text;
}

}  // namespace kpl27
