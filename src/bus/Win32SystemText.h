// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows' own words for an error code (FormatMessage), without the final
// full stop; "error N" when Windows has none. Windows only.

#include <QString>

namespace kpl27 {

QString Win32SystemText(quint32 error);

}  // namespace kpl27
