// SPDX-License-Identifier: GPL-3.0-or-later
#include "SiteFileYaml.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace kpl27::site {

namespace {

// Deeper than a site file goes (its sections, a list of rows, a row), with
// room for what another tool may write.
constexpr int MaxDepth = 8;

// Only a space and a tab count as blanks; a carriage return at a line's end is chopped before
// scanning.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// One line of the text as the look line by line sees it.
struct TScannedLine {
    int Indent = 0;  // blanks before the first character
    // True when any of the blanks before the first character is a tab.
    bool TabInIndent = false;
    QString Content;          // without the indentation and the comment
    int FlowDepth = 0;        // brackets open when the line begins
    int OpenerLine = 0;       // the line of the innermost of them
    QChar Opener;             // '{' or '['
    int FlowDepthAfter = 0;   // brackets open when it ends
    int OpenerLineAfter = 0;
    QChar OpenerAfter;
    bool Item = false;        // it begins with "- "
    int ItemContent = -1;     // the column of the entry after "- ", -1 when it is on the next lines
    bool KeyColon = false;    // a key's colon outside brackets
    // Colons outside brackets that end a key; "Note: a: b" counts two.
    int KeyColons = 0;        // how many
    bool OpensBlock = false;  // it ends in a key's colon: what belongs to the key follows, indented
    int TightColon = -1;      // the column of a colon with no blank after it, outside brackets and quotes
    int OpenQuote = -1;       // the column of a quote still open at its end
    int StrayQuotes = 0;      // double quotes inside texts not in quotes
    // Set only for "---", "..." or a line beginning with "%" in the first column.
    bool DocumentStart = false, DocumentEnd = false, Directive = false;
    bool BlockText = false;   // a line of a "|" or ">" text
    bool HasContent() const { return !Content.isEmpty(); }
};

// Scans each line once, carrying the stack of open brackets from line to line, so every entry
// tells what was open before and after it; entry n stands for line n + 1. For "a: [1," then "2]"
// the second entry has FlowDepth 1, OpenerLine 1, Opener '[' and FlowDepthAfter 0.
std::vector<TScannedLine> ScanLines(const QByteArray &utf8)
{
    const QStringList lines = QString::fromUtf8(utf8).split(u'\n');
    std::vector<TScannedLine> out;
    out.reserve(size_t(lines.size()));
    std::vector<std::pair<QChar, int>> flows;  // the open brackets and their lines
    // -1 while no "|" or ">" text is being read.
    int blockTextIndent = -1;                 // the indentation of the key of a "|" text being read
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(u'\r'))
            line.chop(1);
        TScannedLine s;
        // Taken before the line is scanned, so a bracket opened on this line shows only in
        // FlowDepthAfter.
        s.FlowDepth = int(flows.size());
        if (!flows.empty()) {
            s.Opener = flows.back().first;
            s.OpenerLine = flows.back().second;
        }
        qsizetype i = 0;
        while (i < line.size() && IsBlank(line.at(i))) {
            s.TabInIndent = s.TabInIndent || line.at(i) == u'\t';
            ++i;
        }
        s.Indent = int(i);
        // Inside a "|" or ">" text, an empty or blank-only line, or one indented deeper than the
        // text's key, belongs to the text and is not scanned; any other line ends the text and is
        // scanned as usual.
        if (blockTextIndent >= 0) {
            if (i == line.size() || i > blockTextIndent) {
                s.BlockText = true;
                s.FlowDepthAfter = s.FlowDepth;
                out.push_back(s);
                continue;
            }
            blockTextIndent = -1;
        }
        // "---" counts only alone or followed by a blank, and scanning goes on after it, so "---
        // key: 1" still has content; a line longer than three characters always has a character at
        // index 3.
        if (i == 0 && (line == QLatin1String("---") || (line.startsWith(QLatin1String("---")) && IsBlank(line.at(3))))) {
            s.DocumentStart = true;
            i = 3;
        } else if (i == 0 && (line == QLatin1String("...") || (line.startsWith(QLatin1String("...")) && IsBlank(line.at(3))))) {
            s.DocumentEnd = true;
            i = line.size();
        } else if (i == 0 && line.startsWith(u'%')) {
            s.Directive = true;
            i = line.size();
        }

