// SPDX-License-Identifier: GPL-3.0-or-later
#include "Win32SystemText.h"

#include <windows.h>

namespace kpl27 {

QString Win32SystemText(quint32 error)
{
    wchar_t *buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer. That is why buffer is freed with LocalFree whenever it is set.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(error), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text;
    if (n > 0 && buffer)
        text = QString::fromWCharArray(buffer, int(n)).trimmed();
    if (buffer)
        LocalFree(buffer);
    // The text was trimmed first, so a trailing CR LF cannot hide the full stop.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("error %1").arg(error) : text;
}

}  // namespace kpl27
