/*
 * Checks the SVG text that SVGRenderTarget writes for single drawing calls and that SVGRenderer
 * writes for whole scenes. The target tests draw, turn the target into a document and search it
 * for exact fragments, so attribute order, number format and indentation are part of what they
 * fix. Several documents also go through xmllint, and the last test rasterises one with
 * rsvg-convert and compares it with the bitmap renderer's picture. Where an outside program or a
 * locale is not installed, the test is skipped instead of failing.
 */
#include <clocale>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include "RenderFixtures.h"
#include "render/FrameLineRenderer.h"
#include "render/LeaderLayout.h"
#include "render/SVGRenderTarget.h"
#include "render/TextLine.h"
#include "support/TempDir.h"

namespace tarsil {
namespace {

using FrameLineRenderer::Background;
using FrameLineRenderer::Options;
using Kind = Background::Kind;

// The search resumes one character after the start of a hit, so overlapping hits count too: "aa"
// is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// Runs a program; its exit code and what it wrote to both streams, or
/// nothing when it is not installed.
std::optional<std::pair<int, std::string>> run(const QString& program, const QStringList& arguments) {
    // Looking the program up first keeps "not installed", which callers turn into a skip, apart
    // from a program that ran and returned an error.
    if (QStandardPaths::findExecutable(program).isEmpty()) return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    // Both streams are joined, standard output first, because callers need text from either:
    // xmllint's messages and the pixel count of compare arrive on the error stream.
    return std::pair{process.exitCode(),
                     (process.readAllStandardOutput() + process.readAllStandardError()).toStdString()};
}

// The file is closed when the function returns, so a program started afterwards reads all the
// bytes. A failed ASSERT_TRUE leaves this helper, not the test that called it.
void writeFile(const std::filesystem::path& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// xmllint --noout accepts the document.
void expectWellFormed(const std::string& document) {
    reelkit::test::TempDir dir;
    const auto path = dir / "document.svg";
    writeFile(path, QByteArray::fromStdString(document));
    const auto result = run("xmllint", {"--noout", QString::fromStdString(path.string())});
    // GTEST_SKIP returns from this helper only. The calling test goes on with its remaining checks
    // and is reported as skipped unless one of them fails.
    if (!result) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    EXPECT_EQ(result->first, 0) << result->second;
}

// The tests that draw straight on a target share this one frame, so their expected strings depend
// on the drawn elements alone.
std::string documentOf(const SVGRenderTarget& target) { return target.document(100, 100, 1, 1, "100", "100"); }

TEST(SVGRenderTargetTest, NumbersKeepThreeOrNineDecimalsInAnyLocale) {
    const auto draw = [] {
        Path path;
        path.moveTo(1.5, 2.0);
        // At three decimals 1234.5678 becomes 1234.568, and -0.0004 must come out as 0 and not as
        // -0.
        path.lineTo(1234.5678, -0.0004);
        path.lineTo(1.0 / 3, 0);
        SVGRenderTarget target;
        // The scale goes into the transform attribute and leaves the path's coordinates as they
        // are. Its factor keeps nine decimals, since an error in it is multiplied by the
        // coordinates.
        target.scaleBy(1.0 / 3, 1);
        target.addPath(path);
        target.fillPath(FillRule::winding);
        return documentOf(target);
    };
    const auto check = [](const std::string& document) {
        EXPECT_TRUE(has(document, "d=\"M1.5 2L1234.568 0L0.333 0\"")) << document;
        EXPECT_TRUE(has(document, "transform=\"matrix(0.333333333 0 0 1 0 0)\"")) << document;
    };
    check(draw());

    // Called with a null pointer, setlocale only reports the current setting. The result is copied
    // into a string because a later call may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // On failure setlocale returns null and changes nothing, so there is nothing to put back
    // before the skip; the check under the first locale has already run.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const QLocale previousQt;
    // Qt keeps a default locale of its own beside the C one. Both are set to German, which writes
    // a decimal comma, so number formatting through either would show in the document.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string german = draw();
    // Both locales are restored before the check, so later tests run under the settings they would
    // have had without this one.
    QLocale::setDefault(previousQt);
    std::setlocale(LC_ALL, previous.c_str());
    check(german);
}

TEST(SVGRenderTargetTest, PathDataAndPaint) {
    Path square;
    square.addRect(QRectF(0, 0, 10, 10));
    EXPECT_EQ(SVGRenderTarget::pathData(square), "M0 0L10 0L10 10L0 10Z");

    SVGRenderTarget target;
    target.setFillColor(1, 1);
    target.fill(QRectF(0, 0, 10, 10));
    // This is grey 0.45 at alpha 0.38. The box (10, 20, 40, 20) has its centre at (30, 30) and
    // radii 20 and 10, and the opacity is written because it is below 1, unlike that of the opaque
    // rectangle above.
    target.setFillColor(0.45, 0.38);
    target.fillEllipse(QRectF(10, 20, 40, 20));
    target.saveGState();
    target.translateBy(10, 20);
    target.setStrokeColor(1, 0, 0, 0.5);
    target.setLineWidth(2.5);
    target.setLineCap(LineCap::round);
    target.addPath(square);
    target.strokePath();
    target.restoreGState();
    target.restoreGState(); // nothing saved: nothing happens
    target.strokePath();    // no path: nothing
    target.endLayer();      // no layer: nothing
    // Clearing the whole area takes back nothing already drawn: the checks below still find the
    // rectangle, the ellipse and the path.
    target.clear(QRectF(0, 0, 100, 100));
    const std::string document = documentOf(target);
    EXPECT_TRUE(has(document, "  <rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"rgb(100%,100%,100%)\"/>\n"))
        << document;
    EXPECT_TRUE(has(document, "<ellipse cx=\"30\" cy=\"30\" rx=\"20\" ry=\"10\" fill=\"rgb(45%,45%,45%)\" "
                              "fill-opacity=\"0.38\"/>"))
        << document;
    EXPECT_TRUE(has(document, "<path d=\"M0 0L10 0L10 10L0 10Z\" fill=\"none\" stroke=\"rgb(100%,0%,0%)\" "
                              "stroke-opacity=\"0.5\" stroke-width=\"2.5\" stroke-linecap=\"round\" "
                              "transform=\"matrix(1 0 0 1 10 20)\"/>"))
        << document;
    // One path means that the second strokePath added nothing, as the first one had used the path
    // up.
    EXPECT_EQ(count(document, "<path"), 1u);
    // The xlink namespace belongs to embedded images, and this document has none.
    EXPECT_FALSE(has(document, "xmlns:xlink"));
    expectWellFormed(document);
}

TEST(SVGRenderTargetTest, ClipsAreSharedAndImagesEmbedded) {
    QImage picture(4, 2, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    SVGRenderTarget target;
    for (int i = 0; i < 2; ++i) {
        target.saveGState();
        // Both rounds clip to the same rectangle, so the document should define it once as clip0
        // and refer to it twice.
        target.clipTo(QRectF(0, 0, 50, 50));
        target.drawImage(picture, QRectF(i * 10, 0, 80, 40));
        target.restoreGState();
    }
    target.drawImage(QImage(), QRectF(0, 0, 10, 10)); // cannot be encoded: left out
    const std::string document = documentOf(target);
    EXPECT_TRUE(has(document, "xmlns:xlink=\"http://www.w3.org/1999/xlink\""));
    EXPECT_TRUE(has(document, "  <defs>\n    <clipPath id=\"clip0\"><rect x=\"0\" y=\"0\" width=\"50\" "
                              "height=\"50\"/></clipPath>\n  </defs>\n"))
        << document;
    EXPECT_EQ(count(document, "<clipPath"), 1u);
    EXPECT_EQ(count(document, "clip-path=\"url(#clip0)\""), 2u);
    EXPECT_EQ(count(document, "<image"), 2u);
    // The expected data comes from the same encoder the renderer offers, so the test does not
    // depend on particular PNG bytes.
    const std::string png = FrameLineRenderer::pngData(picture)->toBase64().toStdString();
    EXPECT_TRUE(has(document, "<image x=\"10\" y=\"0\" width=\"80\" height=\"40\" preserveAspectRatio=\"none\" "
                              "xlink:href=\"data:image/png;base64," +
                                  png + "\" clip-path=\"url(#clip0)\"/>"))
        << document;
    expectWellFormed(document);
}

TEST(SVGRenderTargetTest, TextBecomesOutlinesOnTheBaseline) {
    SVGRenderTarget spaces;
    spaces.drawTextLine(LeaderLayout::typeset("   ", 40, QColor(0, 0, 0)));
    // Spaces have no outline, so the text line must not leave an empty path element behind.
    EXPECT_FALSE(has(documentOf(spaces), "<path"));

    SVGRenderTarget target;
    target.translateBy(50, 100);
    target.drawTextLine(LeaderLayout::typeset("H", 40, QColor::fromRgbF(1, 0, 0, 0.5)));
    const std::string document = documentOf(target);
    EXPECT_TRUE(has(document, "fill=\"rgb(100%,0%,0%)\" fill-opacity=\"0.5\" transform=\"matrix(1 0 0 1 50 100)\""))
        << document;
    // The capital stands on the baseline: its outline spans y from about
    // -29 (cap height) to 0.
    std::smatch match;
    // This starts right after the opening quote of the path data; the iterator below stops at the
    // closing quote, so numbers from other attributes are not read.
    const std::string d = document.substr(document.find("d=\"") + 3);
    double minY = 1e9, maxY = -1e9;
    // Matches one "x y" pair at a time, with y as the second group. "M3 -28.5L7 0" would yield
    // -28.5 and 0, and a curve's control points are counted as well.
    const std::regex pair(R"((-?[0-9.]+) (-?[0-9.]+))");
    for (auto it = std::sregex_iterator(d.begin(), d.begin() + static_cast<long>(d.find('"')), pair);
         it != std::sregex_iterator(); ++it) {
        const double y = std::stod((*it)[2]);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The translation stands in the transform attribute, so the baseline is y 0 in the path data
    // and not 100.
    EXPECT_NEAR(maxY, 0, 0.5);
    EXPECT_LT(minY, -25);
    EXPECT_GT(minY, -35);
    expectWellFormed(document);
}

TEST(SVGRenderTargetTest, EmptyGroupsAreDropped) {
    SVGRenderTarget target;
    target.beginLayer("outer");
    // This group gets no content and must vanish, while "outer" stays because "inner" holds a
    // rectangle.
    target.beginLayer("empty");
    target.endLayer();
    target.beginLayer("inner");
    target.fill(QRectF(0, 0, 1, 1));
    target.endLayer();
    target.endLayer();
    // The document is made while this layer is still open, and its name must not appear there.
    target.beginLayer("unclosed");
    target.fill(QRectF(0, 0, 1, 1));
    const std::string document = documentOf(target);
    EXPECT_TRUE(has(document, "  <g id=\"outer\">\n    <g id=\"inner\">\n      <rect "));
    EXPECT_FALSE(has(document, "empty"));
    EXPECT_FALSE(has(document, "unclosed"));
}

// Line A takes half the canvas each way around its centre: a canvas of 400 x 200 gets a line of
// 200 x 100.
ProjectState lineScene(std::int64_t w, std::int64_t h, double squeeze = 1) {
    auto state = test::canvasState(w, h, squeeze);
    state.setFrameLine(test::sizedLine(state, FrameLineID::a, static_cast<double>(w) / 2, static_cast<double>(h) / 2));
    return state;
}

TEST(SVGRendererTest, GroupsOfAScene) {
    const auto plain = SVGRenderer::svgString(lineScene(400, 200), Options{.background = Kind::transparent});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(has(*plain, "id=\"background\""));
    EXPECT_FALSE(has(*plain, "id=\"shading\""));
    // At the canvas size: no root group, top-level groups indented by two.
    EXPECT_TRUE(has(*plain, "viewBox=\"0 0 400 200\" width=\"400\" height=\"200\">\n  <g id=\"frame-line-a\">\n"))
        << *plain;
    EXPECT_FALSE(has(*plain, "scale("));
    expectWellFormed(*plain);

    // The leader's arrow group stays out when it has no arrows.
    auto state = lineScene(400, 200);
    // canvasState has cleared formatArrowLines, so line A is listed in the leader without having
    // an arrow.
    state.frameLeader.showLines = {FrameLineID::a};
    const auto leader = SVGRenderer::svgString(state, Options{.background = Kind::black, .showLeader = true});
    ASSERT_TRUE(leader);
    EXPECT_TRUE(has(*leader, "<g id=\"background\">"));
    EXPECT_TRUE(has(*leader, "<g id=\"leader\">"));
    EXPECT_TRUE(has(*leader, "<g id=\"text-cameraInfo\">"));
    EXPECT_FALSE(has(*leader, "format-arrows"));
    expectWellFormed(*leader);
    // svgData must hold the same text as svgString, as bytes.
    EXPECT_EQ(SVGRenderer::svgData(state, Options{})->toStdString(), *SVGRenderer::svgString(state, Options{}));
}

TEST(SVGRendererTest, SizeAndPrintedSize) {
    // Desqueezing by 2 widens the picture from 4096 to 8192 and keeps the height. The stretch is
    // done by one root group, so the groups inside are indented by two more spaces.
    const auto desqueezed = SVGRenderer::svgString(lineScene(4096, 2160, 2), Options{.desqueeze = true});
    ASSERT_TRUE(desqueezed);
    EXPECT_TRUE(has(*desqueezed, "viewBox=\"0 0 8192 2160\" width=\"8192\" height=\"2160\">"));
    EXPECT_TRUE(has(*desqueezed, "  <g transform=\"scale(2 1)\">\n    <g id=\"frame-line-a\">"));

    auto measured = lineScene(4096, 2160, 2);
    // With a sensor size in millimetres the document states a printed size; desqueezing doubles
    // its width as well, from 24.892 to 49.784 mm.
    measured.customSensorWidthMM = 24.892;
    measured.customSensorHeightMM = 14.0;
    EXPECT_TRUE(has(*SVGRenderer::svgString(measured, Options{}), "width=\"24.892mm\" height=\"14mm\""));
    EXPECT_TRUE(has(*SVGRenderer::svgString(measured, Options{.desqueeze = true}), "width=\"49.784mm\" height=\"14mm\""));
    // An output width of 1000 gives a height of 2160 * 1000 / 4096 = 527.3, written as 527, and
    // leaves the printed size alone.
    EXPECT_TRUE(has(*SVGRenderer::svgString(measured, Options{.outputWidth = 1000}),
                    "viewBox=\"0 0 1000 527\" width=\"24.892mm\""));

    auto unknown = measured;
    // A camera that cannot be found gives no document, and neither does a canvas with a side of 0.
    unknown.cameraID = "no-such-camera";
    EXPECT_EQ(SVGRenderer::svgString(unknown, Options{}), std::nullopt);
    EXPECT_EQ(SVGRenderer::svgData(unknown, Options{}), std::nullopt);
    EXPECT_EQ(SVGRenderer::svgString(lineScene(0, 2160), Options{}), std::nullopt);
}

// rsvg-convert draws our SVG of a full leader scene within a small
// tolerance of our own bitmap of it.
TEST(SVGRendererTest, RasterisesLikeTheBitmapRender) {
    if (QStandardPaths::findExecutable("rsvg-convert").isEmpty()) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    if (QStandardPaths::findExecutable("compare").isEmpty()) GTEST_SKIP() << "compare (imagemagick) is not installed";
    auto state = lineScene(2048, 1080);
    FrameLine a = state.frameLine(FrameLineID::a);
    a.shading = Shading::pct50;
    a.centerMark = CenterMark::dot;
    state.setFrameLine(a);
    // The leader is changed in place through a reference, whereas line A above is a copy that has
    // to be set again.
    FrameLeader& leader = state.frameLeader;
    leader.title = {"REELKIT", 72};
    leader.siemensStars = true;
    leader.centerMarker = true;
    leader.circle = true;
    leader.showSensorArea = true;
    leader.formatArrowLines = {FrameLineID::a};
    leader.showRatioA = true;
    // Half the canvas width gives 1024 x 540, the size rsvg-convert is asked for below, so both
    // pictures have the same pixels to compare.
    const Options options{.background = Kind::black, .showLeader = true, .outputWidth = 1024};

    reelkit::test::TempDir dir;
    const auto svg = SVGRenderer::svgData(state, options);
    const auto bitmap = FrameLineRenderer::render(state, options);
    ASSERT_TRUE(svg);
    ASSERT_TRUE(bitmap);
    writeFile(dir / "scene.svg", *svg);
    writeFile(dir / "ours.png", *FrameLineRenderer::pngData(*bitmap));
    const auto converted = run("rsvg-convert", {"-w", "1024", "-h", "540", "-o", QString::fromStdString((dir / "svg.png").string()),
                                                QString::fromStdString((dir / "scene.svg").string())});
    ASSERT_TRUE(converted);
    ASSERT_EQ(converted->first, 0) << converted->second;
    // Only antialiased edges may differ: fewer than 1 % of the pixels by
    // more than a fifth of the range.
    const auto compared = run("compare", {"-metric", "AE", "-fuzz", "20%", QString::fromStdString((dir / "ours.png").string()),
                                          QString::fromStdString((dir / "svg.png").string()), "null:"});
    ASSERT_TRUE(compared);
    // The exit code is left unchecked because compare also returns non-zero for pictures that
    // merely differ. stod reads the number at the start of the output and ignores what follows.
    const double differing = std::stod(compared->second);
    // The limit is 5529.6 of the 552,960 pixels.
    EXPECT_LT(differing, 0.01 * 1024 * 540) << compared->second;
}

} // namespace
} // namespace tarsil
