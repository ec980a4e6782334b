// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortList.h"

#include <QDir>

namespace kpl27 {

QStringList ExtraPortNames()
{
    QStringList names;
    const QString value = qEnvironmentVariable(ExtraPortsVariable);
    // Each piece is trimmed, and blank or repeated names are dropped in first-seen order: on Linux
    // "/dev/a: :/dev/a" gives only "/dev/a".
    for (const QString &name : value.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty() && !names.contains(name.trimmed()))
            names << name.trimmed();
    return names;
}

// Only the exact text "1" counts; "true" or " 1" leave the machine's own ports listed.
bool OnlyExtraPorts() { return qEnvironmentVariable(OnlyExtraPortsVariable) == QLatin1String("1"); }

}  // namespace kpl27
