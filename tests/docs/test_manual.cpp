// SPDX-License-Identifier: GPL-3.0-or-later
// The manual PDF the build writes beside the program: every chapter (and so
// every page of the window) starts a page of its own, the pictures of the
// window stand on their chapter's first page, and the text can be searched.

#include "operations/LineWords.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace {

// Waits up to 60 s. A process that fails to start, crashes, exits non-zero or times out records a
// failure with its stderr and yields an empty string, so later checks fail on missing text instead
// of crashing.
QString RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Turns each run of whitespace, newlines included, into one blank and trims. Text the PDF wraps or
// spaces differently then compares equal to one plain line.
QString Simplified(const QString &s) { return QString(s).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed(); }

// SetUpTestSuite runs once before the tests in the suite. Every test then reads the same static
// Pages and Markdown, so the PDF is converted to text only once.
class ManualPdf : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The build gives the PDF path as a string literal macro, which the message splices in.
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral(KPL27_MANUAL_PDF))) << "the build wrote no " KPL27_MANUAL_PDF;
        // One entry per PDF page (pdftotext ends each page with a form feed).
        Pages = RunTool(QStringLiteral("pdftotext"), {QStringLiteral(KPL27_MANUAL_PDF), QStringLiteral("-")})
                    .split(QLatin1Char('\f'));
        // The form feed after the last page leaves an empty entry. It is dropped so that Pages
        // counts real pages only.
        if (!Pages.isEmpty() && Pages.last().trimmed().isEmpty())
            Pages.removeLast();
        // The Markdown source is read for chapter titles, code blocks and sections, which are then
        // looked up in the PDF's text.
        QFile md(QStringLiteral(KPL27_MANUAL_MD));
        ASSERT_TRUE(md.open(QIODevice::ReadOnly));
        Markdown = QString::fromUtf8(md.readAll());
    }
    // The PDF page (from 1) whose first line is this heading; 0 when none.
    static int PageStartingWith(const QString &heading)
    {
        // Only the first non-blank line of each page is compared, so a chapter counts as opening a
        // page only if its heading comes first there.
        for (int i = 0; i < Pages.size(); ++i) {
            const QString first = Pages[i].trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
            if (first == heading)
                return i + 1;
        }
        return 0;
    }
    static QStringList Pages;
    static QString Markdown;
};
QStringList ManualPdf::Pages;
QString ManualPdf::Markdown;

// Each title must appear as a "## " heading in the Markdown and open a page in the PDF.
const QStringList WindowPageChapters = {
    QStringLiteral("The Information page"),        QStringLiteral("The Parameter page"),
    QStringLiteral("The NameList page"),           QStringLiteral("Access Control: Device Operation"),
    QStringLiteral("Access Control: File Operation"), QStringLiteral("The Debug page"),
    QStringLiteral("The Trace page")};

TEST_F(ManualPdf, EveryChapterStartsItsOwnPageAndEveryWindowPageHasAChapter)
{
    QStringList chapters;
    for (const QString &line : Markdown.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("## ")))
            chapters << line.mid(3).trimmed();
    for (const QString &page : WindowPageChapters)
        EXPECT_TRUE(chapters.contains(page)) << "no chapter for " << page.toStdString();

    // Starting at the title page means the first chapter must open page 2 or later. A chapter
    // whose heading opens no page gets 0 and fails.
    int previous = 1;  // the title page
    for (const QString &chapter : chapters) {
        const int page = PageStartingWith(chapter);
        EXPECT_GT(page, previous) << chapter.toStdString() << " does not open a page of its own after the last chapter";
        // Keeping the largest page seen means one failed chapter does not hide the order of the
        // ones after it.
        previous = std::max(previous, page);
    }
    // One page per chapter plus the title page.
    EXPECT_GE(Pages.size(), chapters.size() + 1);
}

TEST_F(ManualPdf, EachWindowPageChapterShowsAPictureOfTheWindowOnItsFirstPage)
{
    // "page num type width height ..." per image, after two header lines.
    std::map<int, int> widestOnPage;
    // The first two lines of pdfimages -list are headers; in each row after them, field 0 is the
    // page, field 2 the type and field 3 the width.
    const QStringList lines = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral(KPL27_MANUAL_PDF)})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // Only rows of type "image" count, and each page keeps the widest one. A page with no
        // image reads 0 from the map.
        if (f.size() > 4 && f[2] == QLatin1String("image"))
            widestOnPage[f[0].toInt()] = std::max(widestOnPage[f[0].toInt()], f[3].toInt());
    }
    for (const QString &chapter : WindowPageChapters) {
        const int page = PageStartingWith(chapter);
        ASSERT_GT(page, 0) << chapter.toStdString();
        // A grab of the whole window, at least as wide as a small laptop screen.
        EXPECT_GE(widestOnPage[page], 1024) << "no window picture on the first page of " << chapter.toStdString();
    }
}

