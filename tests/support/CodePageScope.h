// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's code page for one test, then back to what it was.

#include "data/Conversions.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace kpl27::testing {

class TCodePage {
public:
    explicit TCodePage(const char *name) : FOld(AnsiCodePage()) { EXPECT_TRUE(SetAnsiCodePage(name)); }
    ~TCodePage() { SetAnsiCodePage(FOld); }
    TCodePage(const TCodePage &) = delete;
    TCodePage &operator=(const TCodePage &) = delete;

private:
    QByteArray FOld;
};

}  // namespace kpl27::testing
