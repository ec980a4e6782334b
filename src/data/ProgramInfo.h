// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the programs say of themselves: --version of kpl27-config, kpl27ctl
// and kpl27-sim, and Help > About. The version is handed in by each program
// (KPL27Version.h changes with every commit; only the programs include it).

#include <QString>

class QCommandLineParser;

namespace kpl27 {

// "kpl27ctl 1.1.0", then the copyright and the licence in the GNU programs'
// form, which help2man turns into the manual pages' COPYRIGHT section.
QString VersionText(const QString &program, const QString &version);

// The copyright and licence lines alone, for the About box.
QString LicenceNotice();

// For a program whose parser has addVersionOption(): when the command line
// asks for --version, prints VersionText on standard output and returns true
// (Qt's own answer would print the first line alone). Anything else, a
// faulty command line included, is left to parser.process().
bool PrintVersionIfAsked(QCommandLineParser &parser, const QString &program, const QString &version);

}  // namespace kpl27
