#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "export/ExportCatalogue.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

namespace tarsil::export_test {

/// xmllint --noout (an independent reader) accepts the document; does
/// nothing where xmllint is not installed.
inline void expectWellFormed(const std::string& xml) {
    const std::filesystem::path xmllint = "/usr/bin/xmllint";
    if (!std::filesystem::exists(xmllint)) return;
    const reelkit::test::TempDir dir;
    const auto file = dir.write("frame-lines.xml", xml);
    reelkit::ChildSpec spec;
    spec.executable = xmllint;
    spec.arguments = {"--noout", file.string()};
    const auto run = reelkit::runChild(spec);
    EXPECT_TRUE(run.exit.succeeded()) << run.standardError << "\n" << xml;
}

/// The catalogue camera `cameraID` with one imager mode of w x h photosites.
inline ExportCatalogue catalogueWith(const std::string& cameraID, std::int64_t w, std::int64_t h,
                                     const std::string& modeName = "Test Mode") {
    const auto* found = CameraDatabase::camera(cameraID);
    std::optional<CameraModel> camera;
    if (found) camera = *found;
    ImagerMode mode;
    mode.id = "test-mode";
    mode.displayName = modeName;
    mode.activePhotositesW = w;
    mode.activePhotositesH = h;
    return {[camera](const ProjectState&) { return camera; }, [mode](const ProjectState&) {
                return std::optional<ImagerMode>(mode);
            }};
}

} // namespace tarsil::export_test
