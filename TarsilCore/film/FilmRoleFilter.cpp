/*
 * Converts film role filters to and from their labels and decides which aperture roles each one
 * lets through. The labels are spelled once, in toString, and fromString searches them, so the two
 * directions cannot drift apart.
 */
#include "film/FilmRoleFilter.h"

namespace tarsil {

std::string_view toString(FilmRoleFilter filter) noexcept {
    switch (filter) {
    case FilmRoleFilter::cameraCapture: return "Camera Capture";
    case FilmRoleFilter::telecine: return "Telecine";
    case FilmRoleFilter::projection: return "Projection";
    case FilmRoleFilter::manufacturerVariants: return "Manufacturer Variants";
    case FilmRoleFilter::allReferences: return "All References";
    }
    return "Camera Capture";
}

template <> std::optional<FilmRoleFilter> fromString<FilmRoleFilter>(std::string_view text) {
    // Matching is exact, case included: "Telecine" is found, while "telecine" gives an empty
    // result.
    for (auto filter : allFilmRoleFilters)
        if (toString(filter) == text) return filter;
    return std::nullopt;
}

bool includes(FilmRoleFilter filter, FilmApertureRole role) noexcept {
    // Camera capture passes before the filter is examined, which is why the cameraCapture case
    // below can simply return false.
    if (role == FilmApertureRole::cameraCapture) return true;
    switch (filter) {
    case FilmRoleFilter::cameraCapture: return false;
    case FilmRoleFilter::telecine: return role == FilmApertureRole::telecineReference;
    case FilmRoleFilter::projection: return role == FilmApertureRole::projectionReference;
    case FilmRoleFilter::manufacturerVariants: return role == FilmApertureRole::manufacturerVariant;
    case FilmRoleFilter::allReferences: return true;
    }
    return false;
}

bool includesSourceVariants(FilmRoleFilter filter) noexcept {
    return filter == FilmRoleFilter::manufacturerVariants || filter == FilmRoleFilter::allReferences;
}

} // namespace tarsil
