#pragma once

#include <QImage>

namespace reelkit {

/// A new image, as QImage(width, height, format) makes it (rows padded to
/// four bytes, pixels uninitialised), in memory from
/// LargeMemory::allocate, so that a recording-size picture or a large still
/// faults in by huge pages. Null when the size is not valid for the format
/// or the memory cannot be had.
QImage largeImage(int width, int height, QImage::Format format);

} // namespace reelkit
