#pragma once

#include <string>
#include <vector>

#include "app/SelfCheckDispatch.h"

namespace reelkit {

/// The self-check table of this build: every flag of selfCheckFlags(), the
/// modes that are built running their checks (reading what they need of
/// `arguments`, such as "--mock"), the others saying that they are not
/// available.
std::vector<SelfCheck> selfCheckModes(const std::vector<std::string>& arguments);

} // namespace reelkit