        // The quote state lasts only within a line; a quote still open at the end shows as
        // OpenQuote.
        enum { Plain, Double, Single } quote = Plain;
        bool valueStart = true;   // a value (a quoted text, a bracket, an entry) may begin here
        bool afterQuoted = false; // a quoted text has just ended
        bool firstToken = true;
        qsizetype end = line.size();
        for (qsizetype k = i; k < line.size(); ++k) {
            const QChar c = line.at(k);
            const QChar next = k + 1 < line.size() ? line.at(k + 1) : QChar(u' ');
            // A backslash skips the next character, so \" does not end the quoted text.
            if (quote == Double) {
                if (c == u'\\') {
                    ++k;
                } else if (c == u'"') {
                    quote = Plain;
                    afterQuoted = true;
                }
                continue;
            }
            // Two single quotes in a row stand for one quote and do not end the text.
            if (quote == Single) {
                if (c == u'\'' && next == u'\'') {
                    ++k;
                } else if (c == u'\'') {
                    quote = Plain;
                    afterQuoted = true;
                }
                continue;
            }
            if (IsBlank(c))
                continue;
            // A "#" begins a comment only at the line's start or after a blank, so "a#b" stays
            // content.
            if (c == u'#' && (k == 0 || IsBlank(line.at(k - 1)))) {
                end = k;
                break;
            }
            // Whether the character just before this one closed a quoted text, so that "a":b
            // inside brackets counts as a key colon.
            const bool quotedBefore = std::exchange(afterQuoted, false);
            const bool first = std::exchange(firstToken, false);
            // A quote opens a quoted text only where a value may begin; a double quote inside
            // plain text is counted as stray instead.
            if (valueStart && (c == u'"' || c == u'\'')) {
                quote = c == u'"' ? Double : Single;
                s.OpenQuote = int(k);
                valueStart = false;
            } else if (valueStart && c == u'-' && IsBlank(next)) {
                // "- " makes an entry only as the line's first token; ItemContent is the column
                // after the blanks, or -1 when nothing or only a comment follows.
                if (first) {
                    s.Item = true;
                    qsizetype j = k + 1;
                    while (j < line.size() && IsBlank(line.at(j)))
                        ++j;
                    s.ItemContent = j < line.size() && line.at(j) != u'#' ? int(j) : -1;
                }
            } else if ((valueStart || !flows.empty()) && (c == u'[' || c == u'{')) {
                flows.emplace_back(c, int(n) + 1);
                valueStart = true;
            } else if (!flows.empty() && (c == u']' || c == u'}')) {
                flows.pop_back();
                valueStart = false;
            } else if (!flows.empty() && c == u',') {
                valueStart = true;
            } else if (c == u':' && (IsBlank(next) || (!flows.empty() && (next == u',' || next == u']' || next == u'}' || quotedBefore)))) {
                if (flows.empty()) {
                    s.KeyColon = true;
                    ++s.KeyColons;
                }
                valueStart = true;
            } else {
                // Only the first such colon is kept: for "MonTime:30" at indent 2 it is column 9.
                if (c == u':' && flows.empty() && s.TightColon < 0)
                    s.TightColon = int(k);
                if (c == u'"')
                    ++s.StrayQuotes;
                valueStart = false;
            }
        }
        // A quote that closed before the end is not reported.
        if (quote == Plain)
            s.OpenQuote = -1;
        // From the indentation up to the comment, trimmed, so "  a: 1  # x" gives "a: 1".
        s.Content = line.mid(s.Indent, end - s.Indent).trimmed();
        // "Days:" opens a block, "Days: 3" does not.
        s.OpensBlock = s.KeyColon && s.Content.endsWith(u':');
        s.FlowDepthAfter = int(flows.size());
        if (!flows.empty()) {
            s.OpenerAfter = flows.back().first;
            s.OpenerLineAfter = flows.back().second;
        }
        // "key: |" begins a text of the lines indented under the key.
        static const QRegularExpression blockText(QStringLiteral(":\\s+[|>][0-9+-]*$"));
        // Matches "key: |", "key: >-" or "key: |2"; the text then runs over the lines indented
        // deeper than this key.
        if (s.KeyColon && flows.empty() && blockText.match(s.Content).hasMatch())
            blockTextIndent = s.Indent;
        out.push_back(s);
    }
    return out;
}

