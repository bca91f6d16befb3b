#pragma once

#include <string>
#include <vector>

#include "film/FilmFormat.h"

namespace tarsil {

/// Consistency and provenance checks over a list of film formats. Each
/// operation returns issue lines in the order the checks find them; an empty
/// list means consistent. Pure; never fails, never stops early.
///
/// Lines take one of three forms: "<format id>: message",
/// "<format id>: <aperture id>: message" for an aperture found by a format
/// check, and "<format id>/<aperture id>: message" for aperture geometry.
class FilmCatalogValidator {
public:
    FilmCatalogValidator() = delete;

    /// Duplicate ids and names first, then per format: structure, geometry,
    /// format rules, sources.
    static std::vector<std::string> validate(const std::vector<FilmFormatStandard>& formats);
    static std::vector<std::string> structuralIssues(const FilmFormatStandard& format);
    static std::vector<std::string> geometryIssues(const FilmFormatStandard& format);
    static std::vector<std::string> apertureGeometryIssues(const FilmApertureReference& aperture,
                                                           const FilmFormatStandard& format);
    static std::vector<std::string> formatSpecificIssues(const FilmFormatStandard& format);
    static std::vector<std::string> sourceIssues(const FilmFormatStandard& format,
                                                 const std::vector<FilmFormatStandard>& all);
};

} // namespace tarsil
