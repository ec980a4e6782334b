// SPDX-License-Identifier: GPL-3.0-or-later
#include "SupportLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>

namespace kpl27 {

namespace {

// Sends Qt's messages to an appended log file as one time-stamped UTF-8 line each, then passes
// every message on to the handler installed before. InstallSupportLog starts a fresh file when the
// old one is too big, opens the file, publishes it under LogLock and installs WriteMessage.
// RemoveSupportLog puts the earlier handler back and closes the file. Qt may call the handler from
// any thread, so Log is only touched under LogLock.
std::mutex LogLock;
std::unique_ptr<QFile> Log;  // under LogLock
QtMessageHandler Previous = nullptr;

const char *Kind(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    // Any type outside the cases above.
    return "message";
}

void WriteMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> g(LogLock);
        if (Log) {
            QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
            line += Kind(type);
            // A line reads as the time, the kind, "(category)" unless the category is "default",
            // ": " and the text.
            if (context.category && qstrcmp(context.category, "default") != 0)
                line += QByteArray(" (") + context.category + ')';
            line += ": " + text.toUtf8() + '\n';
            Log->write(line);
            // Flushed on each line, so the line is on disk before a fatal message ends the
            // program.
            Log->flush();
        }
    }
    // Qt's own handler ends the program on a fatal message.
    if (Previous)
        Previous(type, context, text);
}

}  // namespace

QString InstallSupportLog(const QString &folder)
{
    const QString name = QDir(folder).filePath(QStringLiteral("KPL27-Config.log"));
    if (!QDir().mkpath(folder))
        return {};
    // A missing file has size 0 and is never renamed. The old copy is removed first, because the
    // rename fails when its target exists.
    if (QFileInfo(name).size() > SupportLogLimit) {
        QFile::remove(name + QStringLiteral(".old"));
        QFile::rename(name, name + QStringLiteral(".old"));
    }
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return {};
    {
        std::lock_guard<std::mutex> g(LogLock);
        Log = std::move(file);
    }
    const QtMessageHandler before = qInstallMessageHandler(WriteMessage);
    // A second install gets WriteMessage back, and keeping it as Previous would make the handler
    // call itself forever.
    if (before != WriteMessage)
        Previous = before;
    return name;
}

void RemoveSupportLog()
{
    qInstallMessageHandler(Previous);
    Previous = nullptr;
    std::lock_guard<std::mutex> g(LogLock);
    Log.reset();
}

}  // namespace kpl27
