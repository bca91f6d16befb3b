#pragma once

// Private to the film library: the catalogue's literal records.

#include <vector>

#include "film/FilmFormat.h"

namespace tarsil::detail {

/// The 16 catalogue formats in catalogue order. Pure; called once by
/// `FilmFormatCatalog::formats()`.
std::vector<FilmFormatStandard> buildFilmFormats();

} // namespace tarsil::detail