QString Closer(QChar opener)
{
    return opener == u'{' ? QStringLiteral("}") : QStringLiteral("]");
}

// The first line up to last whose indentation fits no key above it, 0 when
// every one fits: a line is indented as the entries of an open section, or
// deeper under a key that has nothing after its colon.
int MisindentedLine(const std::vector<TScannedLine> &lines, int last, bool &deeper)
{
    // The columns of the sections open above, innermost last.
    std::vector<int> levels;
    // Whether the line before lets the next one go deeper; the first line may take any column.
    bool opens = true;
    for (int n = 1; n <= last && n <= int(lines.size()); ++n) {
        const TScannedLine &s = lines[size_t(n - 1)];
        // Empty lines, lines inside brackets or texts, and document and directive lines take no
        // part in the indentation.
        if (!s.HasContent() || s.FlowDepth > 0 || s.BlockText || s.DocumentStart || s.DocumentEnd || s.Directive)
            continue;
        // A deeper line needs a line before that opened a block: "a: 1" at 0 then "  b: 2" at 2
        // returns 2 with deeper set.
        if (levels.empty() || s.Indent > levels.back()) {
            if (!levels.empty() && !opens) {
                deeper = true;
                return n;
            }
            levels.push_back(s.Indent);
        } else {
            // A shallower line must land on a column still open: with levels {0, 2} a line at 1
            // pops 2, finds 1 unequal to 0 and is returned.
            while (!levels.empty() && s.Indent < levels.back())
                levels.pop_back();
            if (levels.empty() || s.Indent != levels.back()) {
                deeper = false;
                return n;
            }
        }
        // A key ending in its colon, or a bare "- ", opens what follows.
        opens = s.OpensBlock || (s.Item && s.ItemContent < 0);
        // For "  - a: 1" the column 4 of "a" is pushed, so the row's next key "    b: 2" lines up
        // with it.
        if (s.Item && s.ItemContent >= 0 && s.KeyColon)
            levels.push_back(s.ItemContent);
    }
    return 0;
}

bool Is(const std::string &message, const char *text)
{
    return message == text;
}

bool StartsWith(const std::string &message, const char *text)
{
    // A prefix match, for messages that carry a detail after their fixed start.
    return message.compare(0, std::strlen(text), text) == 0;
}

// Tells what the parser stops at but a site file never needs, in our words.
class TShape : public YAML::EventHandler {
public:
    // Thrown to leave the parse at the first fault; Faults then holds that one fault.
    struct TStop {};
    std::vector<TFault> Faults;

    void OnDocumentStart(const YAML::Mark &mark) override
    {
        // The first document is fine; the second stops the parse.
        if (++FDocuments > 1)
            Stop(mark, QStringLiteral("a second YAML document: a site file is one document (remove the --- and what follows, "
                                      "or make it a file of its own)"));
    }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark &mark, YAML::anchor_t) override
    {
        Stop(mark, QStringLiteral("an alias (*name) stands for another part of the file: write the value itself "
                                  "(a text that begins with * goes in quotes)"));
    }
    void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t, const std::string &) override {}
    void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
        Enter(mark);
    }
    // Each end undoes the Enter of its start, so FDepth counts the lists and maps open.
    void OnSequenceEnd() override { --FDepth; }
    void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
        Enter(mark);
    }
    void OnMapEnd() override { --FDepth; }

private:
    void Enter(const YAML::Mark &mark)
    {
        // The ninth list or map open at once stops the parse.
        if (++FDepth > MaxDepth)
            Stop(mark, QStringLiteral("nested deeper than a site file goes (more than %1 levels of lists and maps)").arg(MaxDepth));
    }
    [[noreturn]] void Stop(const YAML::Mark &mark, const QString &reason)
    {
        Faults.push_back({mark.is_null() ? 0 : mark.line + 1, reason});
        throw TStop{};
    }

    int FDocuments = 0;
    int FDepth = 0;
};

}  // namespace

