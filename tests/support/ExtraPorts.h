// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port list holds the given ports alone for a test's life (through
// KPL27_EXTRA_PORTS and KPL27_ONLY_EXTRA_PORTS): no real port of the machine
// is touched.

#include "bus/SerialPortList.h"

#include <QDir>
#include <QStringList>

namespace kpl27::testing {

struct TExtraPorts {
    explicit TExtraPorts(const QStringList &paths)
    {
        qputenv(ExtraPortsVariable, paths.join(QDir::listSeparator()).toLocal8Bit());
        qputenv(OnlyExtraPortsVariable, "1");
    }
    ~TExtraPorts()
    {
        qunsetenv(ExtraPortsVariable);
        qunsetenv(OnlyExtraPortsVariable);
    }
    TExtraPorts(const TExtraPorts &) = delete;
    TExtraPorts &operator=(const TExtraPorts &) = delete;
};

}  // namespace kpl27::testing
