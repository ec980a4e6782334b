// SPDX-License-Identifier: GPL-3.0-or-later
// The code pages the station's names travel in, on every platform alike.
#include "data/CodePage.h"

#include <gtest/gtest.h>

using namespace kpl27;

namespace {

// One round-trip case holds a code page name, the text as UTF-16 and the exact bytes that text
// must have in that code page.
struct TRoundTrip {
    const char *CodePage;
    const char16_t *Text;
    QByteArray Bytes;
};

// Every case must work in both directions. Encoding must give exactly Bytes and report lossless,
// and decoding those bytes must give back the text and report valid. Code page names match
// regardless of case: "WINDOWS-1252" is accepted like "windows-1252".
TEST(CodePage, TextAndBytesMatchInEachCodePage)
{
    const TRoundTrip cases[] = {
        // windows-1252's 0x80-0x9F are letters, not control characters.
        {"windows-1252", u"\u20AC 5 \u0160\u017D\u201E", QByteArray("\x80 5 \x8A\x8E\x84")},
        {"WINDOWS-1252", u"Caf\u00E9", QByteArray("Caf\xE9")},
        {"windows-1251", u"\u041A\u0432. 12", QByteArray("\xCA\xE2. 12")},
        {"GBK", u"\u5F20\u4E09 301", QByteArray("\xD5\xC5\xC8\xFD 301")},
        {"gb2312", u"\u674E", QByteArray("\xC0\xEE")},
        {"Big5", u"\u738B", QByteArray("\xA4\xFD")},
        {"Shift_JIS", u"\u7530\u4E2D", QByteArray("\x93\x63\x92\x86")},
        {"windows-949", u"\uAE40", QByteArray("\xB1\xE8")},
        {"KOI8-R", u"\u0416", QByteArray("\xF6")},
        {"ISO-8859-2", u"\u0141", QByteArray("\xA3")},
        {"UTF-8", u"\u00E9", QByteArray("\xC3\xA9")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.CodePage);
        const QString text = QString::fromUtf16(c.Text);
        EXPECT_TRUE(CodePageKnown(c.CodePage));
        // The flag starts false, so only the encoder setting it to true can pass the check below.
        bool lossless = false;
        EXPECT_EQ(EncodeCodePage(c.CodePage, text, &lossless), c.Bytes);
        EXPECT_TRUE(lossless);
        // The flag starts false, so the decoder must set it true itself.
        bool valid = false;
        EXPECT_EQ(DecodeCodePage(c.CodePage, c.Bytes, &valid), text);
        EXPECT_TRUE(valid);
    }
}

// A character the code page cannot hold must clear the lossless flag. The output must contain no
// 'a' or 'e', so no ASCII look-alike is put in its place.
TEST(CodePage, CharacterTheCodePageCannotHoldIsReportedNotReplacedByALookAlike)
{
    const std::pair<const char *, const char16_t *> cases[] = {
        {"windows-1252", u"\u5F20"},       // a Chinese name in a Western code page
        {"windows-1252", u"\u0101"},       // best fit would give "a"
        {"windows-1251", u"\u00E9"},       // best fit would give "e"
        {"GBK", u"\u20AC\uAE40"},          // Hangul in GBK
        {"ISO-8859-1", u"\u20AC"},
    };
    for (const auto &[codePage, text] : cases) {
        SCOPED_TRACE(codePage);
        // The flag starts true, so the test sees the encoder clear it.
        bool lossless = true;
        const QByteArray bytes = EncodeCodePage(codePage, QString::fromUtf16(text), &lossless);
        EXPECT_FALSE(lossless);
        EXPECT_FALSE(bytes.contains('a'));
        EXPECT_FALSE(bytes.contains('e'));
    }
}

TEST(CodePage, UnknownNamesAndBrokenBytesAreRefused)
{
    // An empty name, an unknown name and an unsupported numbered page are all unknown. Encoding
    // and decoding then give empty results and clear the flag.
    for (const QByteArray name : {QByteArray(), QByteArray("no-such-page"), QByteArray("windows-9999")}) {
        SCOPED_TRACE(name.constData());
        EXPECT_FALSE(CodePageKnown(name));
        bool ok = true;
        EXPECT_TRUE(EncodeCodePage(name, QStringLiteral("abc"), &ok).isEmpty());
        EXPECT_FALSE(ok);
        ok = true;
        EXPECT_TRUE(DecodeCodePage(name, "abc", &ok).isEmpty());
        EXPECT_FALSE(ok);
    }
    // A lead byte of GBK with nothing valid after it.
    bool valid = true;
    // The length is passed explicitly, so the bytes are used exactly as written. A broken
    // multi-byte sequence must clear valid, but the readable 'A' in front of it is still decoded.
    const QString text = DecodeCodePage("GBK", QByteArray("A\xD5\x7F", 3), &valid);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(text.startsWith(QLatin1Char('A')));
}

}  // namespace
