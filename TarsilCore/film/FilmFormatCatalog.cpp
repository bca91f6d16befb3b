/*
 * Looks up and filters film formats over one shared list, which formats() builds on first use and
 * the other functions only read. An id lookup scans that list and hands back a copy, or nothing.
 * The picker selection drops disabled formats, then hidden source variants, then those with no
 * aperture to show; its one-argument form applies the same rules to the built-in list.
 */
#include "film/FilmFormatCatalog.h"

#include <algorithm>

#include "film/FilmFormatCatalogContents.h"

namespace tarsil {

const std::vector<FilmFormatStandard>& FilmFormatCatalog::formats() {
    // A function-local static: the language guarantees one build even when
    // the first calls race.
    static const std::vector<FilmFormatStandard> catalogue = detail::buildFilmFormats();
    return catalogue;
}

std::optional<FilmFormatStandard> FilmFormatCatalog::format(const FilmFormatID& id) {
    // The explicit view selects the other overload; passing id itself would call this function
    // again without end.
    return format(std::string_view(id.rawValue));
}

std::optional<FilmFormatStandard> FilmFormatCatalog::format(std::string_view id) {
    const auto& all = formats();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const auto& f) { return f.id.rawValue == id; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

std::vector<FilmApertureReference> FilmFormatCatalog::visibleApertures(
    const FilmFormatStandard& format, FilmRoleFilter filter) {
    std::vector<FilmApertureReference> visible;
    for (const auto& aperture : format.apertures)
        if (includes(filter, aperture.role)) visible.push_back(aperture);
    return visible;
}

std::vector<FilmFormatStandard> FilmFormatCatalog::pickerFormats(FilmRoleFilter filter) {
    return pickerFormats(formats(), filter);
}

std::vector<FilmFormatStandard> FilmFormatCatalog::pickerFormats(
    const std::vector<FilmFormatStandard>& candidates, FilmRoleFilter filter) {
    std::vector<FilmFormatStandard> picked;
    for (const auto& format : candidates) {
        if (!format.isEnabled) continue;
        // The tier is an optional, so a format without a default aperture compares unequal here
        // and goes on to the aperture test.
        if (format.authorityTier() == FilmAuthorityTier::sourcePrecisionVariant &&
            !includesSourceVariants(filter))
            continue;
        const bool showsAnAperture =
            std::any_of(format.apertures.begin(), format.apertures.end(),
                        [&](const auto& a) { return includes(filter, a.role); });
        if (showsAnAperture) picked.push_back(format);
    }
    return picked;
}

} // namespace tarsil
