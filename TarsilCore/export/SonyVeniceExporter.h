#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "export/ExportCatalogue.h"
#include "export/FrameLineExporter.h"
#include "model/FrameLine.h"

namespace tarsil {

/// The colours a CineAlta camera draws an imported frame line in.
enum class SonyFrameLineColor { white, yellow, cyan, green, magenta, red, blue };

inline constexpr std::array<SonyFrameLineColor, 7> allSonyFrameLineColors{
    SonyFrameLineColor::white, SonyFrameLineColor::yellow,  SonyFrameLineColor::cyan, SonyFrameLineColor::green,
    SonyFrameLineColor::magenta, SonyFrameLineColor::red, SonyFrameLineColor::blue};

/// "White", "Yellow", … as the file writes them.
std::string_view toString(SonyFrameLineColor color) noexcept;
/// Exactly one of the seven texts (case-sensitive), else nothing.
std::optional<SonyFrameLineColor> sonyFrameLineColor(std::string_view text) noexcept;

/// One frame line of a state as the frame-line import file of Sony's
/// CineAlta cameras: the box's four corners as fractions of the active
/// area, plus a colour. Only cameras whose file the maker's own tool
/// verifies are written.
class SonyVeniceExporter final : public FrameLineExporter {
public:
    SonyVeniceExporter(FrameLineID lineID, SonyFrameLineColor color,
                       ExportCatalogue catalogue = ExportCatalogue::database())
        : FrameLineExporter("Sony CineAlta Frame Line File", "xml", true), m_lineID(lineID), m_color(color),
          m_catalogue(std::move(catalogue)) {}

    FrameLineID lineID() const noexcept { return m_lineID; }
    SonyFrameLineColor color() const noexcept { return m_color; }

    /// @throws ExportError (invalidState) with the first refusal found.
    std::string exportState(const ProjectState& state) const override;

private:
    FrameLineID m_lineID;
    SonyFrameLineColor m_color;
    ExportCatalogue m_catalogue;
};

} // namespace tarsil
