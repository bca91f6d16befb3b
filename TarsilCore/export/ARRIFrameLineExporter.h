#pragma once

#include <string>

#include "export/ExportCatalogue.h"
#include "export/FrameLineExporter.h"

namespace tarsil {

/// Every enabled and shown frame line of a state as the XML file ARRI
/// cameras load: the "framelines 2.2" schema for the current bodies, the
/// legacy file (with a camera block from a fixed table) for the older ones.
/// Each line's style is written as segments whose edges are fractions of the
/// active photosite area.
class ARRIFrameLineExporter final : public FrameLineExporter {
public:
    explicit ARRIFrameLineExporter(ExportCatalogue catalogue = ExportCatalogue::database())
        : FrameLineExporter("ARRI Camera Frame Line File", "xml", true), m_catalogue(std::move(catalogue)) {}

    /// @throws ExportError (invalidState) with the first refusal found.
    std::string exportState(const ProjectState& state) const override;

private:
    ExportCatalogue m_catalogue;
};

} // namespace tarsil
