#pragma once

#include "planner/CardwiseFormat.h"

class QLocale;

namespace reelkit {

/// How `locale` writes numbers: its decimal and group separators and its
/// grouping, read from Qt's own rendering of sample numbers.
CardwiseNumberStyle cardwiseNumberStyle(const QLocale& locale);

/// The style of the user's locale (QLocale::system()), the one planner texts
/// are shown in.
CardwiseNumberStyle cardwiseSystemNumberStyle();

} // namespace reelkit
