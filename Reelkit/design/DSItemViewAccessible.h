#pragma once

namespace reelkit::DS {

/// Lists and tables (a log, a dropdown's list, a table of devices) as a
/// screen reader meets them: each row, cell and header tells the reader
/// it is showing only while its view shows it, so a page out of view, or
/// a dropdown's closed list, is not read as part of the page shown. Qt's
/// own tells it by the place of the row alone. Once, for the application.
void installItemViewReading();

} // namespace reelkit::DS
