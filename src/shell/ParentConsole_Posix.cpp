// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParentConsole.h"

namespace kpl27 {

// A program started from a terminal writes to it already.
void UseParentConsole() {}

}  // namespace kpl27
