#include <algorithm>

#include <gtest/gtest.h>

#include "ViewModelHarness.h"
#include "film/FilmFormatCatalog.h"

namespace tarsil::app {
namespace {

using test::ViewModelHarness;

const ComparisonFormat& comparisonLast(const ProjectViewModel& model) {
    return model.state().comparisonFormats.back();
}

bool comparisonSame(const ImagerMode& a, const ImagerMode& b) {
    return a.displayName == b.displayName && a.activePhotositesW == b.activePhotositesW &&
           a.activePhotositesH == b.activePhotositesH && a.sensorWidthMM == b.sensorWidthMM &&
           a.sensorHeightMM == b.sensorHeightMM;
}

TEST(TarsilAppComparisonTest, AddingStopsAtFiveEntries) {
    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    for (int i = 0; i < 7; ++i) model->addComparisonFormat();
    EXPECT_EQ(model->state().comparisonFormats.size(), 5u);
}

TEST(TarsilAppComparisonTest, ANewEntryFollowsTheSourceFilter) {
    ViewModelHarness h;
    ProjectState film = test::defaultSetup();
    film.compareSourceFilter = CompareSourceFilter::film;
    auto model = h.make(film);
    model->addComparisonFormat();
    const auto formats = model->comparisonFilmFormats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(comparisonLast(*model).filmFormatID, formats.front().id.rawValue);
    EXPECT_EQ(comparisonLast(*model).filmApertureID, formats.front().defaultApertureID.rawValue);
    EXPECT_TRUE(comparisonLast(*model).cameraID.empty());

    // Digital: the main camera's default variant and its first mode with a
    // published size, not the current mode.
    auto digital = h.make(test::defaultSetup());
    digital->addComparisonFormat();
    const auto& entry = comparisonLast(*digital);
    EXPECT_EQ(entry.cameraID, "venice-2-8k");
    const auto* camera = CameraDatabase::camera("venice-2-8k");
    const auto& modes = camera->imagerModesFor(entry.softwareVariantID);
    const auto first = std::find_if(modes.begin(), modes.end(),
                                    [](const ImagerMode& m) { return m.hasPublishedPhysicalGeometry(); });
    ASSERT_NE(first, modes.end());
    EXPECT_EQ(entry.imagerModeID, first->id);
    EXPECT_FALSE(entry.filmFormatID);
}

TEST(TarsilAppComparisonTest, EligibleCamerasNeedAPublishedSize) {
    ViewModelHarness h;
    // The user's camera without a physical size is never offered, so a new
    // entry takes the first eligible camera of the catalogue.
    ProjectState custom = test::setupFor(std::string(CameraDatabase::customCameraID));
    auto model = h.make(custom);
    auto eligible = model->comparisonEligibleCameras();
    ASSERT_FALSE(eligible.empty());
    EXPECT_NE(eligible.back().id, CameraDatabase::customCameraID);
    model->addComparisonFormat();
    EXPECT_EQ(comparisonLast(*model).cameraID, eligible.front().id);

    model->setCustomGeometryEnabled(true);
    eligible = model->comparisonEligibleCameras();
    EXPECT_EQ(eligible.back().id, CameraDatabase::customCameraID);

    // A combined legacy entry is offered only while an entry uses it.
    const auto& all = CameraDatabase::cameras();
    const auto legacy = std::find_if(all.begin(), all.end(), [](const CameraModel& c) {
        const auto modes = c.allImagerModes();
        return c.legacyCombined.value_or(false) &&
               std::any_of(modes.begin(), modes.end(), [](const ImagerMode& m) { return m.hasPublishedPhysicalGeometry(); });
    });
    ASSERT_NE(legacy, all.end());
    auto offers = [&](const std::string& id) {
        const auto list = model->comparisonEligibleCameras();
        return std::any_of(list.begin(), list.end(), [&](const CameraModel& c) { return c.id == id; });
    };
    EXPECT_FALSE(offers(legacy->id));
    model->setComparisonCamera(comparisonLast(*model).id, legacy->id);
    EXPECT_TRUE(offers(legacy->id));
}

TEST(TarsilAppComparisonTest, ModesSharedByVariantsAreListedOnce) {
    // A camera whose later variant repeats a mode of an earlier one.
    const CameraModel* shared = nullptr;
    for (const auto& camera : CameraDatabase::cameras()) {
        for (std::size_t v = 1; v < camera.softwareVariants.size() && !shared; ++v)
            for (const auto& mode : camera.softwareVariants[v].imagerModes)
                if (mode.hasPublishedPhysicalGeometry() &&
                    std::any_of(camera.softwareVariants[0].imagerModes.begin(),
                                camera.softwareVariants[0].imagerModes.end(),
                                [&](const ImagerMode& m) { return comparisonSame(m, mode); }))
                    shared = &camera;
        if (shared) break;
    }
    ASSERT_TRUE(shared);
    const auto& second = shared->softwareVariants[1];
    const auto repeated = std::find_if(second.imagerModes.begin(), second.imagerModes.end(), [&](const ImagerMode& mode) {
        return std::any_of(shared->softwareVariants[0].imagerModes.begin(),
                           shared->softwareVariants[0].imagerModes.end(),
                           [&](const ImagerMode& m) { return comparisonSame(m, mode); });
    });

    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    model->addComparisonFormat();
    const auto id = comparisonLast(*model).id;
    model->setComparisonCamera(id, shared->id);
    ComparisonFormat entry = comparisonLast(*model);
    entry.softwareVariantID = second.id;
    entry.imagerModeID = repeated->id;

    std::size_t listed = 0;
    std::string firstTag;
    for (const auto& group : model->comparisonModeGroups(entry))
        for (const auto& choice : group.choices)
            if (comparisonSame(choice.mode, *repeated)) {
                if (listed++ == 0) firstTag = choice.tag;
            }
    EXPECT_EQ(listed, 1u);
    EXPECT_EQ(firstTag.substr(0, firstTag.find('\x1f')), shared->softwareVariants[0].id);
    EXPECT_EQ(model->comparisonModeTag(entry), firstTag);
}

TEST(TarsilAppComparisonTest, ACameraWithoutOrWithOneVariantGivesOneUntitledGroup) {
    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    model->addComparisonFormat();
    const auto groups = model->comparisonModeGroups(comparisonLast(*model));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups.front().title);
    ASSERT_FALSE(groups.front().choices.empty());
    // Without variants every tag starts with the separator.
    EXPECT_EQ(groups.front().choices.front().tag.front(), '\x1f');
}

TEST(TarsilAppComparisonTest, TagsSetTheVariantAndMode) {
    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    model->addComparisonFormat();
    const ComparisonFormat before = comparisonLast(*model);

    model->setComparisonModeChoice(before.id, "no-separator");
    EXPECT_EQ(comparisonLast(*model), before);

    model->setComparisonModeChoice(before.id, std::string("\x1f") + "other-mode");
    EXPECT_EQ(comparisonLast(*model).imagerModeID, "other-mode");
    EXPECT_EQ(comparisonLast(*model).softwareVariantID, before.softwareVariantID);

    model->setComparisonModeChoice(before.id, std::string("variant-x\x1f") + "mode-y");
    EXPECT_EQ(comparisonLast(*model).softwareVariantID, "variant-x");
    EXPECT_EQ(comparisonLast(*model).imagerModeID, "mode-y");

    // An unknown entry id changes nothing.
    const ProjectState state = model->state();
    model->setComparisonModeChoice(reelkit::Uuid::random(), std::string("\x1f") + "z");
    EXPECT_EQ(model->state(), state);
}

TEST(TarsilAppComparisonTest, FilmAndDigitalSwitches) {
    ViewModelHarness h;
    ProjectState film = test::defaultSetup();
    film.compareSourceFilter = CompareSourceFilter::film;
    auto model = h.make(film);
    model->addComparisonFormat();
    const auto id = comparisonLast(*model).id;
    const auto formats = model->comparisonFilmFormats();
    ASSERT_GE(formats.size(), 2u);

    model->setComparisonFilmAperture(id, "chosen-aperture");
    model->setComparisonFilmDoubleEdge(id, true);
    model->setComparisonFilmFormat(id, formats[0].id.rawValue);
    EXPECT_EQ(comparisonLast(*model).filmApertureID, "chosen-aperture");
    EXPECT_TRUE(comparisonLast(*model).filmRenderDoubleEdge);
    model->setComparisonFilmFormat(id, formats[1].id.rawValue);
    EXPECT_EQ(comparisonLast(*model).filmApertureID, formats[1].defaultApertureID.rawValue);
    EXPECT_FALSE(comparisonLast(*model).filmRenderDoubleEdge);
    model->setComparisonFilmFormat(id, "no-such-format");
    EXPECT_EQ(comparisonLast(*model).filmFormatID, formats[1].id.rawValue);

    // A film entry that already names the camera still gets its default
    // variant and first eligible mode.
    ProjectState named = model->state();
    named.comparisonFormats.back().cameraID = "venice-2-8k";
    named.comparisonFormats.back().imagerModeID = "stale";
    model->setState(named);
    model->setComparisonDigital(id, "venice-2-8k");
    const auto& entry = comparisonLast(*model);
    EXPECT_FALSE(entry.filmFormatID);
    EXPECT_FALSE(entry.filmApertureID);
    EXPECT_EQ(entry.cameraID, "venice-2-8k");
    EXPECT_NE(entry.imagerModeID, "stale");
    EXPECT_FALSE(entry.imagerModeID.empty());
}

TEST(TarsilAppComparisonTest, AHiddenChosenApertureIsStillOffered) {
    const FilmFormatStandard* format = nullptr;
    const FilmApertureReference* hidden = nullptr;
    const auto offered = FilmFormatCatalog::pickerFormats(FilmRoleFilter::cameraCapture);
    for (const auto& candidate : offered) {
        const auto visible = FilmFormatCatalog::visibleApertures(candidate, FilmRoleFilter::cameraCapture);
        for (const auto& aperture : candidate.apertures)
            if (std::none_of(visible.begin(), visible.end(),
                             [&](const FilmApertureReference& v) { return v.id == aperture.id; })) {
                hidden = &aperture;
                break;
            }
        if (hidden) {
            format = &candidate;
            break;
        }
    }
    ASSERT_TRUE(format && hidden);
    const std::string formatID = format->id.rawValue;
    const std::string apertureID = hidden->id.rawValue;

    ViewModelHarness h;
    ProjectState film = test::defaultSetup();
    film.compareSourceFilter = CompareSourceFilter::film;
    auto model = h.make(film);
    model->addComparisonFormat();
    const auto id = comparisonLast(*model).id;
    model->setComparisonFilmFormat(id, formatID);
    model->setComparisonFilmAperture(id, apertureID);
    const auto apertures = model->comparisonApertures(comparisonLast(*model));
    ASSERT_FALSE(apertures.empty());
    EXPECT_EQ(apertures.back().id.rawValue, apertureID);
}

} // namespace
} // namespace tarsil::app
