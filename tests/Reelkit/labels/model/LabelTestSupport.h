#pragma once

#include <string>

#include "labels/model/TagsmithSet.h"

namespace reelkit::test {

/// A drive with a fresh identifier; other fields as a test needs them.
inline Drive makeDrive(std::string name, Copy copy, std::int64_t order = 0,
                       AudioState audio = AudioState::audio) {
    Drive drive;
    drive.id = Uuid::random();
    drive.name = std::move(name);
    drive.copy = copy;
    drive.order = order;
    drive.audio = audio;
    return drive;
}

inline std::vector<std::string> namesOf(const std::vector<Drive>& drives) {
    std::vector<std::string> names;
    for (const auto& drive : drives) names.push_back(drive.name);
    return names;
}

} // namespace reelkit::test
