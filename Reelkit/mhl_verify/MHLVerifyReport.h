#pragma once

#include <string>

#include "mhl/MHLVerifyEngine.h"

namespace reelkit {

/// The saved forms of a verification report: plain text for people and a
/// CSV table for spreadsheets. Built from the report alone; pure, any thread.
///
/// Names come from the media and may hold any byte: the text form shows
/// control characters escaped (\xNN) and the CSV quotes every field that
/// holds a comma, a quote, a line feed or a carriage return, so no name can
/// pass itself off as a line of the report.
namespace MHLVerifyReport {

/// The text report, ending with a line feed.
std::string textReport(const MHLVerifyEngine::Report& report);

/// The CSV report "scope,path,status,detail", ending with a line feed. A
/// cancelled report carries a "cancelled" row right after the header.
std::string csvReport(const MHLVerifyEngine::Report& report);

} // namespace MHLVerifyReport

} // namespace reelkit
