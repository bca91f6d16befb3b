/*
 * Runs FrameExtractBatchRunner on real files in temporary folders and checks the stills, names and
 * messages that come out. A typical test saves a picture, wraps it with itemFor, which reads its
 * pixel size back from the file, passes it with the settings to process, and then inspects the
 * result and the written file. The writeOutput tests need no picture: they pass a producer that
 * pushes bytes into a sink, or the finished bytes, with the folder, name parts, source path and
 * overwrite policy. One settings object is often changed step by step within a test, so later runs
 * inherit what earlier lines set and the order of the lines matters. Outside tools such as
 * exiftool, ImageMagick and heif-enc make or judge some files, and several tests skip when a tool
 * they need cannot run.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include <set>

#include "StillsTestImages.h"
#include "support/TempDir.h"
#include "platform/StillImageFile.h"
#include "platform/UTF8Text.h"
#include "stills/engine/FrameExtractBatchRunner.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/engine/FrameExtractSettings.h"

namespace reelkit {
namespace {

using test::TempDir;
using test::namesIn;
using test::stills::barred;
using test::stills::runTool;
using test::stills::save;
using Runner = FrameExtractBatchRunner;
using Names = std::vector<std::string>;

// A file whose size cannot be read still yields an item, with a default PixelSize, so the helper
// itself does not fail on it and process gets to report the problem.
FrameExtractBatchItem itemFor(const std::filesystem::path& file) {
    const auto size = FrameExtractImageProcessor::readPixelSize(file);
    return {Uuid::random(), file, size.value_or(PixelSize{})};
}

// Gives back the tool's output whatever its exit code, and an empty string when it could not be
// run. An empty string fails the checks that look for a tag but would satisfy those that look for
// a missing one, so the two kinds stand together in the tests.
std::string exiftool(const std::vector<std::string>& arguments) {
    const auto run = runTool("exiftool", arguments);
    return run ? run->output : std::string();
}

// A camera JPEG: letterboxed, with EXIF (camera, orientation, GPS) and an
// embedded thumbnail, as exiftool writes them.
std::filesystem::path cameraJPEG(const TempDir& dir, const std::string& name) {
    // Bars of 140 rows above and below leave 1080 - 280 = 800 rows of picture, the height the crop
    // test expects.
    const auto file = save(barred(1920, 1080, 140, 140), dir / name, "jpeg");
    const auto thumb = save(barred(160, 90, 10, 10), dir / "thumb-src.jpg", "jpeg");
    // The # after Orientation makes exiftool take 1 as the raw value instead of a printed name,
    // and <= reads the thumbnail's bytes from a file. Without -overwrite_original exiftool would
    // leave a backup copy beside the source.
    runTool("exiftool", {"-overwrite_original", "-Make=ARRI", "-Model=ALEXA 35", "-Orientation#=1",
                         "-GPSLatitude=48.1", "-GPSLatitudeRef=N", "-GPSLongitude=11.5", "-GPSLongitudeRef=E",
                         "-ExifImageWidth=1920", "-ExifImageHeight=1080", "-ThumbnailImage<=" + thumb.string(),
                         file.string()});
    // The thumbnail's bytes are inside the JPEG by now, so its source file can go and the folder
    // holds just the still.
    std::filesystem::remove(thumb);
    return file;
}

// Follows one letterboxed JPEG through bar removal, then has exiftool judge the output: the camera
// tags must survive, the size tags must follow the crop, and the embedded thumbnail must be gone.
TEST(FrameExtractBatchRunnerTest, CropsAJPEGAndKeepsItsMetadata) {
    if (!runTool("exiftool", {"-ver"})) GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    const auto source = cameraJPEG(dir, "A001_C003.jpg");
    FrameExtractSettings settings;
    settings.removeBars = BarRemovalMode::letterbox;
    const auto result = Runner::process(itemFor(source), settings);
    ASSERT_EQ(result.status, FrameExtractResult::Status::ok) << result.message;
    // With no output folder set, the still goes to FrameExtract_Output beside the source. Its name
    // joins the source's stem, the default suffix and the final size, and preserving the format
    // turns this source into .jpg.
    const auto expected = dir / "FrameExtract_Output" / "A001_C003_FrameExtract_1920x800.jpg";
    EXPECT_EQ(result.outputURL, expected);
    EXPECT_EQ(result.finalSize, (PixelSize{1920, 800}));
    // The result describes the crop as the size before and after, with a real multiplication sign
    // and arrow. Runner::cropDescription, tested in NameParts, gives origin and size instead.
    EXPECT_EQ(result.cropDescription, "1920\u00d71080 \u2192 1920\u00d7800");
    EXPECT_EQ(result.cropModeLabel, "Remove letterbox");
    EXPECT_EQ(result.message, "");

    // With -s exiftool prints tag names padded to a fixed column, and the searches below include
    // that padding. It also keeps the search for ImageHeight from matching the ExifImageHeight
    // line, which has fewer spaces before its colon.
    const std::string tags = exiftool({"-s", "-Make", "-Orientation", "-GPSLatitude", "-ExifImageWidth",
                                       "-ExifImageHeight", "-ImageWidth", "-ImageHeight", "-ThumbnailImage",
                                       expected.string()});
    EXPECT_NE(tags.find("ARRI"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Orientation"), std::string::npos) << tags;
    EXPECT_NE(tags.find("GPSLatitude"), std::string::npos) << tags;
    // cameraJPEG wrote 1080 into this tag, so 800 shows that the EXIF size was rewritten to match
    // the crop and not just copied. The next check reads the size of the coded picture itself.
    EXPECT_NE(tags.find("ExifImageHeight                 : 800"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ImageHeight                     : 800"), std::string::npos) << tags;
    // A thumbnail carried over would still show the uncropped frame with its bars.
    EXPECT_EQ(tags.find("ThumbnailImage"), std::string::npos) << tags;
    // With -a repeated warnings are listed too, and Validate reads OK when exiftool finds nothing
    // to complain about.
    const std::string validate = exiftool({"-validate", "-warning", "-a", expected.string()});
    EXPECT_NE(validate.find("Validate                        : OK"), std::string::npos) << validate;

    // The same metadata carried into PNG and TIFF outputs.
    for (const auto format : {OutputFormat::png, OutputFormat::tiff}) {
        // The letterbox setting from above still holds, so these runs crop the same way and differ
        // in format alone. Their extensions differ as well, so the outputs do not compete for a
        // name.
        settings.outputFormat = format;
        const auto converted = Runner::process(itemFor(source), settings);
        ASSERT_EQ(converted.status, FrameExtractResult::Status::ok) << converted.message;
        const std::string check = exiftool({"-s", "-validate", "-warning", "-a", "-Make", "-GPSLatitude",
                                            "-ThumbnailImage", converted.outputURL->string()});
        // exiftool asks a TIFF's GPS block for a processing method that the
        // source never had; everything else must pass.
        if (format == OutputFormat::png)
            EXPECT_NE(check.find("Validate                        : OK"), std::string::npos) << check;
        else
            EXPECT_EQ(check.find("not allowed"), std::string::npos) << check;
        EXPECT_NE(check.find("ARRI"), std::string::npos) << check;
        EXPECT_NE(check.find("GPSLatitude"), std::string::npos) << check;
        EXPECT_EQ(check.find("ThumbnailImage"), std::string::npos) << check;
    }
}

// Makes three outputs from one 16-bit TIFF: a crop, which must stay at 16 bits per sample, a JPEG
// of the same crop, and a resized TIFF, which is expected at 8 bits.
TEST(FrameExtractBatchRunnerTest, SixteenBitTIFFStaysDeepWhenOnlyCropped) {
    TempDir dir;
    QImage deep(600, 400, QImage::Format_RGBX64);
    deep.fill(QColor::fromRgba64(9000, 30000, 50000));
    const auto source = save(deep, dir / "grade.tif", "tiff");
    FrameExtractSettings settings;
    // An aspect of 2 on 600x400 keeps the width and cuts the height to 600 / 2 = 300, the size
    // checked on the JPEG below.
    settings.aspectInput = "2";
    const auto cropped = Runner::process(itemFor(source), settings);
    ASSERT_EQ(cropped.status, FrameExtractResult::Status::ok) << cropped.message;
    settings.outputFormat = OutputFormat::jpeg;
    const auto asJPEG = Runner::process(itemFor(source), settings);
    ASSERT_EQ(asJPEG.status, FrameExtractResult::Status::ok) << asJPEG.message;
    EXPECT_EQ(QImageReader(QString::fromStdString(asJPEG.outputURL->string())).size(), QSize(600, 300));
    // Back to the source's own format, so that the resize is what sets this output apart from the
    // first one. The aspect of 2 still applies.
    settings.outputFormat = OutputFormat::preserveOriginal;
    settings.resizeMode = ResizeMode::exactWidth;
    settings.resizeWidth = "300";
    const auto resized = Runner::process(itemFor(source), settings);
    ASSERT_EQ(resized.status, FrameExtractResult::Status::ok) << resized.message;

    // Returns the value tiffinfo prints after "Bits/Sample: ", a label of 13 characters, up to the
    // next blank or line end. If neither follows, substr stops at the end of the output. An empty
    // string means that the tool did not run, and "?" that it printed no such line, so a failed
    // comparison shows which it was.
    const auto bits = [](const std::filesystem::path& file) -> std::string {
        const auto info = runTool("tiffinfo", {file.string()});
        if (!info) return "";
        const auto at = info->output.find("Bits/Sample: ");
        if (at == std::string::npos) return "?";
        return info->output.substr(at + 13, info->output.find_first_of(" \n", at + 13) - at - 13);
    };
    // The skip comes this late so that the three runs above are checked even where tiffinfo is
    // missing. Its exit code does not matter here, just that it could be started.
    if (!runTool("tiffinfo", {})) GTEST_SKIP() << "tiffinfo is not installed";
    EXPECT_EQ(bits(*cropped.outputURL), "16");
    EXPECT_EQ(bits(*resized.outputURL), "8");
    const std::string validate = exiftool({"-validate", "-warning", "-a", cropped.outputURL->string()});
    EXPECT_NE(validate.find(": OK"), std::string::npos) << validate;
}

// Sources whose layout the reader once got wrong or flattened: a crop alone
// keeps their depth and alpha, pixel for pixel where the format is lossless.
TEST(FrameExtractBatchRunnerTest, CroppedStillsKeepTheirDepthAndAlphaInEveryLayout) {
    const std::string magick = "/usr/bin/convert";
    if (!runTool(magick, {"-version"}) || !runTool("heif-enc", {"--help"}))
        GTEST_SKIP() << "ImageMagick or heif-enc (libheif-examples) is not installed";
    TempDir dir;
    // The factors spread each ramp over most of the 16-bit range without overflow: red ends at 239
    // * 273 = 65247 and green at 119 * 541 = 64379. Blue wraps on purpose through the modulo.
    // Alpha falls from 65535 to 65535 - 239 * 91 = 43786, so it varies but no pixel becomes
    // transparent. Values that are not multiples of 257 cannot survive a detour through 8 bits,
    // which is what makes the exact comparison below meaningful.
    QImage picture(240, 120, QImage::Format_RGBA64);
    for (int y = 0; y < picture.height(); ++y) {
        auto* pixel = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x, pixel += 4) {
            pixel[0] = static_cast<quint16>(x * 273);
            pixel[1] = static_cast<quint16>(y * 541);
            pixel[2] = static_cast<quint16>((x * y * 37) % 65536);
            pixel[3] = static_cast<quint16>(65535 - x * 91);
        }
    }
    const auto straight = save(picture, dir / "straight.tif", "tiff");
    // RGBX64 keeps the 16-bit samples but has no alpha, which suits the HEIC case, where the
    // output must have no alpha channel.
    QImage opaque = picture.convertToFormat(QImage::Format_RGBX64);
    const auto png16 = save(opaque, dir / "opaque16.png", "png");

    // One layout to build and what its crop must keep: alpha says whether the output must have an
    // alpha channel, exact whether its pixels must equal the source's or merely stay close.
    struct Source {
        const char* name;
        std::vector<std::string> make; // the program, then its arguments; the output path is added
        bool alpha;
        bool exact;
    };
    // The ImageMagick entries end so that the output path can simply be appended. The heif-enc
    // entry ends in -o for the same reason, and its input is added after that path in the loop.
    const std::vector<Source> sources{
        {"planar16.tif",
         {magick, straight.string(), "-interlace", "plane", "-compress", "lzw"},
         true,
         true},
        {"greyalpha16.tif", {magick, straight.string(), "-colorspace", "gray"}, true, true},
        {"grey16.tif",
         {magick, straight.string(), "-alpha", "off", "-colorspace", "gray"},
         false,
         true},
        {"ten.heic", {"heif-enc", "-b", "10", "-q", "95", "-o"}, false, false},
    };
    FrameExtractSettings settings;
    // An aspect of 4 turns 240x120 into 240x60, a crop of rows with no scaling, so pixels can be
    // compared one to one.
    settings.aspectInput = "4";
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const auto file = dir / source.name;
        auto arguments = std::vector<std::string>(source.make.begin() + 1, source.make.end());
        arguments.push_back(file.string());
        // The path pushed before this one is the value of -o, so the PNG to encode has to come
        // after it.
        if (source.make.front() == "heif-enc") arguments.push_back(png16.string());
        const auto made = runTool(source.make.front(), arguments);
        // A tool that ran but failed, for want of an encoder for instance, stops the test here
        // with its output and is not mistaken for a fault of the runner.
        ASSERT_TRUE(made && made->exitCode == 0) << (made ? made->output : "");

        const auto result = Runner::process(itemFor(file), settings);
        ASSERT_EQ(result.status, FrameExtractResult::Status::ok) << result.message;
        EXPECT_EQ(result.outputURL->extension(), file.extension());
        const QImage before = StillImageFile::read(file);
        const QImage after = StillImageFile::read(*result.outputURL);
        ASSERT_EQ(after.size(), QSize(240, 60));
        // A depth of 64 means four 16-bit channels. Grayscale16 has 16 bits per pixel and is just
        // as deep per sample, so it is accepted by name.
        EXPECT_TRUE(after.depth() == 64 || after.format() == QImage::Format_Grayscale16)
            << after.format();
        EXPECT_EQ(after.hasAlphaChannel(), source.alpha);
        // The centred crop starts at row (120 - 60) / 2 = 30. Both sides are converted to RGBA64
        // so that a grey or alpha-free storage format does not decide the comparison.
        const QImage expected = before.copy(0, 30, 240, 60).convertToFormat(QImage::Format_RGBA64);
        const QImage got = after.convertToFormat(QImage::Format_RGBA64);
        if (source.exact) {
            EXPECT_EQ(got, expected);
        } else {
            // Lossy, but with more than 256 levels along a 10-bit ramp.
            std::set<quint16> levels;
            // Row 30 is the middle of the 60-row crop. A pixel takes four 16-bit values, so index
            // 4 * x is its red sample, the channel that rises from left to right.
            for (int x = 0; x < got.width(); ++x)
                levels.insert(reinterpret_cast<const quint16*>(got.constScanLine(30))[4 * x]);
            EXPECT_GT(levels.size(), 200u);
            // Takes the largest red difference along the same row. The bound of 2048 out of 65535
            // is about 3 percent, room for lossy coding but not for a wrong range or a shifted
            // picture.
            int worst = 0;
            for (int x = 0; x < got.width(); ++x)
                worst = std::max(
                    worst,
                    std::abs(
                        int(reinterpret_cast<const quint16*>(got.constScanLine(30))[4 * x]) -
                        int(reinterpret_cast<const quint16*>(expected.constScanLine(30))[4 * x])));
            EXPECT_LT(worst, 2048) << "the HEIC output drifted from its source";
        }
    }

    // A CMYK still is refused by name, never written as something else.
    const auto cmyk = dir / "cmyk.tif";
    const auto made = runTool(magick, {straight.string(), "-colorspace", "cmyk", cmyk.string()});
    ASSERT_TRUE(made && made->exitCode == 0);
    const auto refused = Runner::process(itemFor(cmyk), settings);
    EXPECT_EQ(refused.status, FrameExtractResult::Status::failed);
    // The whole message is compared: the kind of failure, the full path, then the reason in
    // brackets with what the user can do about it.
    EXPECT_EQ(refused.message,
              "Unsupported image: " + cmyk.string() +
                  " (CMYK TIFF stills are not supported; save the still as RGB first)");
}

// Encodes the same picture as JPEG at quality 0.3 and at 1.0 and compares file sizes, which shows
// that the setting reaches the encoder.
TEST(FrameExtractBatchRunnerTest, QualityGoesOnlyIntoJPEG) {
    TempDir dir;
    const auto source = save(barred(320, 180, 0, 0), dir / "frame.png", "png");
    FrameExtractSettings settings;
    settings.aspectInput = "";
    settings.outputFormat = OutputFormat::jpeg;
    settings.jpegQuality = 0.3;
    const auto low = Runner::process(itemFor(source), settings);
    settings.jpegQuality = 1.0;
    // A suffix of its own gives the second output a different name, so the two files can be told
    // apart by name as well as by size.
    settings.suffix = "hi";
    const auto high = Runner::process(itemFor(source), settings);
    ASSERT_TRUE(low.outputURL && high.outputURL);
    EXPECT_EQ(low.outputURL->extension(), ".jpg");
    EXPECT_LT(std::filesystem::file_size(*low.outputURL), std::filesystem::file_size(*high.outputURL));
    // A change of format alone is still worth a note, so the message says that nothing was cropped
    // or resized.
    EXPECT_EQ(low.message, "No crop/resize \u2014 re-encoded");
}

// Walks through the ways an output could land on an existing file: a repeated run, the source's
// own folder, and a symbolic link at the target name.
TEST(FrameExtractBatchRunnerTest, NamesNeverReplaceAnything) {
    TempDir dir;
    const auto source = save(barred(64, 32, 0, 0), dir / "shot.png", "png");
    FrameExtractSettings settings;
    settings.aspectInput = "";
    const auto folder = dir / "FrameExtract_Output";
    // The policy is left at its default, which numbers the copies: the first run gets the plain
    // name, the second _1 and the third _2.
    for (int run = 0; run < 3; ++run) ASSERT_EQ(Runner::process(itemFor(source), settings).status, FrameExtractResult::Status::ok);
    EXPECT_EQ(namesIn(folder), (Names{"shot_FrameExtract_64x32.png", "shot_FrameExtract_64x32_1.png",
                                      "shot_FrameExtract_64x32_2.png"}));

    // Overwriting reuses the plain name, so the count stays at three and no _3 appears.
    settings.overwritePolicy = OverwritePolicy::overwrite;
    Runner::process(itemFor(source), settings);
    EXPECT_EQ(namesIn(folder).size(), 3u);

    // Suffix of blanks, no size, into the source's own folder: "_out".
    settings.outputFolder = "  " + dir.path().string() + "\n";
    settings.suffix = "   ";
    settings.includeDimensionsInName = false;
    // With a blank suffix and no size the name would be shot.png, which is the source itself, so
    // _out is added under both policies. The second run finds shot_out.png taken and may number
    // its copy, which is why just the first 8 characters are compared. The blanks and the line
    // break around the folder path are trimmed, or the still would not reach this folder.
    for (const auto policy : {OverwritePolicy::overwrite, OverwritePolicy::appendSuffix}) {
        settings.overwritePolicy = policy;
        const auto result = Runner::process(itemFor(source), settings);
        ASSERT_EQ(result.status, FrameExtractResult::Status::ok) << result.message;
        EXPECT_EQ(result.outputURL->filename().string().substr(0, 8), "shot_out");
    }
    // The source still opens at its old size after both runs into its own folder.
    EXPECT_EQ(QImage(QString::fromStdString(source.string())).size(), QSize(64, 32));

    // A link planted at the name is neither followed nor replaced.
    const auto victim = dir.write("victim.txt", "keep");
    // This folder is not the source's, so the name is plain shot.png with no _out, exactly the
    // name the link occupies.
    settings.outputFolder = (dir / "linked").string();
    settings.overwritePolicy = OverwritePolicy::appendSuffix;
    std::filesystem::create_directories(dir / "linked");
    std::filesystem::create_symlink(victim, dir / "linked" / "shot.png");
    const auto linked = Runner::process(itemFor(source), settings);
    ASSERT_EQ(linked.status, FrameExtractResult::Status::ok) << linked.message;
    EXPECT_EQ(linked.outputURL->filename(), "shot_1.png");
    EXPECT_EQ(test::readText(victim), "keep");
    EXPECT_EQ(namesIn(dir / "linked"), (Names{"shot.png", "shot_1.png"}));
    // Under the overwrite policy the name does change hands: a regular file takes the place of the
    // link itself, and the text file it pointed to keeps its content. Writing through the link
    // would have destroyed that text.
    settings.overwritePolicy = OverwritePolicy::overwrite;
    Runner::process(itemFor(source), settings);
    EXPECT_EQ(test::readText(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "linked" / "shot.png"));
}

// A file that fails half way, in the encoder or in the disk's answer, is
// reported against its name and leaves no temporary file behind.
TEST(FrameExtractBatchRunnerTest, AWriteFailingHalfWayLeavesNothing) {
    TempDir dir;
    const QImage picture = barred(400, 300, 20, 20, 0, 0, QImage::Format_RGBX64);
    const auto folder = dir.makeDir("out");
    int pieces = 0;
    // Wraps the real sink so that it takes the first piece and answers false from the second on,
    // as a disk that fills up would. The inner function holds the sink by reference and is
    // therefore valid only during the producer's call. The count lives outside and is reset before
    // each case.
    const auto refusingSecond = [&pieces](const StillByteSink& sink) {
        return [&pieces, &sink](std::string_view bytes) { return ++pieces < 2 && sink(bytes); };
    };
    const std::vector<std::pair<std::string, Runner::OutputProducer>> cases{
        {"the encoder throws",
         [&](const StillByteSink& sink) {
             // Some bytes go out before the throw, so the failure strikes when output has already
             // begun and there is something to clean up.
             sink("II*");
             throw StillImageError(StillImageError::Kind::cannotWrite, "the image cannot be encoded");
         }},
        {"the sink refuses a piece",
         [&](const StillByteSink& sink) {
             StillImageFile::write(picture, StillImageType::tiff, {}, refusingSecond(sink));
         }},
    };
    for (const auto& [name, produce] : cases) {
        SCOPED_TRACE(name);
        pieces = 0;
        try {
            Runner::writeOutput(produce, folder, {"A001", "tif"}, dir / "A001.tif", OverwritePolicy::appendSuffix);
            FAIL() << "a failed write was reported as written";
        } catch (const FrameExtractProcessingError& error) {
            // Both cases end in the same error type and text. It names the output that was wanted,
            // not the temporary file, and does not repeat the encoder's own message.
            EXPECT_EQ(std::string(error.what()), "Could not write output: " + (folder / "A001.tif").string());
        }
        // namesIn lists dot files too, as the next test shows, so an empty list rules out a hidden
        // temporary as well as a partial A001.tif.
        EXPECT_TRUE(namesIn(folder).empty());
    }
}

// Stills of a batch that was killed mid-write left hidden temporaries in
// the user's folder; the next still written there takes them away, and
// nothing that only looks like them.
TEST(FrameExtractBatchRunnerTest, TemporariesThatAKilledBatchLeftGoWithTheNextStillThere) {
    TempDir dir;
    const auto folder = dir.makeDir("out");
    // Creates a leftover and sets its access and modification times an hour back, so that it does
    // not look like a file still being written.
    const auto leftBehind = [&](const std::string& name) {
        const auto path = dir.write("out/" + name, "half a still");
        const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // The first two names carry the .reelkit- marker before the 16 hex digits and must go,
    // although they belong to other stills than the one written below. The third has the digits
    // and .tmp but no marker, so it must stay.
    leftBehind(".B002_crop.tif.reelkit-0123456789abcdef.tmp");
    leftBehind(".C003_crop.jpg.reelkit-fedcba9876543210.tmp");
    leftBehind(".D004.tif.0123456789abcdef.tmp");
    dir.write("out/.hidden-notes", "the user's");
    const auto written = Runner::writeOutput(std::string_view("II*\0"), folder, {"A001", "tif"}, dir / "A001.tif",
                                             OverwritePolicy::appendSuffix);
    EXPECT_EQ(written, folder / "A001.tif");
    EXPECT_EQ(namesIn(folder), (Names{".D004.tif.0123456789abcdef.tmp", ".hidden-notes", "A001.tif"}));
}

// A still whose name is as long as the file system allows (255 bytes,
// some 85 characters of Japanese) is written, beside an older one or as a
// numbered copy: the temporary file it is made under stays within the limit.
TEST(FrameExtractBatchRunnerTest, OutputsOfEveryLegalNameLengthAreWritten) {
    const auto whole = [](const StillByteSink& sink) { sink("still"); };
    for (const std::size_t length : {200, 233, 234, 255}) {
        for (const std::string_view character : {"a", "\u00e9", "\u6f22"}) {
            // Builds a base that makes exactly length bytes with ".tif": whole characters while
            // they fit, then x as filler. For 255 bytes and a 3-byte character that is 83
            // characters (249 bytes) and two x, 251 in all.
            std::string base;
            while (base.size() + character.size() + 4 <= length) base += character;
            while (base.size() + 4 < length) base += 'x';
            SCOPED_TRACE(fmt::format("{} bytes of {}", length, character));
            TempDir dir;
            const auto folder = dir.makeDir("out");
            const auto first = Runner::writeOutput(whole, folder, {base, "tif"}, dir / "A001.tif",
                                                   OverwritePolicy::overwrite);
            EXPECT_EQ(first.filename().string().size(), length);
            // The second write meets the file from the first, so replacing an older still is tried
            // at this length too. The folder must then hold that one name and no temporary.
            EXPECT_NO_THROW(Runner::writeOutput(whole, folder, {base, "tif"}, dir / "A001.tif",
                                                OverwritePolicy::overwrite));
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{base + ".tif"});
            // A numbered copy: where the number would pass the limit, the
            // name gives way to it, cut between characters.
            const auto copy = Runner::writeOutput(whole, folder, {base, "tif"}, dir / "A001.tif",
                                                  OverwritePolicy::appendSuffix);
            const auto copyName = copy.filename().string();
            // "_1" adds two bytes, so of the lengths tried 255 alone has to give up part of its
            // base.
            if (length + 2 <= 255) {
                EXPECT_EQ(copyName, base + "_1.tif");
            } else {
                EXPECT_LE(copyName.size(), 255u);
                ASSERT_TRUE(copyName.ends_with("_1.tif"));
                // "_1.tif" is 6 bytes, and what precedes it must be an untouched beginning of the
                // base.
                const auto kept = copyName.substr(0, copyName.size() - 6);
                EXPECT_TRUE(base.starts_with(kept));
                // Guards against cutting more than needed: at most the two bytes of the number
                // plus what is lost by stepping back to a character boundary. With the 2-byte
                // character at 255 the base is 251 bytes and 249 would fit, but that falls inside
                // a character, so 248 are kept, and 248 + 2 + 2 = 252 is not below 251.
                EXPECT_GE(kept.size() + 2 + character.size(), base.size());
                EXPECT_TRUE(isValidUTF8(copyName)) << copyName;
            }
            EXPECT_EQ(namesIn(folder).size(), 2u);
        }
    }
}

// A still named after a source whose own name is as long as a name may be
// is written: the source's part of the name gives way, cut between
// characters, and the suffixes, the size and the extension stay whole.
TEST(FrameExtractBatchRunnerTest, StillsOfSourcesWithTheLongestNamesAreWritten) {
    const auto whole = [](const StillByteSink& sink) { sink("still"); };
    FrameExtractSettings settings;
    settings.rangeMapMode = RangeMapMode::fullToLimited;
    // The stems come to 229 bytes and more. The fixed part "_FrameExtract_3840x1608_limited" takes
    // 31 bytes and ".tif" another 4, which leaves at most 220 for the stem, so the source's part
    // is cut in every case here.
    for (const std::size_t length : {233, 234, 250, 255}) {
        for (const std::string_view character : {"a", "\u00e9", "\u6f22", "\U0001F3AC"}) {
            std::string stem;
            while (stem.size() + character.size() + 4 <= length) stem += character;
            while (stem.size() + 4 < length) stem += 'x';
            SCOPED_TRACE(fmt::format("{} bytes of {}", length, character));
            TempDir dir;
            const auto source = dir / (stem + ".TIF");
            ASSERT_EQ(source.filename().string().size(), length);
            const auto folder = dir.makeDir("out");
            // The source is never created: outputName works from the path, the size and the
            // settings alone.
            const auto name = Runner::outputName(source, {3840, 1608}, settings);
            // The first pass takes the plain name, the second a numbered one, and the third
            // replaces the first file, which is why two names are left at the end.
            for (const auto policy : {OverwritePolicy::appendSuffix, OverwritePolicy::appendSuffix, OverwritePolicy::overwrite}) {
                std::filesystem::path written;
                ASSERT_NO_THROW(written = Runner::writeOutput(whole, folder, name, source, policy));
                const auto shown = written.filename().string();
                EXPECT_LE(shown.size(), 255u);
                EXPECT_TRUE(isValidUTF8(shown)) << shown;
                EXPECT_TRUE(shown.ends_with("." + name.extension)) << shown;
                EXPECT_NE(shown.find("_FrameExtract_3840x1608_limited"), std::string::npos) << shown;
                // Whatever stands before the fixed part must be a beginning of the source's stem,
                // so shortening may drop its end but not alter it.
                EXPECT_TRUE(stem.starts_with(shown.substr(0, shown.find("_FrameExtract_")))) << shown;
            }
            EXPECT_EQ(namesIn(folder).size(), 2u);
        }
    }
}

// A write that fails says why.
TEST(FrameExtractBatchRunnerTest, AFailedWriteSaysWhy) {
    const auto whole = [](const StillByteSink& sink) { sink("still"); };
    TempDir dir;
    // The folder is deliberately not created. process makes the output folder it needs, as the
    // first test shows, whereas writeOutput expects to find it and reports the system's reason in
    // brackets.
    const auto folder = dir / "gone";
    try {
        Runner::writeOutput(whole, folder, {"A001", "tif"}, dir / "A001.tif", OverwritePolicy::appendSuffix);
        FAIL() << "a failed write was reported as written";
    } catch (const FrameExtractProcessingError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not write output: " + (folder / "A001.tif").string() + " (No such file or directory)");
    }
}

// Checks the name building without touching the disk; the paths need not exist.
TEST(FrameExtractBatchRunnerTest, NameParts) {
    FrameExtractSettings settings;
    settings.rangeMapMode = RangeMapMode::fullToLimited;
    auto name = Runner::outputName("/cards/A001.TIFF", {3840, 1608}, settings);
    EXPECT_EQ(name.base, "A001_FrameExtract_3840x1608_limited");
    // When the format is preserved the source's extension is kept in lower case, so TIFF gives
    // "tiff". Choosing TIFF as the output format gives "tif" instead, as the second half shows.
    EXPECT_EQ(name.extension, "tiff");
    // Turning the marker off drops "_limited" from the name while the range mapping itself stays
    // on.
    settings.rangeMapMarkerEnabled = false;
    settings.outputFormat = OutputFormat::tiff;
    name = Runner::outputName("/cards/A001.TIFF", {3840, 1608}, settings);
    EXPECT_EQ(name.base, "A001_FrameExtract_3840x1608");
    EXPECT_EQ(name.extension, "tif");
    EXPECT_EQ(Runner::cropDescription(std::nullopt), "\u2014");
    // Centring 800 rows in 1080 leaves (1080 - 800) / 2 = 140 above, hence the origin 0,140.
    // Without a crop the text is a dash.
    EXPECT_EQ(Runner::cropDescription(FrameExtractCalculator::place({1920, 800}, {1920, 1080}, CropAlignment::center)),
              "0,140 1920x800");
}

// Gives process three files it must refuse and compares the complete messages, then checks that
// the result and its log entry claim no output.
TEST(FrameExtractBatchRunnerTest, BadStillsFailWithClearMessages) {
    TempDir dir;
    const auto good = save(barred(640, 360, 0, 0), dir / "good.jpg", "jpeg");
    const std::string whole = test::readText(good);
    // Half the bytes keep the start of the JPEG but not the end of its data, so the failure
    // appears while decoding.
    const auto truncated = dir.write("cut.jpg", std::string_view(whole).substr(0, whole.size() / 2));
    const auto text = dir.write("notes.png", "hello, not a picture");
    const auto hugeFile = test::stills::pngDeclaring(dir / "huge.png", 100000);

    FrameExtractSettings settings;
    settings.outputFolder = (dir / "out").string();
    // The size is given by hand and not read through itemFor, so an item can claim plausible
    // dimensions for a file that is no picture, and the refusal has to come from the file's
    // content.
    struct Case {
        std::filesystem::path file;
        PixelSize size;
        std::string message;
    };
    const Case cases[] = {
        {truncated, {640, 360}, "Could not read image: " + truncated.string() + " (the JPEG data ends early)"},
        {text, {640, 360}, "Unsupported image: " + text.string() + " (not a JPEG, PNG, TIFF or HEIF image)"},
        {hugeFile, {100000, 100000},
         "Image too large: " + hugeFile.string() +
             " (100000\u00d7100000 pixels is beyond the limit of 40000 pixels a side or 400 million pixels)"},
    };
    for (const auto& c : cases) {
        const auto result = Runner::process({Uuid::random(), c.file, c.size}, settings);
        EXPECT_EQ(result.status, FrameExtractResult::Status::failed);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.outputURL);
        EXPECT_EQ(result.logEntry.status, "failed");
        EXPECT_EQ(result.logEntry.outputPath, "");
        EXPECT_FALSE(result.logEntry.outputSize);
    }
    EXPECT_TRUE(namesIn(dir / "out").empty());

    // The still is a good one this time, so the folder setting alone causes the failure. A
    // relative path would otherwise depend on the directory the process happens to run in.
    settings.outputFolder = "relative/out";
    const auto relative = Runner::process(itemFor(good), settings);
    EXPECT_EQ(relative.status, FrameExtractResult::Status::failed);
    EXPECT_EQ(relative.message, "Output folder is not a full path: relative/out");
}

// Runs unbarred pictures through different settings to pin down which note accompanies a success.
TEST(FrameExtractBatchRunnerTest, MessagesSayWhatHappened) {
    TempDir dir;
    const auto plain = save(barred(200, 100, 0, 0), dir / "plain.png", "png");
    FrameExtractSettings settings;
    settings.aspectInput = "";
    settings.rangeMapMode = RangeMapMode::fullToLimited;
    auto result = Runner::process(itemFor(plain), settings);
    EXPECT_EQ(result.message, "Range: Full \u2192 Limited (16\u2013235)");
    EXPECT_EQ(result.outputURL->filename(), "plain_FrameExtract_200x100_limited.png");

    // The range mapping has to be switched off first, or its note would still apply to the next
    // run.
    settings.rangeMapMode = RangeMapMode::off;
    settings.removeBars = BarRemovalMode::both;
    result = Runner::process(itemFor(plain), settings);
    EXPECT_EQ(result.message, "No black bars detected");

    // An odd width loses its last column to the even rounding: a crop, so
    // no "no bars" note.
    const auto odd = save(barred(201, 100, 0, 0), dir / "odd.png", "png");
    result = Runner::process(itemFor(odd), settings);
    EXPECT_EQ(result.finalSize, (PixelSize{200, 100}));
    EXPECT_EQ(result.message, "");
}

// Takes a HEIC still through reading, bar removal and encoding. Bars of 40 rows at top and bottom
// leave 360 - 80 = 280 rows.
TEST(FrameExtractBatchRunnerTest, HEICRunsEndToEnd) {
    TempDir dir;
    const auto png = save(barred(640, 360, 40, 40), dir / "src.png", "png");
    const auto heic = dir / "IMG_0001.HEIC";
    const auto made = runTool("heif-enc", {"-q", "90", "-o", heic.string(), png.string()});
    if (!made || made->exitCode != 0) GTEST_SKIP() << "heif-enc is not installed or cannot encode";
    const auto item = itemFor(heic);
    // Checked before the run because itemFor hides an unreadable size behind a default one.
    EXPECT_EQ(item.size, (PixelSize{640, 360}));
    FrameExtractSettings settings;
    settings.removeBars = BarRemovalMode::letterbox;
    const auto result = Runner::process(item, settings);
    ASSERT_EQ(result.status, FrameExtractResult::Status::ok) << result.message;
    // The upper-case .HEIC of the source comes out in lower case, as with other preserved
    // extensions.
    EXPECT_EQ(result.outputURL->extension(), ".heic");
    EXPECT_EQ(FrameExtractImageProcessor::readPixelSize(*result.outputURL), (PixelSize{640, 280}));
}

// On vfat, A001.TIF and a001.tif are one file: the output made from the
// source's lower-cased extension must not replace the source.
TEST(FrameExtractBatchRunnerTest, CaseVariantOfTheSourceOnVfatSurvives) {
    TempDir dir;
    const auto image = dir / "vfat.img";
    const auto mountPoint = dir.makeDir("mnt");
    // -C creates the image file itself, and its size is counted in blocks of 1024 bytes, so 2048
    // makes 2 MiB.
    const auto mkfs = runTool("mkfs.vfat", {"-C", image.string(), "2048"});
    if (!mkfs || mkfs->exitCode != 0) GTEST_SKIP() << "mkfs.vfat is not available";
    const auto mounted = runTool("mount", {"-o", "loop", image.string(), mountPoint.string()});
    if (!mounted || mounted->exitCode != 0) GTEST_SKIP() << "loop mounts are not allowed here";
    // Unmounts on every way out of the test, including a failed ASSERT, which returns early. It is
    // declared after dir and so destroyed before it: the file system is detached before the
    // temporary folder's own destructor runs. It is created after the mount succeeded, so a
    // skipped test has nothing to undo.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mountPoint};

    const auto source = save(barred(64, 32, 0, 0), mountPoint / "A001.TIF", "tiff");
    // The source's bytes are kept for comparison, which catches a rewrite even if the new file
    // were a valid picture of the same size.
    const std::string before = test::readText(source);
    FrameExtractSettings settings;
    settings.aspectInput = "";
    settings.suffix = "";
    settings.includeDimensionsInName = false;
    settings.outputFolder = mountPoint.string();
    settings.outputFormat = OutputFormat::preserveOriginal; // writes "tif": a001.tif
    const auto result = Runner::process(itemFor(source), settings);
    ASSERT_EQ(result.status, FrameExtractResult::Status::ok) << result.message;
    EXPECT_EQ(test::readText(source), before);
    // The runner has to see that the lower-case name is the source itself, which a comparison of
    // the path text would miss, and then adds _out as it does for an exact match.
    EXPECT_EQ(result.outputURL->filename().string(), "A001_out.tif");
    // Overwriting is the harder case, since a taken name no longer stops the write. It may replace
    // the earlier output but must still leave the source alone.
    settings.overwritePolicy = OverwritePolicy::overwrite;
    const auto again = Runner::process(itemFor(source), settings);
    ASSERT_EQ(again.status, FrameExtractResult::Status::ok) << again.message;
    EXPECT_EQ(test::readText(source), before);
}

} // namespace
} // namespace reelkit
