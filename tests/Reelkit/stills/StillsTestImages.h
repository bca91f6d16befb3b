#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

namespace reelkit::test::stills {

/// A grey picture with black bands of `top` and `bottom` rows and `left` and
/// `right` columns.
QImage barred(int width, int height, int top, int bottom, int left = 0, int right = 0,
              QImage::Format format = QImage::Format_RGB32);

/// Writes `image` with Qt's writer in `format` ("png", "jpeg", "tiff").
std::filesystem::path save(const QImage& image, const std::filesystem::path& file, const char* format);

/// A valid PNG of 8 × 8 pixels whose header declares `side` × `side`.
std::filesystem::path pngDeclaring(const std::filesystem::path& file, std::uint32_t side);

/// Runs a program found on PATH (or at an absolute path) with `arguments`;
/// nothing when it is not installed. Standard output and error are collected together.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};
std::optional<ToolRun> runTool(const std::string& program, const std::vector<std::string>& arguments);

} // namespace reelkit::test::stills