// Checks each scanned line on its own and reports at most one fault per line, the first that
// applies of a tab in the indentation, an unclosed quote, an odd count of stray quotes and a
// missing colon; a second document or content after "..." ends the checks.
std::vector<TFault> YamlLineFaults(const QByteArray &utf8)
{
    const std::vector<TScannedLine> lines = ScanLines(utf8);
    std::vector<TFault> faults;
    bool content = false;  // a line of the document came before
    int documentEnd = 0;   // the line of a "..." that ended it
    for (size_t n = 0; n < lines.size(); ++n) {
        const TScannedLine &s = lines[n];
        const int line = int(n) + 1;
        const auto fault = [&](const QString &reason) { faults.push_back({line, reason}); };
        // Lines of a "|" text and directives are not checked.
        if (s.BlockText || s.Directive)
            continue;
        if (s.DocumentEnd) {
            documentEnd = line;
            continue;
        }
        // A "---" before any content is the start of the one document.
        if (s.DocumentStart && content) {
            fault(QStringLiteral("a second YAML document (---): a site file is one document (remove the --- and what follows, "
                                 "or make it a file of its own)"));
            break;
        }
        // Reported at the "..." line, not at the content after it.
        if (documentEnd > 0 && s.HasContent()) {
            faults.push_back({documentEnd, QStringLiteral("the document ends here (...) but the file goes on: a site file is one document")});
            break;
        }
        // The "---" line itself never counts as content, even with text after it.
        content = content || (s.HasContent() && !s.DocumentStart);
        const QString text = s.Content;
        if (s.TabInIndent && s.FlowDepth == 0 && s.HasContent()) {
            fault(QStringLiteral("a tab in the indentation: indent with spaces (two for each level)"));
        } else if (s.OpenQuote >= 0) {
            // OpenQuote is a column of the whole line; taking away the indentation gives its place
            // in Content.
            fault(QStringLiteral("a quote that does not close on its line: %1").arg(VisibleText(text.mid(s.OpenQuote - s.Indent))));
        } else if (s.StrayQuotes % 2 == 1) {
            fault(QStringLiteral("a quote without its partner: %1 (a text in quotes begins and ends with one)").arg(VisibleText(text)));
        } else if (s.FlowDepth == 0 && s.HasContent() && !s.KeyColon && !s.Item && !s.DocumentStart && s.FlowDepthAfter == 0
                   && !text.startsWith(u'[') && !text.startsWith(u'{') && !text.startsWith(u'?')) {
            if (s.TightColon >= 0) {
                // For "MonTime:30" at indent 2, at is 7 and the suggestion reads "MonTime: 30".
                const int at = s.TightColon - s.Indent;
                fault(QStringLiteral("a blank missing after the colon: write %1").arg(VisibleText(text.left(at) + QStringLiteral(": ") + text.mid(at + 1).trimmed())));
            } else {
                fault(QStringLiteral("a colon missing in \"%1\": each line is a key, a colon and its value (such as MonTime: 30)")
                          .arg(VisibleText(text)));
            }
        }
    }
    return faults;
}

std::vector<TFault> YamlShapeFaults(const std::string &utf8)
{
    // Runs the parser over every document with TShape listening; TStop ends it at the first fault,
    // while any other exception is not caught here. An empty result means the parse found nothing
    // to report.
    std::istringstream in(utf8);
    YAML::Parser parser(in);
    TShape shape;
    try {
        while (parser.HandleNextDocument(shape)) {
        }
    } catch (const TShape::TStop &) {
    }
    return shape.Faults;
}

