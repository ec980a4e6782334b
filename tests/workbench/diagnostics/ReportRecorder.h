// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stands in for the print preview: every report a button shows is rendered
// at once to a PDF file, whose text the tests read back with pdftotext.

#include "workbench/Reports.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kpl27::testing {

class TReportRecorder {
public:
    // KPL27_KEEP_REPORTS=<folder> keeps the PDFs there for a look.
    TReportRecorder()
    {
        const QString keep = qEnvironmentVariable("KPL27_KEEP_REPORTS");
        if (!keep.isEmpty())
            FDir.setAutoRemove(false);
        FPrevious = SetReportPreviewer([this](const TReportDocument &report) {
            const QString keep = qEnvironmentVariable("KPL27_KEEP_REPORTS");
            const QString file = keep.isEmpty()
                ? FDir.filePath(QStringLiteral("report%1.pdf").arg(Pdfs.size() + 1))
                : QStringLiteral("%1/%2-%3.pdf").arg(keep, report.Title()).arg(Pdfs.size() + 1);
            EXPECT_TRUE(report.SavePdf(file)) << file.toStdString();
            Titles << report.Title();
            Pdfs << file;
        });
    }
    ~TReportRecorder() { SetReportPreviewer(std::move(FPrevious)); }

    QStringList Titles;
    QStringList Pdfs;

    // The text of pages first..last (0: to the end), laid out as printed.
    static QString Text(const QString &pdf, int first = 1, int last = 0)
    {
        QStringList args{QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(first)};
        if (last > 0)
            args << QStringLiteral("-l") << QString::number(last);
        args << pdf << QStringLiteral("-");
        return Run(QStringLiteral("pdftotext"), args);
    }
    // All words of the document as laid out: a table row reads as one run
    // of words; a heading that wraps in its cell does not.
    static QStringList Words(const QString &pdf)
    {
        return Text(pdf)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    // Whether the words of phrase stand one after the other in words.
    static bool HasWords(const QStringList &words, const QString &phrase)
    {
        const QStringList p = phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + p.size() <= words.size(); ++i)
            if (words.mid(i, p.size()) == p)
                return true;
        return false;
    }
    static int Pages(const QString &pdf)
    {
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                           .match(Run(QStringLiteral("pdfinfo"), {pdf}));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

private:
    static QString Run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir FDir;
    TReportPreviewer FPrevious;
};

}  // namespace kpl27::testing
