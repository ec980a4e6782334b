// SPDX-License-Identifier: GPL-3.0-or-later
// Card lists and name lists from spreadsheets: any bytes, read as a card
// list and as a name list. A file may be refused; the readers must never
// crash, hang or hold memory without bound.
//
// The oracle: a list the reader takes is written as CSV again, and the
// written file reads back to the same rows.

#include "data/Conversions.h"
#include "data/CsvFile.h"

#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace kpl27;

namespace {

[[noreturn]] void Differs(const char *what, const QByteArray &input, const QString &written, const QString &why = {})
{
    QFile f(written);
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    std::fprintf(stderr, "A %s read back differs: %s\n--- input:\n%s\n--- written:\n%s\n", what, why.toUtf8().constData(),
                 input.constData(), text.constData());
    __builtin_trap();
}

// Reads path as a list; when it is taken, writes it to written and reads
// that back, which must give the same rows.
template <typename TRow, typename TRead, typename TWrite, typename TSame>
void RoundTrip(const char *what, const QByteArray &input, const QString &path, const QString &written, TRead read, TWrite write,
               TSame same)
{
    std::vector<TRow> rows;
    try {
        rows = read(path);
    } catch (const std::exception &) {
        return;
    }
    write(written, rows);
    std::vector<TRow> back;
    try {
        back = read(written);
    } catch (const EMessageError &e) {
        Differs(what, input, written, e.Message());
    }
    if (back.size() != rows.size())
        Differs(what, input, written, QStringLiteral("%1 rows, %2 read back").arg(rows.size()).arg(back.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        if (!same(rows[i], back[i]))
            Differs(what, input, written, QStringLiteral("row %1").arg(i + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool codePage = SetAnsiCodePage("windows-1251");
    (void)codePage;
    static const QString path = QStringLiteral("/dev/shm/kpl27-fuzz-%1.csv").arg(getpid());
    static const QString written = QStringLiteral("/dev/shm/kpl27-fuzz-%1-written.csv").arg(getpid());
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(input);
    }
    RoundTrip<TSiteCard>("card list", input, path, written, ReadCardsCsv, WriteCardsCsv, [](const TSiteCard &a, const TSiteCard &b) {
        return a.CardNo == b.CardNo && a.UserCode == b.UserCode;
    });
    RoundTrip<TSiteNameRow>("name list", input, path, written,
                            [](const QString &name) { return ReadNameListCsv(name); }, WriteNameListCsv,
                            [](const TSiteNameRow &a, const TSiteNameRow &b) {
                                return a.UserCode == b.UserCode && a.RoomNo == b.RoomNo && a.Name == b.Name;
                            });
    return 0;
}
