// SPDX-License-Identifier: GPL-3.0-or-later
// Site files as people edit them (YAML) and tools write them (JSON): any
// bytes go through the reader that plan and apply use. A file may be refused;
// the reader must never crash, hang or hold memory without bound.
//
// The oracle: a file the reader takes is written again (YAML and JSON), and
// what is written reads back to the same site, which writes the same text.

#include "data/Conversions.h"
#include "data/SiteFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace kpl27;

namespace {

TSiteConfig Reread(const QByteArray &text, const char *what, const QByteArray &input)
{
    try {
        return ParseSiteText(text, QStringLiteral("written.yaml"));
    } catch (const ESiteFileError &e) {
        std::fprintf(stderr, "A site the reader took does not read back from its %s text:\n%s\n--- input:\n%s\n--- written:\n%s\n",
                     what, e.Message().toUtf8().constData(), input.constData(), text.constData());
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool codePage = SetAnsiCodePage("windows-1251");
    (void)codePage;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TSiteConfig site;
    try {
        site = ParseSiteText(input, QStringLiteral("site.yaml"));
    } catch (const ESiteFileError &) {
        return 0;
    }
    const QByteArray yaml = SiteText(site);
    const QByteArray again = SiteText(Reread(yaml, "YAML", input));
    const QByteArray fromJson = SiteText(Reread(SiteText(site, true), "JSON", input));
    if (again != yaml || fromJson != yaml) {
        std::fprintf(stderr, "A site read back differs:\n--- input:\n%s\n--- written:\n%s\n--- read back and written:\n%s\n--- "
                             "through JSON:\n%s\n",
                     input.constData(), yaml.constData(), again.constData(), fromJson.constData());
        __builtin_trap();
    }
    return 0;
}
