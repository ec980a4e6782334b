// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line doctor's findings and the station search's outcomes in words,
// the same in the window and on the command line, with a short name of
// each for JSON.

#include "LineDoctor.h"
#include "StationSearch.h"

#include <QString>

namespace kpl27 {

struct TFindingWords {
    QString Headline;  // what the doctor sees, in a few words: "Nothing comes back"
    QString Figures;   // the numbers behind it, in a sentence or two
    QString Advice;    // what to check
};

TFindingWords FindingWords(const TLineFinding &finding, const TLineFigures &figures);
// "nothing-back", "late-answers", ...
QString FindingName(TLineFindingKind kind);
// One line above the findings: the station answers cleanly, or the look
// was cancelled, or where and how long the doctor looked.
QString DoctorSummary(const TLineReport &report);
// The doctor's first words on a line where no station answers: the first
// finding's headline and figures, for a tooltip.
QString DoctorFirstWords(const TLineReport &report);

// "station", "silent", "echo-only", "garbled", "in-use", "no-permission",
// "cannot-open", "not-probed".
QString ProbeOutcomeName(TProbeOutcome outcome);
// What a port did, in words: "a station answers (3 ms)", "nothing comes
// back", "in use by minicom (pid 4242): not opened", ...
QString ProbeOutcomeWords(const TPortProbe &probe);
// "in use by minicom (pid 4242)", "free", ...
QString PortUseWords(const TFoundPort &port);

}  // namespace kpl27
