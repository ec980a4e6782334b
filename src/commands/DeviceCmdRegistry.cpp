// SPDX-License-Identifier: GPL-3.0-or-later
// The command table, and the registry filled from it: every command class
// under its direction letter and code, row by row, the sent class before
// the reply class.

#include "DeviceCmdTable.h"

#include "DeviceCmdUnit.h"
#include "DeviceCmdUnit_Access.h"
#include "DeviceCmdUnit_NameList.h"
#include "DeviceCmdUnit_Param.h"
#include "DeviceCmdUnit_Trace.h"

#include <vector>

namespace kpl27 {

namespace {

// A null class reference: in a row it means no registry entry is made for that direction, so no
// object of that code and direction can be created from the registry.
constexpr TDeviceCmdClass None = nullptr;

// The table is built once, on the first call, and lives for the rest of the program, so the span
// and row pointers handed out below stay valid. Rows are kept in ascending code order; lookups
// scan from the top and take the first row of a code, so a second row with the same code would
// never be found.
const std::vector<TDeviceCmdRow> &Rows()
{
    // Rows whose reply class is None, such as 0x30, still carry a reply name, which CommandName
    // uses for frames coming from the station.
    static const std::vector<TDeviceCmdRow> rows = {
        {0x30, ClassRef<TDeviceCmd_30_S>(), None, "set parameters", "set parameters reply"},
        {0x31, ClassRef<TDeviceCmd_31_S>(), ClassRef<TDeviceCmd_31_R>(), "read parameters", "parameters"},
        {0x32, ClassRef<TDeviceCmd_32_S>(), None, "set serial number", "set serial number reply"},
        {0x33, ClassRef<TDeviceCmd_33_S>(), None, "write name list", "write name list reply"},
        {0x34, ClassRef<TDeviceCmd_34_S>(), ClassRef<TDeviceCmd_34_R>(), "read name-list index", "name-list index"},
        {0x35, ClassRef<TDeviceCmd_35_S>(), None, "open name-list download", "open name-list download reply"},
        {0x36, ClassRef<TDeviceCmd_36_S>(), ClassRef<TDeviceCmd_36_R>(), "read name list", "name list"},
        {0x37, ClassRef<TDeviceCmd_37_S>(), ClassRef<TDeviceCmd_37_R>(), "read model", "model"},
        {0x38, ClassRef<TDeviceCmd_38_S>(), None, "update now", "update now reply"},
        {0x90, ClassRef<TDeviceCmd_90_S>(), None, "start trace", "start trace reply"},
        {0x91, None, ClassRef<TDeviceCmd_91_R>(), "trace record", "trace record"},
        {0x92, ClassRef<TDeviceCmd_92_S>(), None, "stop trace", "stop trace reply"},
        {0x93, ClassRef<TDeviceCmd_93_S>(), None, "command 0x93", "command 0x93 reply"},
        {0x94, ClassRef<TDeviceCmd_94_S>(), None, "command 0x94", "command 0x94 reply"},
        {0x95, ClassRef<TDeviceCmd_95_S>(), ClassRef<TDeviceCmd_95_R>(), "online check", "online state"},
        {0x96, ClassRef<TDeviceCmd_96_S>(), ClassRef<TDeviceCmd_96_R>(), "read online states", "online states"},
        {0x97, ClassRef<TDeviceCmd_97_S>(), ClassRef<TDeviceCmd_97_R>(), "diagnose", "monitor voltages"},
        // The acknowledgements carry no payload of their own and have no class.
        {0xB0, None, None, "acknowledgement from the station", "acknowledgement from the station"},
        {0xB1, None, None, "acknowledgement to the station", "acknowledgement to the station"},
        {0xC0, ClassRef<TDeviceCmd_C0_S>(), ClassRef<TDeviceCmd_C0_R>(), "read access status", "access status"},
        {0xC1, ClassRef<TDeviceCmd_C1_S>(), ClassRef<TDeviceCmd_C1_R>(), "read cards", "cards"},
        {0xC2, ClassRef<TDeviceCmd_C2_S>(), ClassRef<TDeviceCmd_C2_R>(), "clear cards", "clear cards outcome"},
        {0xC3, ClassRef<TDeviceCmd_C3_S>(), ClassRef<TDeviceCmd_C3_R>(), "delete cards", "delete cards outcome"},
        {0xC4, ClassRef<TDeviceCmd_C4_S>(), ClassRef<TDeviceCmd_C4_R>(), "write cards", "write cards outcome"},
        {0xC5, ClassRef<TDeviceCmd_C5_S>(), ClassRef<TDeviceCmd_C5_R>(), "set master card for adding", "set master card for adding outcome"},
        {0xC6, ClassRef<TDeviceCmd_C6_S>(), ClassRef<TDeviceCmd_C6_R>(), "set master card for deleting", "set master card for deleting outcome"},
        {0xC7, ClassRef<TDeviceCmd_C7_S>(), ClassRef<TDeviceCmd_C7_R>(), "add cards", "add cards outcome"},
        {0xC8, ClassRef<TDeviceCmd_C8_S>(), ClassRef<TDeviceCmd_C8_R>(), "read last card", "last card"},
        {0xC9, ClassRef<TDeviceCmd_C9_S>(), ClassRef<TDeviceCmd_C9_R>(), "reset last card", "reset last card outcome"},
    };
    return rows;
}

}  // namespace

// Views the static vector directly, without copying it.
std::span<const TDeviceCmdRow> DeviceCmdTable()
{
    return Rows();
}

// Linear scan over the rows; returns a pointer into the static table, or nullptr for a code with
// no row, such as 0x3F.
const TDeviceCmdRow *FindDeviceCmd(quint8 code)
{
    for (const TDeviceCmdRow &row : Rows())
        if (row.Code == code)
            return &row;
    return nullptr;
}

// toStation picks the sent name, otherwise the reply name. A code with no row falls back to two
// zero-padded lower-case hex digits, so 0x05 gives "command 0x05".
QString CommandName(quint8 code, bool toStation)
{
    if (const TDeviceCmdRow *row = FindDeviceCmd(code))
        return QString::fromLatin1(toStation ? row->SentName : row->ReplyName);
    return QStringLiteral("command 0x%1").arg(code, 2, 16, QLatin1Char('0'));
}

// Filled once, on first use, by the lambda below, and every caller gets the same instance. Each
// row adds an 'S' entry for its sent class and then an 'R' entry for its reply class, skipping
// whichever is None: 0x31 yields S31 and R31, 0x91 only R91, and 0xB0 nothing.
const TDeviceCmdManager &DeviceCmdManager()
{
    static const TDeviceCmdManager manager = [] {
        TDeviceCmdManager m;
        for (const TDeviceCmdRow &row : Rows()) {
            if (row.SentClass)
                m.AddCmdClass(QStringLiteral("S"), row.Code, row.SentClass);
            if (row.ReplyClass)
                m.AddCmdClass(QStringLiteral("R"), row.Code, row.ReplyClass);
        }
        return m;
    }();
    return manager;
}

}  // namespace kpl27
