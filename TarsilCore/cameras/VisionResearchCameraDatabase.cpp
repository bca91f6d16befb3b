/*
 * Builds the entries for a group of high-speed cameras from hand-written data. Each entry starts
 * as a CameraModel from camera(), and its imagerModes are then filled with modes that
 * explicitMode() makes from rows of named fields. The two functions return separate lists, built
 * anew on every call, and share no state. Nothing is calculated here: rasters, millimetres, frame
 * limits, IDs and labels are literals that have to agree with one another. Entries for related
 * bodies repeat much of the same data, so a correction to one calls for a check of the others with
 * the same raster.
 */
#include "cameras/ExplicitRows.h"
#include "cameras/MakerLists.h"

// Phantom high-speed bodies (two entries stand for several models) and the
// PixBoom Spark.
namespace tarsil::detail {

namespace {
using C = Codec;
using SC = SensorCoverage;
using RO = SensorReadout;
} // namespace

// Returns seven entries in the order written: five for single models, then two with legacyCombined
// set. The combined entries are not derived from the single ones, so a change to a shared raster
// or sensor size has to be carried over by hand.
std::vector<CameraModel> visionResearchCameras() {
    // Each element is a lambda called on the spot. That gives every entry its own scope, so the
    // name c can be reused and fields can be set after camera() has returned. The vector is built
    // from a brace list, whose elements are const, so each CameraModel is copied into it rather
    // than moved.
    std::vector<CameraModel> list{
        [] {
            // The squeeze ratios passed to camera() are written out again in each format. They are
            // separate literals, so a new ratio for this body has to be added in three places:
            // here and in both formats.
            CameraModel c =
                camera("phantom-flex4k-body", "Phantom Flex4K", CameraManufacturer::visionResearch,
                       "Flex4K", "FLEX4K", {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // C++ requires designated initialisers in the order the struct declares its members,
            // so note has to stay between coverage and formats. The second mode keeps the full
            // width and reads fewer rows: 15.6 x 2160 / 2304 = 14.625 mm, entered as 14.6. Both
            // modes list proRes422HQ and carry a note about that codec. Note and codec belong
            // together, and the same pair appears again in the combined 4K entry, so settling the
            // question means editing four modes.
            c.imagerModes = {
                explicitMode(
                    {.id = "flex4kbody-4k-16-9",
                     .name = "4K 16:9 (full sensor)",
                     .w = 4096,
                     .h = 2304,
                     .widthMM = 27.6,
                     .heightMM = 15.6,
                     .coverage = SC::super35,
                     .note = "In-camera ProRes 422 HQ on the Flex4K body is not documented in the "
                             "current datasheet (Phantom Cine RAW primary; ProRes listed as a PCC "
                             "conversion) — retained pending verification against an earlier "
                             "Flex4K manual (2026-07 audit).",
                     .formats = {{.resolutionID = "vr-4096x2304-4k-4096x2304",
                                  .name = "4K 4096x2304",
                                  .w = 4096,
                                  .h = 2304,
                                  .codecs = {C::cineRaw, C::proRes422HQ},
                                  .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                  .maxFPS = 938.0}}}),
                explicitMode(
                    {.id = "flex4kbody-4k-17-9",
                     .name = "4K DCI 17:9 (windowed)",
                     .w = 4096,
                     .h = 2160,
                     .widthMM = 27.6,
                     .heightMM = 14.6,
                     .coverage = SC::super35,
                     .note = "In-camera ProRes 422 HQ on the Flex4K body is not documented in the "
                             "current datasheet (Phantom Cine RAW primary; ProRes listed as a PCC "
                             "conversion) — retained pending verification against an earlier "
                             "Flex4K manual (2026-07 audit).",
                     .formats = {{.resolutionID = "vr-4096x2160-4k-dci-4096x2160",
                                  .name = "4K DCI 4096x2160",
                                  .w = 4096,
                                  .h = 2160,
                                  .codecs = {C::cineRaw, C::proRes422HQ},
                                  .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                  .maxFPS = 1000.0}}}),
            };
            return c;
        }(),
        [] {
            // Has the same rasters, sensor sizes, squeezes and frame limits as the entry before
            // it. The differences are its names, its mode IDs and its codec list, which holds
            // cineRaw alone, so no note is needed.
            CameraModel c =
                camera("phantom-veo4k-990", "Phantom VEO4K 990", CameraManufacturer::visionResearch,
                       "VEO4K 990", "VEO4K-990", {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // The resolutionID strings are the same as in the previous entry and occur in four
            // entries of this list, so a resolutionID alone does not tell which camera or mode is
            // meant. The mode id does, because it starts with a prefix for the body. The limits
            // rise as rows are dropped: 938 x 2304 and 1000 x 2160 both come to about 2.16 million
            // rows a second, a handy check on a typed figure.
            c.imagerModes = {
                explicitMode({.id = "veo4k990-4k-16-9",
                              .name = "4K 16:9 (full sensor)",
                              .w = 4096,
                              .h = 2304,
                              .widthMM = 27.6,
                              .heightMM = 15.6,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-4096x2304-4k-4096x2304",
                                           .name = "4K 4096x2304",
                                           .w = 4096,
                                           .h = 2304,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 938.0}}}),
                explicitMode({.id = "veo4k990-4k-17-9",
                              .name = "4K DCI 17:9 (windowed)",
                              .w = 4096,
                              .h = 2160,
                              .widthMM = 27.6,
                              .heightMM = 14.6,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-4096x2160-4k-dci-4096x2160",
                                           .name = "4K DCI 4096x2160",
                                           .w = 4096,
                                           .h = 2160,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 1000.0}}}),
            };
            return c;
        }(),
        [] {
            // Repeats the previous entry's geometry, codec and squeezes. Apart from names and IDs,
            // what sets it apart is the lower pair of frame limits.
            CameraModel c =
                camera("phantom-veo4k-590", "Phantom VEO4K 590", CameraManufacturer::visionResearch,
                       "VEO4K 590", "VEO4K-590", {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // Here 530 x 2304 is 1,221,120 rows a second and 570 x 2160 is 1,231,200. The products
            // are close but not equal, so the limits are figures to be entered one by one, not
            // values to derive from each other.
            c.imagerModes = {
                explicitMode({.id = "veo4k590-4k-16-9",
                              .name = "4K 16:9 (full sensor)",
                              .w = 4096,
                              .h = 2304,
                              .widthMM = 27.6,
                              .heightMM = 15.6,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-4096x2304-4k-4096x2304",
                                           .name = "4K 4096x2304",
                                           .w = 4096,
                                           .h = 2304,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 530.0}}}),
                explicitMode({.id = "veo4k590-4k-17-9",
                              .name = "4K DCI 17:9 (windowed)",
                              .w = 4096,
                              .h = 2160,
                              .widthMM = 27.6,
                              .heightMM = 14.6,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-4096x2160-4k-dci-4096x2160",
                                           .name = "4K DCI 4096x2160",
                                           .w = 4096,
                                           .h = 2160,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 570.0}}}),
            };
            return c;
        }(),
        [] {
            // The first of the entries with a 2560-wide raster. Its mode IDs use the prefix
            // "flex25kbody-", while the combined entry at the end of the list uses "flex25k-", so
            // a match on "flex25k" without the hyphen finds both.
            CameraModel c = camera("phantom-flex-2-5k-body", "Phantom Flex 2.5K",
                                   CameraManufacturer::visionResearch, "Flex 2.5K", "FLEX25K",
                                   {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // The sensor scale is 25.6 / 2560 = 0.01 mm per pixel, so heights can be checked at
            // sight: 1600 rows give 16.0 mm and 1440 rows give 14.4 mm. The 1455 limit belongs to
            // the full-height mode alone. The windowed format names no maxFPS, so that member
            // keeps the default from its struct.
            c.imagerModes = {
                explicitMode({.id = "flex25kbody-2-5k-16-10",
                              .name = "2.5K 16:10 (full sensor)",
                              .w = 2560,
                              .h = 1600,
                              .widthMM = 25.6,
                              .heightMM = 16.0,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-2560x1600-2.5k-2560x1600",
                                           .name = "2.5K 2560x1600",
                                           .w = 2560,
                                           .h = 1600,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 1455.0}}}),
                explicitMode({.id = "flex25kbody-2-5k-16-9",
                              .name = "2.5K 16:9 (windowed)",
                              .w = 2560,
                              .h = 1440,
                              .widthMM = 25.6,
                              .heightMM = 14.4,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-2560x1440-2.5k-2560x1440",
                                           .name = "2.5K 2560x1440",
                                           .w = 2560,
                                           .h = 1440,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0}}}}),
            };
            return c;
        }(),
        [] {
            // Uses the same two rasters, sensor sizes and resolutionID strings as the previous
            // entry, with its own mode IDs and frame limits.
            CameraModel c =
                camera("phantom-veo-640", "Phantom VEO 640", CameraManufacturer::visionResearch,
                       "VEO 640", "VEO640", {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // Both formats state a limit, and the shorter raster has the higher one. 1400 x 1600
            // is 2,240,000 rows a second, against 1600 x 1440 = 2,304,000 for the window.
            c.imagerModes = {
                explicitMode({.id = "veo640-2-5k-16-10",
                              .name = "2.5K 16:10 (full sensor)",
                              .w = 2560,
                              .h = 1600,
                              .widthMM = 25.6,
                              .heightMM = 16.0,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-2560x1600-2.5k-2560x1600",
                                           .name = "2.5K 2560x1600",
                                           .w = 2560,
                                           .h = 1600,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 1400.0}}}),
                explicitMode({.id = "veo640-2-5k-16-9",
                              .name = "2.5K 16:9 (windowed)",
                              .w = 2560,
                              .h = 1440,
                              .widthMM = 25.6,
                              .heightMM = 14.4,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-2560x1440-2.5k-2560x1440",
                                           .name = "2.5K 2560x1440",
                                           .w = 2560,
                                           .h = 1440,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 1600.0}}}),
            };
            return c;
        }(),
        [] {
            // One entry under a joint name, kept beside the single 4K entries above. Its mode IDs
            // begin with "flex4k-" and those of the first entry with "flex4kbody-", so both can be
            // in the list without a clash.
            CameraModel c = camera("phantom-flex4k", "Phantom Flex4K / VEO 4K",
                                   CameraManufacturer::visionResearch, "Flex4K / VEO4K",
                                   "PHANTOM4K", {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // Set after camera() returns, and only on the two joint entries. The other entries
            // keep the value camera() gave them.
            c.legacyCombined = true;
            // Geometry, codecs and notes match the first entry in the list, but neither format
            // names a maxFPS. The single entries for these rasters disagree, with 938 and 530 at
            // 2304 rows and 1000 and 570 at 2160, so no one figure would hold for all of them.
            c.imagerModes = {
                explicitMode(
                    {.id = "flex4k-4k-16-9",
                     .name = "4K 16:9 (full sensor)",
                     .w = 4096,
                     .h = 2304,
                     .widthMM = 27.6,
                     .heightMM = 15.6,
                     .coverage = SC::super35,
                     .note = "In-camera ProRes 422 HQ on the Flex4K body is not documented in the "
                             "current datasheet (Phantom Cine RAW primary; ProRes listed as a PCC "
                             "conversion) — retained pending verification against an earlier "
                             "Flex4K manual (2026-07 audit).",
                     .formats = {{.resolutionID = "vr-4096x2304-4k-4096x2304",
                                  .name = "4K 4096x2304",
                                  .w = 4096,
                                  .h = 2304,
                                  .codecs = {C::cineRaw, C::proRes422HQ},
                                  .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0}}}}),
                explicitMode(
                    {.id = "flex4k-4k-17-9",
                     .name = "4K DCI 17:9 (windowed)",
                     .w = 4096,
                     .h = 2160,
                     .widthMM = 27.6,
                     .heightMM = 14.6,
                     .coverage = SC::super35,
                     .note = "In-camera ProRes 422 HQ on the Flex4K body is not documented in the "
                             "current datasheet (Phantom Cine RAW primary; ProRes listed as a PCC "
                             "conversion) — retained pending verification against an earlier "
                             "Flex4K manual (2026-07 audit).",
                     .formats = {{.resolutionID = "vr-4096x2160-4k-dci-4096x2160",
                                  .name = "4K DCI 4096x2160",
                                  .w = 4096,
                                  .h = 2160,
                                  .codecs = {C::cineRaw, C::proRes422HQ},
                                  .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0}}}}),
            };
            return c;
        }(),
        [] {
            // The joint entry for the 2560-wide bodies, with the rasters, sensor sizes and cineRaw
            // codec of the two single entries above.
            CameraModel c = camera("phantom-flex-2-5k", "Phantom Flex 2.5K / VEO 640",
                                   CameraManufacturer::visionResearch, "Flex / VEO 640",
                                   "PHANTOM25K", {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // Marks this entry in the same way as the joint 4K one, so code that reads the flag
            // can tell it from the single-model entries with the same rasters.
            c.legacyCombined = true;
            // No maxFPS here either: at 1600 rows the single entries give 1455 and 1400. A reader
            // of these formats has to cope with the member's default instead of a real limit.
            c.imagerModes = {
                explicitMode({.id = "flex25k-2-5k-16-10",
                              .name = "2.5K 16:10 (full sensor)",
                              .w = 2560,
                              .h = 1600,
                              .widthMM = 25.6,
                              .heightMM = 16.0,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-2560x1600-2.5k-2560x1600",
                                           .name = "2.5K 2560x1600",
                                           .w = 2560,
                                           .h = 1600,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0}}}}),
                explicitMode({.id = "flex25k-2-5k-16-9",
                              .name = "2.5K 16:9 (windowed)",
                              .w = 2560,
                              .h = 1440,
                              .widthMM = 25.6,
                              .heightMM = 14.4,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "vr-2560x1440-2.5k-2560x1440",
                                           .name = "2.5K 2560x1440",
                                           .w = 2560,
                                           .h = 1440,
                                           .codecs = {C::cineRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0}}}}),
            };
            return c;
        }(),
    };
    // list is a local variable, so returning it by name moves it or builds it in place, and the
    // entries are not copied again.
    return list;
}

