// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kpl27 {

namespace {

QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

bool DeviceNumber(const QString &path, dev_t &rdev)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    rdev = st.st_rdev;
    return true;
}

// The adapter behind /dev/NAME as sysfs tells it: the USB device's maker
// and product with the driver, or the driver alone.
QString AdapterName(const QString &ttyName)
{
    const QString device = QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(ttyName)).canonicalFilePath();
    if (device.isEmpty())
        return ttyName.startsWith(QLatin1String("pts/")) ? QStringLiteral("pseudo-terminal") : QString();
    const QString driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath()).fileName();
    // The USB device is a few folders above the tty's interface.
    QString dir = device;
    for (int up = 0; up < 4 && dir.size() > 1; ++up) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            const QString maker = ReadText(dir + QStringLiteral("/manufacturer"));
            QString product = ReadText(dir + QStringLiteral("/product"));
            if (product.isEmpty())
                product = QStringLiteral("USB device %1:%2")
                              .arg(ReadText(dir + QStringLiteral("/idVendor")), ReadText(dir + QStringLiteral("/idProduct")));
            QString name = maker.isEmpty() || product.contains(maker, Qt::CaseInsensitive)
                               ? product
                               : maker + QLatin1Char(' ') + product;
            return driver.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, driver);
        }
        dir = QFileInfo(dir).path();
    }
    return driver.isEmpty() ? QString() : QStringLiteral("serial port (%1)").arg(driver);
}

// Who holds which character device, from /proc/*/fd: every process this
// user may look into (all of them for root). A process that serves a
// pseudo-terminal (holds its master, /dev/ptmx with that tty-index) may
// keep the terminal's own end open to keep it alive: it does not count as
// a user of it.
std::multimap<dev_t, QString> DeviceHolders()
{
    std::multimap<dev_t, QString> holders;
    const pid_t self = getpid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pidText : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int pid = pidText.toInt(&isPid);
        if (!isPid)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        if (fds.isEmpty())
            continue;
        std::set<dev_t> held, served;
        for (const QString &fd : fds) {
            dev_t rdev = 0;
            if (!DeviceNumber(fdDir + QLatin1Char('/') + fd, rdev))
                continue;
            if (major(rdev) == 5 && minor(rdev) == 2) {  // /dev/ptmx: the master of a pseudo-terminal
                const QString info = ReadText(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
                const qsizetype at = info.indexOf(QLatin1String("tty-index:"));
                dev_t slave = 0;
                if (at >= 0
                    && DeviceNumber(QStringLiteral("/dev/pts/%1").arg(info.mid(at + 10).section(QLatin1Char('\n'), 0, 0).trimmed()), slave))
                    served.insert(slave);
                continue;
            }
            held.insert(rdev);
        }
        const QString who = pid == self ? QStringLiteral("this program (pid %1)").arg(pid)
                                        : QStringLiteral("%1 (pid %2)").arg(ReadText(QStringLiteral("/proc/%1/comm").arg(pid))).arg(pid);
        for (dev_t rdev : held)
            if (!served.count(rdev))
                holders.emplace(rdev, who);
    }
    return holders;
}

// Whether a port that no process visibly holds may be opened: a port
// opened exclusively (TIOCEXCL) by a program of another user refuses as
// busy; one that such a program holds with a lock (or, for root, opened
// exclusively) is seen once open, and closed again at once.
void CheckByOpening(TFoundPort &port)
{
    const int fd = ::open(QFile::encodeName(port.Device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) {
            port.Use = TPortUse::InUse;
            port.UsedBy = QStringLiteral("another program (it holds the port for itself)");
        } else if (errno == EACCES || errno == EPERM) {
            port.Use = TPortUse::NoPermission;
            port.UsedBy = QStringLiteral("permission denied (serial ports belong to the dialout group: join it with "
                                         "\"sudo usermod -aG dialout $USER\", then log out and in again)");
        }
        return;
    }
    int exclusive = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        port.Use = TPortUse::InUse;
        port.UsedBy = QStringLiteral("another program (it holds a lock on the port)");
    } else if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        port.Use = TPortUse::InUse;
        port.UsedBy = QStringLiteral("another program (it holds the port for itself)");
    }
    ::close(fd);
}