TFault YamlParserFault(const QByteArray &utf8, int line, const std::string &message)
{
    const std::vector<TScannedLine> lines = ScanLines(utf8);
    const int count = int(lines.size());
    // The parser's line is clamped into the scanned lines, so even an out-of-range line finds one;
    // the clamped line is only used for the lookups, the reply still names the given line.
    const int at = std::clamp(line, 1, std::max(count, 1));
    const TScannedLine here = count > 0 ? lines[size_t(at - 1)] : TScannedLine();

    // A bracket left open: where it opened.
    const auto unclosed = [&]() -> TFault {
        // Prefers a bracket open when the line began, then one opened on the line, and reports the
        // line where it opened.
        if (here.FlowDepth > 0)
            return {here.OpenerLine, QStringLiteral("a %1 that is not closed with %2").arg(here.Opener, Closer(here.Opener))};
        if (here.FlowDepthAfter > 0)
            return {here.OpenerLineAfter, QStringLiteral("a %1 that is not closed with %2").arg(here.OpenerAfter, Closer(here.OpenerAfter))};
        return {line, QStringLiteral("a bracket that is not closed")};
    };
    using namespace YAML::ErrorMsg;
    if (Is(message, END_OF_MAP_FLOW) || Is(message, END_OF_SEQ_FLOW))
        return unclosed();
    if (Is(message, FLOW_END))
        return {line, QStringLiteral("a } or ] that closes nothing")};
    // These come from block structure; inside brackets they mean a bracket was left open,
    // otherwise the first misindented line up to here is named.
    if (Is(message, MAP_VALUE) || Is(message, END_OF_MAP) || Is(message, END_OF_SEQ) || Is(message, BLOCK_ENTRY) || Is(message, MAP_KEY)) {
        if (here.FlowDepth > 0)
            return unclosed();
        // Such as "Note: a: b", whose second colon and blank begin another key.
        if (Is(message, MAP_VALUE) && here.KeyColons > 1)
            return {line, QStringLiteral("a second colon and blank in the value: a text that holds \": \" goes in quotes")};
        bool deeper = false;
        const int wrong = MisindentedLine(lines, at, deeper);
        if (wrong > 0)
            return {wrong, deeper ? QStringLiteral("indented deeper than the line before, whose key already has its value: line it up "
                                                   "with the keys above it")
                                  : QStringLiteral("indented as no key above it: line it up with the other keys of its section")};
        return {line, QStringLiteral("the indentation does not fit here: the keys of a section stand in one column, two spaces in "
                                     "from the section's name")};
    }
    if (Is(message, TAB_IN_INDENTATION))
        return {line, QStringLiteral("a tab in the indentation: indent with spaces (two for each level)")};
    if (Is(message, EOF_IN_SCALAR) || Is(message, DOC_IN_SCALAR))
        return {line, QStringLiteral("a quote that does not close")};
    if (StartsWith(message, INVALID_ESCAPE))
        return {line, QStringLiteral("an escape \\%1 that YAML does not know: a backslash in a quoted text is written \\\\")
                          .arg(VisibleText(QString::fromStdString(message.substr(std::strlen(INVALID_ESCAPE)))))};
    if (Is(message, INVALID_HEX) || StartsWith(message, INVALID_UNICODE))
        return {line, QStringLiteral("a \\x or \\u escape that is no character")};
    if (Is(message, BAD_FILE))
        return {line, QStringLiteral("nested deeper than a site file goes")};
    if (Is(message, UNKNOWN_TOKEN) || Is(message, CHAR_IN_SCALAR))
        return {line, QStringLiteral("a character that cannot begin a value here (such as @ or `): a text that begins with it goes in quotes")};
    // The messages about directives are matched by their fixed starts.
    if (StartsWith(message, "YAML") || StartsWith(message, "TAG") || StartsWith(message, "repeated") || StartsWith(message, "bad YAML"))
        return {line, QStringLiteral("a directive (%) this program does not take: a site file begins with its first key")};
    if (Is(message, ALIAS_NOT_FOUND) || Is(message, ANCHOR_NOT_FOUND) || Is(message, CHAR_IN_ALIAS) || Is(message, CHAR_IN_ANCHOR)
        || Is(message, MULTIPLE_ANCHORS) || Is(message, MULTIPLE_ALIASES) || Is(message, MULTIPLE_TAGS) || Is(message, ALIAS_CONTENT)
        || Is(message, CHAR_IN_TAG_HANDLE) || Is(message, TAG_WITH_NO_SUFFIX) || Is(message, END_OF_VERBATIM_TAG)
        || Is(message, UNKNOWN_ANCHOR) || Is(message, INVALID_ANCHOR) || Is(message, INVALID_ALIAS) || Is(message, INVALID_TAG))
        return {line, QStringLiteral("anchors (&), aliases (*) and tags (!) have no place in a site file: a text that begins with one "
                                     "of them goes in quotes")};
    // Any message not mapped above is passed on as the YAML reader wrote it.
    return {line, QStringLiteral("this line does not read as YAML (the YAML reader says: %1)").arg(QString::fromStdString(message))};
}

}  // namespace kpl27::site
