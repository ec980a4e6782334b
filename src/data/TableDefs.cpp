// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableDefs.h"

#include "MyADODataSetUnit.h"

#include <initializer_list>

namespace kpl27 {

namespace {

// Short aliases keep each column row on one line. AStr is the 8-bit String type, used only for
// DevInfo's two voltage columns; every other text column is WideString.
constexpr auto WStr = TFieldType::WideString;
constexpr auto AStr = TFieldType::String;
constexpr auto Int = TFieldType::Integer;
constexpr auto Float = TFieldType::Float;
constexpr auto Time = TFieldType::Time;
constexpr auto Bool = TFieldType::Boolean;
constexpr auto Blob = TFieldType::Blob;

// One column, given as AddFieldDef takes it: name, type, size, display label, required flag. Every
// row here gives size 0 for Integer, Float, Time, Boolean and Blob columns, so only text columns
// carry a size. An empty label is passed on as empty text.
struct TCol {
    const char *Name;
    TFieldType Type;
    int Size;
    const char *Label;
    bool Required;
};

// clear defaults to true, so a plain call starts from no field defs. With false, cols are appended
// after what ds already declares. Names and labels go through fromLatin1, so they must stay
// Latin-1 text.
void define(TMyADODataset &ds, std::initializer_list<TCol> cols, bool clear = true)
{
    if (clear)
        ds.ClearFieldDefs();
    for (const TCol &c : cols)
        ds.AddFieldDef(QString::fromLatin1(c.Name), c.Type, c.Size, QString::fromLatin1(c.Label), c.Required);
}

// The four columns that open most per-flat tables: user code, room, name, DIP setting.
void defineFlat(TMyADODataset &ds, std::initializer_list<TCol> more)
{
    // This call clears, so any columns declared on ds earlier are dropped before the four shared
    // ones.
    define(ds, {
                   {"Address", WStr, 2, "User Code", false},
                   {"RoomNo", WStr, 10, "Room No.", false},
                   {"Name", WStr, 20, "", false},
                   {"FDDip", WStr, 10, "Dip", false},
               });
    // clear=false appends the table's own columns after the shared four; with the default true the
    // four would be dropped again. For example, NameList ends up with Address, RoomNo, Name,
    // FDDip, BtnPos, BtnIndex.
    define(ds, more, false);
}

}  // namespace

void DefineQuery_NameList(TMyADODataset &ds)
{
    defineFlat(ds, {
                   {"BtnPos", WStr, 10, "", false},
                   {"BtnIndex", Int, 0, "Button Position", false},
               });
}

void DefineQuery_Access(TMyADODataset &ds)
{
    // Only CardNo is marked required here; UserCode is not.
    define(ds, {
                   {"UserCode", WStr, 10, "User Code", false},
                   {"CardNo", WStr, 20, "Card No.", true},
               });
}

void DefineQuery_Debug(TMyADODataset &ds)
{
    defineFlat(ds, {
                   {"WorkVoltage", Float, 0, "Working Voltage", false},
                   {"StandbyVoltage", Float, 0, "Standby Voltage", false},
                   {"Online", Int, 0, "", false},
               });
}

void DefineQuery_Trace(TMyADODataset &ds)
{
    // No shared flat columns here. TransData, at 400, is the widest text column of any table.
    define(ds, {
                   {"No", Int, 0, "No.", false},
                   {"TraceTime", Time, 0, "Time", false},
                   {"TransSucc", WStr, 20, "Transfer Statu", false},
                   {"SrcAddr", WStr, 4, "Source Address", false},
                   {"DestAddr", WStr, 4, "Destination Address", false},
                   {"TransCode", WStr, 4, "Command Code", false},
                   {"TransData", WStr, 400, "Command Data", false},
               });
}

void DefineRepData_DevInfo(TMyADODataset &ds)
{
    define(ds, {
                   {"Model", WStr, 40, "", false},
                   {"HDVersion", WStr, 40, "", false},
                   {"SoftVersion", WStr, 40, "", false},
                   {"SerialNo", WStr, 50, "Serial No.", false},
                   {"MonTime", Int, 0, "", false},
                   {"CamerSwitchTime", Int, 0, "", false},
                   {"WaitTime", Int, 0, "", false},
                   {"UnlockTime", Int, 0, "", false},
                   {"MonSpeak", WStr, 50, "", false},
                   {"MonUnlock", WStr, 50, "", false},
                   {"ProjectName", WStr, 50, "", false},
                   {"DeviceName", WStr, 20, "", false},
                   {"TalkTime", Int, 0, "", false},
                   {"WorkVoltage", AStr, 20, "", false},
                   {"StandbyVoltage", AStr, 20, "", false},
                   {"UnlockRelay", WStr, 50, "", false},
                   {"RingNum", WStr, 50, "", false},
               });
}

void DefineRepData_NameList(TMyADODataset &ds)
{
    // The four flat columns are spelled out here rather than taken from defineFlat, and Address
    // has an empty label instead of "User Code". Switching to defineFlat would change that label.
    define(ds, {
                   {"Address", WStr, 2, "", false},
                   {"RoomNo", WStr, 10, "Room No.", false},
                   {"Name", WStr, 20, "", false},
                   {"FDDip", WStr, 10, "Dip", false},
                   {"BtnPos", WStr, 10, "", false},
                   {"BtnIndex", Int, 0, "Button position", false},
                   {"DIPMap", Blob, 0, "", false},
                   {"BtnMap", Blob, 0, "", false},
                   {"BtnCall", WStr, 20, "", false},
               });
}

void DefineRepData_Online(TMyADODataset &ds)
{
    // Online is WideString of 20 here, whereas DefineQuery_Debug declares it Integer.
    defineFlat(ds, {
                   {"Online", WStr, 20, "", false},
                   {"DIPMap", Blob, 0, "", false},
                   {"OnlineMap", Blob, 0, "", false},
               });
}

void DefineRepData_Diagnose(TMyADODataset &ds)
{
    defineFlat(ds, {
                   {"Online", WStr, 20, "", false},
                   {"WorkVoltage", Float, 0, "Work Voltage", false},
                   {"StandbyVoltage", Float, 0, "Standby Voltage", false},
                   {"OnlineMap", Blob, 0, "", false},
                   {"DIPMap", Blob, 0, "", false},
               });
}

void DefineCardView_Access(TMyADODataset &ds)
{
    // The same two columns as DefineQuery_Access, plus a Boolean Selected column.
    define(ds, {
                   {"UserCode", WStr, 10, "User Code", false},
                   {"CardNo", WStr, 20, "Card No.", true},
                   {"Selected", Bool, 0, "", false},
               });
}

}  // namespace kpl27
