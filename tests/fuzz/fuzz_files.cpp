// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and hostile files: the device file, card list file, Config.xml and
// Interface.lng readers each read the input as their file. A reader may
// refuse a file; it must never crash, hang or read out of bounds.

#include "data/AppConfig.h"
#include "data/DeviceDataUnit.h"
#include "data/LangProcUnit.h"

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

using namespace kpl27;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/dev/shm/kpl27-fuzz-%1.xml").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        TDevice_KPL27 device;
        device.LoadFromFile(path);
        (void)device.GetNameListMapStr();
    } catch (const std::exception &) {
    }
    try {
        QString add = QStringLiteral("00000000"), del = add;
        TCardList cards = TDevice_KPL27::LoadCardList(path, add, del);
        (void)cards.Count();
    } catch (const std::exception &) {
    }
    try {
        TAppConfig config;
        (void)LoadConfigFile(path, config);
    } catch (const std::exception &) {
    }
    try {
        (void)LoadLanguageFile(path);
        LanguageItems().Clear();
    } catch (const std::exception &) {
    }
    return 0;
}