// A separate function because these entries have another manufacturer value. It follows the same
// pattern as the list above, with one entry at present, and a second model would be added as
// another called lambda.
std::vector<CameraModel> pixBoomCameras() {
    std::vector<CameraModel> list{
        [] {
            // The five formats below repeat this squeeze list, so a ratio added for the body means
            // six edits.
            CameraModel c = camera("pixboom-spark", "PixBoom Spark", CameraManufacturer::pixBoom,
                                   "Spark", "SPARK", {1.0, 1.33, 1.5, 1.8, 2.0}, nullptr);
            // All five modes share one scale, 25.34 / 4608 = 0.0055 mm per pixel, with the sizes
            // rounded: 2304 rows give 12.67, entered as 12.7, and 2048 columns give 11.26, entered
            // as 11.3. The 2K modes are therefore smaller windows on the sensor, not scaled
            // versions of the 4K ones. Frame limits grow as rows are dropped, though a little less
            // than in proportion: halving 2304 rows to 1152 takes 887 to 1724, not 1774. The
            // resolutionID strings start with "pb-", so they stay distinct from the "vr-" ones
            // even where the raster is the same, as at 4096x2304.
            c.imagerModes = {
                explicitMode({.id = "spark-og-3-2",
                              .name = "4.6K 3:2 Open Gate",
                              .w = 4608,
                              .h = 3072,
                              .widthMM = 25.34,
                              .heightMM = 16.9,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "pb-4608x3072",
                                           .name = "4.6K 3:2 4608x3072",
                                           .w = 4608,
                                           .h = 3072,
                                           .codecs = {C::pixboomRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 670.0}}}),
                explicitMode({.id = "spark-4k-16-9",
                              .name = "4K 16:9",
                              .w = 4096,
                              .h = 2304,
                              .widthMM = 22.5,
                              .heightMM = 12.7,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "pb-4096x2304",
                                           .name = "4K 4096x2304",
                                           .w = 4096,
                                           .h = 2304,
                                           .codecs = {C::pixboomRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 887.0}}}),
                explicitMode({.id = "spark-4k-2-37",
                              .name = "4K 2.37:1",
                              .w = 4096,
                              .h = 1728,
                              .widthMM = 22.5,
                              .heightMM = 9.5,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "pb-4096x1728",
                                           .name = "4K 2.37:1 4096x1728",
                                           .w = 4096,
                                           .h = 1728,
                                           .codecs = {C::pixboomRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 1171.0}}}),
                explicitMode({.id = "spark-2k-16-9",
                              .name = "2K 16:9",
                              .w = 2048,
                              .h = 1152,
                              .widthMM = 11.3,
                              .heightMM = 6.3,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "pb-2048x1152",
                                           .name = "2K 2048x1152",
                                           .w = 2048,
                                           .h = 1152,
                                           .codecs = {C::pixboomRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 1724.0}}}),
                explicitMode({.id = "spark-2k-2-37",
                              .name = "2K 2.37:1",
                              .w = 2048,
                              .h = 864,
                              .widthMM = 11.3,
                              .heightMM = 4.8,
                              .coverage = SC::super35,
                              .formats = {{.resolutionID = "pb-2048x864",
                                           .name = "2K 2.37:1 2048x864",
                                           .w = 2048,
                                           .h = 864,
                                           .codecs = {C::pixboomRaw},
                                           .squeezes = {1.0, 1.33, 1.5, 1.8, 2.0},
                                           .maxFPS = 2182.0}}}),
            };
            // Both the modes and the fields set by camera() have to be in place by this point,
            // since the list takes its own copy of what the lambda returns.
            return c;
        }(),
    };
    return list;
}

} // namespace tarsil::detail
