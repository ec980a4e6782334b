// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Interface language: the optional Interface.lng (in the program's folder,
// else in the user's settings folder),
// which can replace six texts of the message table, and the list of
// translatable properties (TResManager) from which the hidden "Write Res"
// command collects the texts of the windows.
//
//   <Root>
//     <Item ResID="Error"><Name><EN>Fehler</EN></Name></Item>   (any tag name)
//   </Root>

#include "MessageError.h"

#include "MyObjectList.h"

#include <QString>
#include <QStringList>

#include <memory>

class QObject;

namespace kpl27 {

// name=value pairs; names compare without letter case.
class TMyNames {
public:
    int Count() const { return int(FNames.size()); }
    const QString &Names(int i) const { return FNames.at(i); }
    const QString &ValueFromIndex(int i) const { return FValues.at(i); }
    int IndexOfName(const QString &name) const;
    // The value of name; empty when there is none.
    QString Values(const QString &name) const;
    // Sets name to value, replacing an earlier value of the same name.
    void SetValue(const QString &name, const QString &value);
    void Clear();
    // Copies source; a missing source is ignored.
    void Assign(const TMyNames *source);

private:
    QStringList FNames;
    QStringList FValues;
};

class TLanguageItem {
public:
    const QString &ResID() const { return FResID; }
    void SetResID(const QString &v) { FResID = v; }
    TMyNames &NameList() { return *FNames; }
    const TMyNames &NameList() const { return *FNames; }
    TMyNames &DescriptionsList() { return *FDescriptions; }

private:
    QString FResID;
    std::unique_ptr<TMyNames> FNames = std::make_unique<TMyNames>();
    std::unique_ptr<TMyNames> FDescriptions = std::make_unique<TMyNames>();
};

// GetLanguageText found no item with the ResID. The message is
// "Can't find language ID:" followed by the ResID.
class ELanguageIdNotFound : public EMessageError {
public:
    using EMessageError::EMessageError;
};

// The language element that look-ups read: "EN".
const QString &LanguageKey();
// The items of Interface.lng, keyed by ResID.
TMyObjectList<TLanguageItem> &LanguageItems();

// Where Interface.lng is read from: the program's folder when it is there,
// else the user's settings folder (SettingsFileName).
QString LanguageFileName();

// Reads LanguageFileName() (or fileName) into LanguageItems. Returns false,
// changing nothing, when the file is missing, cannot be read, is not
// well-formed or has no Root; for a file that exists, problem (when given)
// then names the file and the reason. Items without a ResID attribute or a
// Name child are skipped.
bool LoadLanguageFile();
bool LoadLanguageFile(const QString &fileName, QString *problem = nullptr);

// The text of the item ResID under LanguageKey; empty when the item has no
// such language. Throws ELanguageIdNotFound when no item has that ResID.
QString GetLanguageText(const QString &ResID);

// Applies the language file at start-up: when LoadLanguageFile succeeds,
// replaces the six translatable messages ("Error", "Confirm", "Warnning",
// "NotReading", "DownloadFail", "InvalidFile"). A ResID the file lacks keeps
// its English text; an item without an EN translation keeps it too. Returns
// one "Can't find language ID:" + ResID text per missing ResID, or the one
// reason why an existing file could not be used, for the caller to show once.
QStringList ApplyLanguageFile();
QStringList ApplyLanguageFile(const QString &fileName);

// The properties of one class whose texts are translatable.
class TResItem {
public:
    QStringList &PropNames() { return FPropNames; }
    const QStringList &PropNames() const { return FPropNames; }
    const QString &CompClassName() const { return FCompClassName; }
    void SetCompClassName(const QString &v) { FCompClassName = v; }

private:
    QStringList FPropNames;
    QString FCompClassName;
};

class TResManager {
public:
    // "Class.Property" (split at the first full stop; "TAdvSmoothLabel.Caption.Text"
    // gives the property "Caption.Text"); a text without a full stop is ignored.
    void AddResStr(const QString &Str);
    // By exact class name, letter case ignored; ancestors do not match.
    TResItem *GetResItem(const QString &CompClassName) const;
    int Count() const { return FItemList.Count(); }
    TResItem *Items(int i) const { return FItemList.Objects(i); }

    // The texts of obj's translatable properties: for obj's class (its
    // QMetaObject class name), each listed property that the class has under
    // exactly that name, read as text. A widget layer uses it to collect the
    // texts of a window (and QObject::setProperty with the same names to
    // apply translated ones).
    QStringList ReadResTexts(const QObject *obj) const;

private:
    TMyObjectList<TResItem> FItemList;
};

// The process-wide manager, filled at first use with the eleven translatable
// properties of the program's windows.
TResManager &ResManager();

// Adds text to list unless the list already holds it
// (letter case ignored): the collection list of "Write Res".
void AddResText(QStringList &list, const QString &text);

}  // namespace kpl27
