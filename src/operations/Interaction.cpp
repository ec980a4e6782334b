// SPDX-License-Identifier: GPL-3.0-or-later
#include "Interaction.h"

namespace kpl27 {

// Scripts match on these names. Any value outside the enum gets "unknown".
QString QuestionName(TQuestion kind)
{
    switch (kind) {
    case TQuestion::UpdateAllDevices: return QStringLiteral("update-all-devices");
    case TQuestion::ClearCards: return QStringLiteral("clear-cards");
    case TQuestion::RestoreNoCards: return QStringLiteral("restore-no-cards");
    case TQuestion::ReplaceCards: return QStringLiteral("replace-cards");
    case TQuestion::ReplaceNames: return QStringLiteral("replace-names");
    case TQuestion::ApplyPlan: return QStringLiteral("apply-plan");
    }
    // This is reached only for a value the switch does not list, such as an integer cast to
    // TQuestion.
    return QStringLiteral("unknown");
}

}  // namespace kpl27
