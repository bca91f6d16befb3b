#pragma once

#include <QColorSpace>

#include "stills/lut_burn_in/OutputColorSpace.h"

namespace reelkit {

/// A new Qt colour space that tags a still baked into `space`, read from its
/// ICC profile; invalid when Qt rejects the profile. Rec.709 gamma 2.4 falls
/// back to the same primaries and gamma built by Qt itself, so it is never
/// invalid. Safe to call from any thread.
QColorSpace outputQColorSpace(OutputColorSpace space);

} // namespace reelkit
