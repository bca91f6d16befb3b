#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "film/EnumText.h"
#include "film/FilmFormat.h"

namespace tarsil {

/// Which aperture roles, and so which formats, the film pickers offer. Its
/// raw value is also its label in the panel and its form in JSON.
enum class FilmRoleFilter { cameraCapture, telecine, projection, manufacturerVariants, allReferences };

inline constexpr std::array<FilmRoleFilter, 5> allFilmRoleFilters{
    FilmRoleFilter::cameraCapture, FilmRoleFilter::telecine, FilmRoleFilter::projection,
    FilmRoleFilter::manufacturerVariants, FilmRoleFilter::allReferences};

/// The label: "Camera Capture", "Telecine", "Projection", "Manufacturer
/// Variants", "All References".
std::string_view toString(FilmRoleFilter filter) noexcept;
template <> std::optional<FilmRoleFilter> fromString<FilmRoleFilter>(std::string_view);

/// Camera-capture apertures pass every filter; a scan reference only
/// `allReferences`.
bool includes(FilmRoleFilter filter, FilmApertureRole role) noexcept;
/// Whether formats whose default aperture is a source / precision variant
/// are offered.
bool includesSourceVariants(FilmRoleFilter filter) noexcept;

} // namespace tarsil
