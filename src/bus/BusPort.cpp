// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusPort.h"

#include "RS485CommUnit.h"
#include "RS485CommUnit_Net.h"

#include <QUrl>

namespace kpl27 {

namespace {
const QLatin1String TcpScheme("tcp://");
const QLatin1String Rfc2217Scheme("rfc2217://");
}  // namespace

QString TNetPortName::ToString() const
{
    const QString host = Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + Host + QLatin1Char(']') : Host;
    return QStringLiteral("%1://%2:%3").arg(Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"), host)
        .arg(Port);
}

bool IsNetPortName(const QString &text)
{
    const QString t = text.trimmed();
    return t.startsWith(TcpScheme, Qt::CaseInsensitive) || t.startsWith(Rfc2217Scheme, Qt::CaseInsensitive);
}

bool ParseNetPortName(const QString &text, TNetPortName &out, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString t = text.trimmed();
    if (!IsNetPortName(t))
        return fail(QStringLiteral("%1: not a network address (tcp://HOST:PORT or rfc2217://HOST:PORT)").arg(t));
    // QUrl's host() gives an IPv6 address without its brackets, which is why ToString puts them
    // back.
    const QUrl url(t, QUrl::StrictMode);
    const QString path = url.path();
    // Only scheme, host and port may be given; a lone trailing "/" is still accepted.
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty() || (!path.isEmpty() && path != QLatin1String("/")))
        return fail(QStringLiteral("%1: not a valid network address (tcp://HOST:PORT or rfc2217://HOST:PORT)").arg(t));
    // QUrl reports a missing port as -1; port 0 is refused as well.
    if (url.port() <= 0)
        return fail(QStringLiteral("%1: the port number is missing (tcp://HOST:PORT or rfc2217://HOST:PORT)").arg(t));
    out.Rfc2217 = t.startsWith(Rfc2217Scheme, Qt::CaseInsensitive);
    out.Host = url.host();
    out.Port = quint16(url.port());
    return true;
}

bool PortStillOpening(const QString &portError)
{
    return portError.isEmpty() || portError.endsWith(QLatin1String(": connecting"));
}

std::unique_ptr<TBusPort> CreateBusPort(const QString &devicePath)
{
    if (IsNetPortName(devicePath))
        return std::make_unique<TMy485NetComm>();
    return std::make_unique<TMy485Comm>();
}

}  // namespace kpl27
