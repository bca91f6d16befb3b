#pragma once

#include <string>
#include <string_view>

#include "export/FrameLineExporter.h"

namespace tarsil {

/// The project file: the state's JSON, pretty-printed with sorted keys so
/// that two saves of one state are byte-identical and files diff well.
class JSONStateExporter final : public FrameLineExporter {
public:
    JSONStateExporter() : FrameLineExporter("Project State (JSON)", "json", true) {}

    /// @throws reelkit::JsonRecordError when a field cannot be written (NaN).
    std::string exportState(const ProjectState& state) const override;

    /// Reads a project file back; replaced camera and mode ids are mapped.
    /// @throws reelkit::JsonRecordError naming the first key that fails.
    static ProjectState decode(std::string_view data);
};

} // namespace tarsil
