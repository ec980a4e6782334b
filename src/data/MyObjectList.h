// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMyObjectList: a list of strings with one owned object per entry. The list
// releases its objects from the last entry to the first when it is cleared
// or destroyed. Used for the name list of the device record, the card list
// and the language items.

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace kpl27 {

template <class T>
class TMyObjectList {
public:
    TMyObjectList() = default;
    TMyObjectList(TMyObjectList &&other) noexcept : FItems(std::move(other.FItems)) { other.FItems.clear(); }
    TMyObjectList &operator=(TMyObjectList &&other) noexcept
    {
        if (this != &other) {
            Clear();
            FItems = std::move(other.FItems);
            other.FItems.clear();
        }
        return *this;
    }
    TMyObjectList(const TMyObjectList &) = delete;
    TMyObjectList &operator=(const TMyObjectList &) = delete;
    ~TMyObjectList() { Clear(); }

    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    const QString &Strings(int i) const { return FItems.at(size_t(i)).Key; }
    T *Objects(int i) const { return FItems.at(size_t(i)).Object.get(); }

    // Appends an entry and takes the object; returns the new entry's index.
    int AddObject(const QString &key, std::unique_ptr<T> object)
    {
        FItems.push_back(TEntry{key, std::move(object)});
        return Count() - 1;
    }
    // Index of the first entry whose text equals key, ignoring letter case; -1 when none.
    int IndexOf(const QString &key) const
    {
        for (int i = 0; i < Count(); ++i)
            if (FItems[size_t(i)].Key.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // Removes entry i and releases its object.
    void Delete(int i) { FItems.erase(FItems.begin() + i); }
    // Removes entry i and hands its object to the caller.
    std::unique_ptr<T> Extract(int i)
    {
        std::unique_ptr<T> object = std::move(FItems.at(size_t(i)).Object);
        FItems.erase(FItems.begin() + i);
        return object;
    }
    void Clear()
    {
        while (!FItems.empty())
            FItems.pop_back();
    }

private:
    struct TEntry {
        QString Key;
        std::unique_ptr<T> Object;
    };
    std::vector<TEntry> FItems;
};

}  // namespace kpl27
