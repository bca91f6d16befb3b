#pragma once
// The frame-leader scene of a 4096 x 2160 mode that the render benchmarks
// draw: two frame lines with shading, a centre mark and corners, the lens
// circle, stars, format arrows, ratio labels and every text.
#include <string>

#include "cameras/CameraDatabase.h"
#include "model/ProjectState.h"

namespace tarsil::bench {

inline ProjectState leaderScene() {
    ProjectState state(std::string(CameraDatabase::customCameraID), std::nullopt,
                       std::string(CameraDatabase::customModeID),
                       std::string(CameraDatabase::customResolutionID), Codec::custom, 1);
    state.customCanvasW = 4096;
    state.customCanvasH = 2160;
    FrameLine a = state.frameLine(FrameLineID::a);
    a.frameW = 4096;
    a.frameH = 1716;
    a.shading = Shading::pct50;
    a.centerMark = CenterMark::smallCross;
    state.setFrameLine(a);
    FrameLine b = state.frameLine(FrameLineID::b);
    b.enabled = true;
    b.frameW = 3840;
    b.frameH = 2160;
    b.style = FrameLineStyle::corner;
    b.guideColor = FrameGuideColor::green;
    state.setFrameLine(b);
    FrameLeader& leader = state.frameLeader;
    leader.showLines = {FrameLineID::a, FrameLineID::b};
    leader.title = {"NIGHTFALL", 72};
    leader.director = {"Director Name", 28};
    leader.directorPrefix = true;
    leader.dop = {"Camera Name", 28};
    leader.dopPrefix = true;
    leader.dopSuffix = "ASC";
    leader.text1 = {"Camera A", 18};
    leader.text2 = {"Day 12", 18};
    leader.circle = true;
    leader.formatArrowLines = {FrameLineID::a, FrameLineID::b};
    leader.showRatioA = true;
    leader.showRatioB = true;
    return state;
}

} // namespace tarsil::bench
