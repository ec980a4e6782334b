// SPDX-License-Identifier: GPL-3.0-or-later
// The registration table: every command class under its direction letter
// and code, in this order.

#include "DeviceCmdUnit.h"
#include "DeviceCmdUnit_Access.h"
#include "DeviceCmdUnit_NameList.h"
#include "DeviceCmdUnit_Param.h"
#include "DeviceCmdUnit_Trace.h"

namespace kpl27 {

namespace {
void RegisterDeviceCmdClasses(TDeviceCmdManager &m)
{
    const QString S = QStringLiteral("S"), R = QStringLiteral("R");
    m.AddCmdClass(S, 0x30, ClassRef<TDeviceCmd_30_S>());
    m.AddCmdClass(S, 0x31, ClassRef<TDeviceCmd_31_S>());
    m.AddCmdClass(R, 0x31, ClassRef<TDeviceCmd_31_R>());
    m.AddCmdClass(S, 0x32, ClassRef<TDeviceCmd_32_S>());
    m.AddCmdClass(S, 0x33, ClassRef<TDeviceCmd_33_S>());
    m.AddCmdClass(S, 0x34, ClassRef<TDeviceCmd_34_S>());
    m.AddCmdClass(R, 0x34, ClassRef<TDeviceCmd_34_R>());
    m.AddCmdClass(S, 0x35, ClassRef<TDeviceCmd_35_S>());
    m.AddCmdClass(S, 0x36, ClassRef<TDeviceCmd_36_S>());
    m.AddCmdClass(R, 0x36, ClassRef<TDeviceCmd_36_R>());
    m.AddCmdClass(S, 0x37, ClassRef<TDeviceCmd_37_S>());
    m.AddCmdClass(R, 0x37, ClassRef<TDeviceCmd_37_R>());
    m.AddCmdClass(S, 0x38, ClassRef<TDeviceCmd_38_S>());
    m.AddCmdClass(S, 0x90, ClassRef<TDeviceCmd_90_S>());
    m.AddCmdClass(R, 0x91, ClassRef<TDeviceCmd_91_R>());
    m.AddCmdClass(S, 0x92, ClassRef<TDeviceCmd_92_S>());
    m.AddCmdClass(S, 0x93, ClassRef<TDeviceCmd_93_S>());
    m.AddCmdClass(S, 0x94, ClassRef<TDeviceCmd_94_S>());
    m.AddCmdClass(S, 0x95, ClassRef<TDeviceCmd_95_S>());
    m.AddCmdClass(R, 0x95, ClassRef<TDeviceCmd_95_R>());
    m.AddCmdClass(S, 0x96, ClassRef<TDeviceCmd_96_S>());
    m.AddCmdClass(R, 0x96, ClassRef<TDeviceCmd_96_R>());
    m.AddCmdClass(S, 0x97, ClassRef<TDeviceCmd_97_S>());
    m.AddCmdClass(R, 0x97, ClassRef<TDeviceCmd_97_R>());
    m.AddCmdClass(S, 0xC0, ClassRef<TDeviceCmd_C0_S>());
    m.AddCmdClass(R, 0xC0, ClassRef<TDeviceCmd_C0_R>());
    m.AddCmdClass(S, 0xC1, ClassRef<TDeviceCmd_C1_S>());
    m.AddCmdClass(R, 0xC1, ClassRef<TDeviceCmd_C1_R>());
    m.AddCmdClass(S, 0xC2, ClassRef<TDeviceCmd_C2_S>());
    m.AddCmdClass(R, 0xC2, ClassRef<TDeviceCmd_C2_R>());
    m.AddCmdClass(S, 0xC3, ClassRef<TDeviceCmd_C3_S>());
    m.AddCmdClass(R, 0xC3, ClassRef<TDeviceCmd_C3_R>());
    m.AddCmdClass(S, 0xC4, ClassRef<TDeviceCmd_C4_S>());
    m.AddCmdClass(R, 0xC4, ClassRef<TDeviceCmd_C4_R>());
    m.AddCmdClass(S, 0xC5, ClassRef<TDeviceCmd_C5_S>());
    m.AddCmdClass(R, 0xC5, ClassRef<TDeviceCmd_C5_R>());
    m.AddCmdClass(S, 0xC6, ClassRef<TDeviceCmd_C6_S>());
    m.AddCmdClass(R, 0xC6, ClassRef<TDeviceCmd_C6_R>());
    m.AddCmdClass(S, 0xC7, ClassRef<TDeviceCmd_C7_S>());
    m.AddCmdClass(R, 0xC7, ClassRef<TDeviceCmd_C7_R>());
    m.AddCmdClass(S, 0xC8, ClassRef<TDeviceCmd_C8_S>());
    m.AddCmdClass(R, 0xC8, ClassRef<TDeviceCmd_C8_R>());
    m.AddCmdClass(S, 0xC9, ClassRef<TDeviceCmd_C9_S>());
    m.AddCmdClass(R, 0xC9, ClassRef<TDeviceCmd_C9_R>());
}
}  // namespace

const TDeviceCmdManager &DeviceCmdManager()
{
    static const TDeviceCmdManager manager = [] {
        TDeviceCmdManager m;
        RegisterDeviceCmdClasses(m);
        return m;
    }();
    return manager;
}

}  // namespace kpl27
