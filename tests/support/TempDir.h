#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit::test {

/// A fresh folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }
    /// `relative` inside the folder (nothing is created).
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return m_path / relative;
    }
    /// Writes `content` to `relative`, creating parent folders; returns the path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const;
    /// Creates the folder `relative` with its parents; returns the path.
    std::filesystem::path makeDir(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_path;
};

/// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

/// The whole content of a file, or "" when it cannot be read.
std::string readText(const std::filesystem::path& path);

/// The project's copy of public-standard reference data (ASC MHL schemas,
/// FDL schemas and samples), under tests/fixtures/reference.
std::filesystem::path referenceDataDir();

} // namespace reelkit::test