// ttyS* exist for every possible built-in port; only those with a UART
// (a known type) are ports.
bool HasUart(const QString &ttyName)
{
    bool ok = false;
    return ReadText(QStringLiteral("/sys/class/tty/%1/type").arg(ttyName)).toInt(&ok) > 0 && ok;
}

}  // namespace

std::vector<TFoundPort> FoundSerialPorts()
{
    std::vector<TFoundPort> found;
    std::map<dev_t, size_t> byDevice;  // index in found
    auto add = [&](const QString &name, const QString &device) {
        dev_t rdev = 0;
        if (!DeviceNumber(device, rdev) || byDevice.count(rdev))
            return;
        TFoundPort port;
        port.Name = name;
        port.Device = device;
        const QString node = QFileInfo(device).canonicalFilePath();
        if (!node.isEmpty())
            port.Device = node;
        port.Description = AdapterName(port.Device.mid(5));  // after "/dev/"
        byDevice[rdev] = found.size();
        found.push_back(port);
    };
    if (!OnlyExtraPorts()) {
        const QDir dev(QStringLiteral("/dev"));
        for (const char *pattern : {"ttyUSB*", "ttyACM*"})
            for (const QString &name : dev.entryList({QString::fromLatin1(pattern)}, QDir::System, QDir::Name))
                add(dev.absoluteFilePath(name), dev.absoluteFilePath(name));
        for (const QString &name : dev.entryList({QStringLiteral("ttyS*")}, QDir::System, QDir::Name))
            if (HasUart(name))
                add(dev.absoluteFilePath(name), dev.absoluteFilePath(name));
        // The stable names: beside the device they name, or a port of their own.
        const QDir byId(QStringLiteral("/dev/serial/by-id"));
        for (const QString &name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString path = byId.absoluteFilePath(name);
            dev_t rdev = 0;
            if (!DeviceNumber(path, rdev))
                continue;
            add(path, path);
            TFoundPort &port = found[byDevice[rdev]];
            if (port.StablePath.isEmpty())
                port.StablePath = path;
        }
    }
    for (const QString &name : ExtraPortNames())
        add(name, name);

    const std::multimap<dev_t, QString> holders = DeviceHolders();
    for (const auto &[rdev, at] : byDevice) {
        TFoundPort &port = found[at];
        // The kernel's console writes its messages there; no program shows
        // as its holder, and setting it up for the bus would take it away.
        if (ReadText(QStringLiteral("/sys/class/tty/%1/console").arg(port.Device.mid(5))) == QLatin1String("Y")) {
            port.Use = TPortUse::InUse;
            port.UsedBy = QStringLiteral("the system's console");
            continue;
        }
        const auto [first, last] = holders.equal_range(rdev);
        QStringList who;
        for (auto it = first; it != last; ++it)
            who << it->second;
        if (!who.isEmpty()) {
            port.Use = TPortUse::InUse;
            port.UsedBy = who.join(QStringLiteral(", "));
        } else {
            CheckByOpening(port);
        }
    }
    return found;
}

QString AdapterLatencyAdvice()
{
    return QStringLiteral(
        "A USB adapter holds received bytes back for its latency timer: for an FTDI adapter it is "
        "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer (write 1 to it as root; this program asks the driver "
        "for low latency, which most drivers grant).");
}

int HighestComPort() { return 12; }

QString ComPortMeaning() { return QStringLiteral("/dev/ttyUSB(n-1) when it exists, else /dev/ttyS(n-1)"); }

QString PortErrorHelp()
{
    return QStringLiteral("not found; permission: join the dialout group with\n"
                          "'sudo usermod -aG dialout $USER' and log in again; in use by another program;\n"
                          "the connection lost");
}

QString PortAccessHelp()
{
    return QStringLiteral("Opening a serial port needs membership of the dialout group: "
                          "sudo usermod -aG dialout $USER, then log in again.");
}

bool IsSerialDevicePath(const QString &text) { return QDir::isAbsolutePath(text) && !text.endsWith(u'/'); }

}  // namespace kpl27
