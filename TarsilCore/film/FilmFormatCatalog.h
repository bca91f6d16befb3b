#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "film/FilmFormat.h"
#include "film/FilmRoleFilter.h"

namespace tarsil {

/// The built-in, read-only catalogue of film formats and the lookups the
/// pickers use. The list is built once, on first use, safely under
/// concurrent first calls, and never changes; every lookup may run on any
/// thread.
class FilmFormatCatalog {
public:
    FilmFormatCatalog() = delete;

    /// The whole catalogue in catalogue order, disabled formats included.
    static const std::vector<FilmFormatStandard>& formats();
    /// The first format whose id equals `id` exactly; disabled ones too.
    static std::optional<FilmFormatStandard> format(const FilmFormatID& id);
    static std::optional<FilmFormatStandard> format(std::string_view id);
    /// Enabled formats that are not hidden source variants under `filter`
    /// and have an aperture it shows, in catalogue order.
    static std::vector<FilmFormatStandard> pickerFormats(
        FilmRoleFilter filter = FilmRoleFilter::cameraCapture);
    /// The same selection over another list of formats, in its order.
    static std::vector<FilmFormatStandard> pickerFormats(
        const std::vector<FilmFormatStandard>& candidates, FilmRoleFilter filter);
    /// The apertures of `format` whose role `filter` includes, in order. The
    /// format need not come from the catalogue.
    static std::vector<FilmApertureReference> visibleApertures(const FilmFormatStandard& format,
                                                               FilmRoleFilter filter);
    /// The order in which the picker groups formats: the families in
    /// declaration order.
    static constexpr const std::array<FilmFormatFamily, 9>& familyOrder() {
        return allFilmFormatFamilies;
    }

    static inline const FilmFormatID regular8ID{"film-regular8"};
    static inline const FilmFormatID super8ID{"film-super8"};
    static inline const FilmFormatID standard16ID{"film-standard16"};
    static inline const FilmFormatID super16ID{"film-super16"};
    static inline const FilmFormatID academy4PerfID{"film-35-academy-4p"};
    static inline const FilmFormatID anamorphic4PerfID{"film-35-ana-4p"};
    static inline const FilmFormatID super35Full4PerfID{"film-s35-full-4p"};
    static inline const FilmFormatID super35ANSI4PerfID{"film-s35-ansi-4p"};
    static inline const FilmFormatID super35ANSI3PerfID{"film-s35-ansi-3p"};
    static inline const FilmFormatID super35ANSI2PerfID{"film-s35-ansi-2p"};
    static inline const FilmFormatID sixtyFive5PerfID{"film-65-5p"};
    static inline const FilmFormatID imax15PerfID{"film-imax-15p"};
    static inline const FilmFormatID seventyPrint5PerfID{"film-70-print-5p"};
    static inline const FilmFormatID vistaVision8PerfID{"film-vv-8p"};
    static inline const FilmFormatID sixtyFive8PerfPendingID{"film-65-8p-pending"};
    static inline const FilmFormatID sixtyFive10PerfPendingID{"film-65-10p-pending"};
    static inline const FilmApertureID super8ProjectorApertureID{"film-super8-projector"};
    static inline const FilmApertureID super8Max8ApertureID{"film-super8-max8"};
    static inline const FilmApertureID super16TKApertureID{"film-super16-tk169"};
};

} // namespace tarsil