TEST_F(ManualPdf, TextIsFoundByPdftotext)
{
    // Page breaks and line wraps become single blanks, so a phrase split across lines is still
    // found.
    const QString text = Simplified(Pages.join(QLatin1Char(' ')));
    for (const char *phrase :
         {"Find a new device,read all info of this device or not?", "Invalid device model,Please connect valid device",
          "Download failed,Please try again!", "the port is in use by another program", "sudo usermod -aG dialout $USER",
          "~/.config/KPL27-Config/", "tcp://HOST:PORT", "rfc2217://HOST:PORT", "kpl27-sim --link"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(phrase))) << phrase;
}

TEST_F(ManualPdf, TroubleshootingHasASectionWithAPictureForEveryFindingOfCheckConnection)
{
    const QString text = Simplified(Pages.join(QLatin1Char(' ')));
    for (const kpl27::TLineFindingKind kind :
         {kpl27::TLineFindingKind::PortNotOpen, kpl27::TLineFindingKind::NothingBack, kpl27::TLineFindingKind::OnlyEcho,
          kpl27::TLineFindingKind::NoFrames, kpl27::TLineFindingKind::OtherModel, kpl27::TLineFindingKind::DamagedAnswers,
          kpl27::TLineFindingKind::LateAnswers, kpl27::TLineFindingKind::OtherSender, kpl27::TLineFindingKind::Echo}) {
        // The section is titled with the program's own words for it.
        const QString headline = kpl27::FindingWords({kind, true}, kpl27::TLineFigures{}).Headline;
        const qsizetype at = Markdown.indexOf(QStringLiteral("### \"%1\"").arg(headline));
        ASSERT_GE(at, 0) << "no section for " << headline.toStdString();
        // The section runs up to the next line starting with '#'. When none follows, indexOf gives
        // -1, the length turns negative, and mid returns the rest of the text.
        const QString section = Markdown.mid(at, Markdown.indexOf(QStringLiteral("\n#"), at + 4) - at);
        EXPECT_TRUE(section.contains(QStringLiteral("](shot:doctor-"))) << "no picture for " << headline.toStdString();
        EXPECT_TRUE(text.contains(headline)) << headline.toStdString();
    }
}

TEST_F(ManualPdf, CodeExamplesStayWholeInsideTheTextArea)
{
    // Every word of every page (pdftotext -bbox: positions in points) lies
    // between the side margins of 18 mm.
    const QString boxes = RunTool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), QStringLiteral(KPL27_MANUAL_PDF), QStringLiteral("-")});
    const QRegularExpression pageRx(QStringLiteral("<page width=\"([0-9.]+)\""));
    const QRegularExpression wordRx(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    const QRegularExpressionMatch page = pageRx.match(boxes);
    ASSERT_TRUE(page.hasMatch());
    // 18 mm is 18 / 25.4 * 72, about 51 points, on each side. The right edge uses the width of the
    // first page only, and each word may overstep by 1 point.
    const double margin = 18 / 25.4 * 72, right = page.captured(1).toDouble() - margin, slack = 1.0;
    int words = 0;
    for (auto it = wordRx.globalMatch(boxes); it.hasNext();) {
        const QRegularExpressionMatch w = it.next();
        ++words;
        EXPECT_GE(w.captured(1).toDouble(), margin - slack) << w.captured(3).toStdString();
        EXPECT_LE(w.captured(2).toDouble(), right + slack) << w.captured(3).toStdString() << " runs past the right margin";
    }
    // More than 1000 words guards against a pattern that matches nothing, which would leave the
    // margin checks with nothing to check.
    EXPECT_GT(words, 1000);

    // ...and each line of a code example is one line of the PDF, whole.
    QStringList pdfLines;
    for (const QString &p : Pages)
        for (const QString &l : p.split(QLatin1Char('\n')))
            pdfLines << Simplified(l);
    bool inCode = false;
    int codeLines = 0;
    for (const QString &line : Markdown.split(QLatin1Char('\n'))) {
        // Each ``` line opens or closes a code block; the fence line itself is not compared.
        if (line.startsWith(QLatin1String("```"))) {
            inCode = !inCode;
            continue;
        }
        if (!inCode || Simplified(line).isEmpty())
            continue;
        ++codeLines;
        // A code line must be a whole PDF line once blanks are simplified. A line wrapped or cut
        // in the PDF fails.
        EXPECT_TRUE(pdfLines.contains(Simplified(line))) << "not whole in the PDF: " << line.toStdString();
    }
    // More than ten code lines ensures the fences were found at all.
    EXPECT_GT(codeLines, 10);
}

}  // namespace
