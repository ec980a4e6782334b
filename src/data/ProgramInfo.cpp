// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramInfo.h"

#include "KPL27Program.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace kpl27 {

QString LicenceNotice()
{
    return QStringLiteral(KPL27_COPYRIGHT "\n"
                          "License " KPL27_LICENCE_ID ": " KPL27_LICENCE " <" KPL27_LICENCE_URL ">.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.");
}

QString VersionText(const QString &program, const QString &version)
{
    // For "kpl27ctl" and "1.1.0" this gives "kpl27ctl 1.1.0\n", the notice lines, then one final
    // newline.
    return program + QLatin1Char(' ') + version + QLatin1Char('\n') + LicenceNotice() + QLatin1Char('\n');
}

bool PrintVersionIfAsked(QCommandLineParser &parser, const QString &program, const QString &version)
{
    // A command line that fails to parse returns false before isSet is asked, so its error report
    // is left to parser.process().
    if (!parser.parse(QCoreApplication::arguments()) || !parser.isSet(QStringLiteral("version")))
        return false;
    // Converted to the local 8-bit encoding for stdout and flushed so the text is out at once.
    std::fputs(VersionText(program, version).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return true;
}

}  // namespace kpl27
