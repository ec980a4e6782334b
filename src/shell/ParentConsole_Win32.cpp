// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParentConsole.h"

#include <cstdio>
#include <windows.h>

namespace kpl27 {

namespace {

// Whether a standard handle leads somewhere: a file or a pipe the starting
// program handed over, or a console. A GUI program started from a console
// inherits none.
bool Leads(DWORD stdHandle)
{
    HANDLE h = GetStdHandle(stdHandle);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void UseParentConsole()
{
    const bool out = Leads(STD_OUTPUT_HANDLE), err = Leads(STD_ERROR_HANDLE);
    if (out && err)
        return;
    // Started from Explorer or the Start menu there is no parent console:
    // the lines go nowhere (Qt shows --help in a message box then).
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

}  // namespace kpl27
