// SPDX-License-Identifier: GPL-3.0-or-later
// Name-list text files as the import reads them: any bytes, in the
// configured 8-bit code page or Unicode after a byte-order mark.

#include "data/Conversions.h"
#include "data/NameListText.h"

#include <cstddef>
#include <cstdint>

using namespace kpl27;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool codePage = SetAnsiCodePage("GBK");  // a multi-byte code page
    (void)codePage;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<TNameListLine> lines = ParseNameListText(bytes);
    if (lines.size() > 32)
        __builtin_trap();
    for (const TNameListLine &l : lines)
        if (l.RoomNo.size() + l.Name.size() > 21)
            __builtin_trap();
    return 0;
}
