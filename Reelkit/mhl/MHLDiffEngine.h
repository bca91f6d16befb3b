#pragma once

#include "mhl/MHLManifest.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace reelkit {

/// Whether two copies carry the same media, answered from their MHL records
/// alone: no file is read or hashed. Each side is a manifest file or a
/// folder with MHL histories.
namespace MHLDiffEngine {

/// What a side records for one path, folded over its generations.
struct SideEntry {
    /// Per format, the digest of the oldest generation that recorded it
    /// without a "failed" action.
    std::map<MHLHashFormat, std::string> hashes;
    std::optional<std::int64_t> size;                ///< newest recorded
    std::optional<std::string> lastModificationDate; ///< newest recorded, as written
    bool operator==(const SideEntry&) const = default;
};

/// Paths are NFC-normalised and relative to the folder the side was loaded
/// from (for a folder holding several scopes, each scope's paths carry the
/// scope's place below that folder).
using SideEntries = std::map<std::string, SideEntry>;

struct Side {
    std::filesystem::path url;
    std::string label;
    SideEntries entries;
    int generations = 0;
    std::set<MHLHashFormat> formats;
    /// Paths some generation records with a "failed" action, sorted.
    std::vector<std::string> documentedFailures;
};

struct Difference {
    enum class Kind {
        onlyInA,
        onlyInB,
        hashMismatch,
        sizeMismatch,
        timeOnly,
        documentedFailure,
        /// A shared path that no checksum format of both sides covers: its
        /// content was not compared.
        notCompared,
    };
    Kind kind = Kind::onlyInA;
    std::string path;
    MHLHashFormat format = MHLHashFormat::xxh64;  ///< hashMismatch
    std::string hashA, hashB;                     ///< hashMismatch
    std::optional<std::int64_t> sizeA, sizeB;     ///< sizeMismatch
    std::optional<std::string> dateA, dateB;      ///< timeOnly
    std::string side;                             ///< documentedFailure: the side's label
    std::set<MHLHashFormat> formatsA, formatsB;   ///< notCompared

    std::string id() const;
    bool operator==(const Difference&) const = default;
};

enum class Verdict { match, timingDiffersOnly, layoutDiffers, differs, notComparable };
std::string_view toString(Verdict verdict) noexcept;
/// match and timingDiffersOnly.
bool isClean(Verdict verdict) noexcept;

struct Report {
    Side sideA, sideB;
    Verdict verdict = Verdict::match;
    std::vector<Difference> differences;
    int sharedPaths = 0;
    std::set<MHLHashFormat> comparedFormats;
    std::chrono::system_clock::time_point finishedAt;

    int contentDifferenceCount() const;
    int onlyInACount() const;
    int onlyInBCount() const;
    int timeOnlyCount() const;
    int notComparedCount() const;
};

class DiffError : public std::runtime_error {
public:
    enum class Kind { noHistory, unreadable };
    /// "NAME is neither an .mhl file nor a folder with an ascmhl history."
    static DiffError noHistory(std::filesystem::path url);
    /// "NAME: UNDERLYING"
    static DiffError unreadable(std::filesystem::path url, const std::string& underlying);
    Kind kind() const noexcept { return m_kind; }
    const std::filesystem::path& url() const noexcept { return m_url; }

private:
    DiffError(Kind kind, std::filesystem::path url, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_url(std::move(url)) {}
    Kind m_kind;
    std::filesystem::path m_url;
};

/// Loads a manifest file (extension ".mhl", any case) or every history
/// found at and below a folder. @throws DiffError
Side loadSide(const std::filesystem::path& url, const std::string& label);

/// Folds manifests, oldest generation first, into one entry per path.
struct Distilled {
    SideEntries entries;
    std::vector<std::string> failures;  ///< sorted
};
Distilled distil(std::vector<MHLManifest> manifests);

std::set<MHLHashFormat> formats(const SideEntries& entries);

/// Never fails. `now` stamps the report.
Report compare(const Side& sideA, const Side& sideB,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

/// The plain-text report, ending with a line feed.
std::string textReport(const Report& report);

/// `path` in Unicode normalisation form C, so that precomposed and
/// decomposed spellings of a name are one path.
std::string normalizedPath(const std::string& path);

} // namespace MHLDiffEngine

} // namespace reelkit
