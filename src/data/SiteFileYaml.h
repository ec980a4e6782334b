// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The faults a hand edit leaves in a site file's YAML, said in our words at
// the line where they are: a tab in the indentation, a quote that does not
// close on its line or one that closes what never opened, a line without
// its colon or with no blank after it, a line indented as nothing above it
// is, a bracket not closed, a second document, an alias, nesting deeper
// than a site file goes. The parser itself tells the line after a missing
// quote, and in its own words; these functions find the line and the words.

#include "SiteFileRules.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace kpl27::site {

// What a look at the text line by line finds, before the text is parsed:
// faults a parser would miss or place on another line.
std::vector<TFault> YamlLineFaults(const QByteArray &utf8);

// The shape of the parsed text: one document, no alias, at most a few
// levels deep. Empty when it fits. Throws YAML::Exception for text the
// parser refuses (see YamlParserFault).
std::vector<TFault> YamlShapeFaults(const std::string &utf8);

// The parser's refusal (its message and line, from 1) said in our words, at
// the line where the fault is.
TFault YamlParserFault(const QByteArray &utf8, int line, const std::string &message);

}  // namespace kpl27::site
