#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

#include "DesignTest.h"
#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

using namespace DS;

TEST(DesignTokensTest, DerivedColoursComeFromTheirBase) {
    EXPECT_EQ(Color::warn(), Color::accent());
    const QColor soft = Color::accentSoft();
    EXPECT_EQ(soft.rgb(), Color::accent().rgb());
    EXPECT_NEAR(soft.alphaF(), 0.18, 0.001);
    EXPECT_EQ(Color::okSoft().rgb(), Color::ok().rgb());
    EXPECT_NEAR(Color::okSoft().alphaF(), 0.10, 0.001);
    EXPECT_EQ(Color::errSoft().rgb(), Color::err().rgb());
    EXPECT_NEAR(Color::errSoft().alphaF(), 0.10, 0.001);
    EXPECT_EQ(&Color::accent(), &Color::accent()) << "a token is made once";
}

TEST(DesignTokensTest, TextTokensAreTranslucentWhiteNotGrey) {
    EXPECT_EQ(Color::text3().rgb(), QColor(255, 255, 255).rgb());
    EXPECT_NEAR(Color::text3().alphaF(), 0.52, 0.001);
    const auto composite = [](const QColor& surface) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(surface);
        QPainter(&image).fillRect(0, 0, 1, 1, Color::text3());
        return image.pixelColor(0, 0);
    };
    EXPECT_NE(composite(Color::card()), composite(Color::input()));
}

TEST(DesignTokensTest, FontSizesStayFractional) {
    struct Case {
        const QFont& font;
        double size;
        bool mono;
    };
    const Case cases[] = {
        {Font::xsmall(), 11.5, false},  {Font::monoSmall(), 11.5, true},
        {Font::monoLog(), 11.5, true},  {Font::micro(), 10.5, false},
        {Font::pageTitle(), 17, false}, {Font::mono(), 12, true},
        {Font::body(), 13, false},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Font::sizeOf(c.font), c.size);
        EXPECT_EQ(c.font.family() == Font::registerFonts().mono, c.mono)
            << c.font.family().toStdString();
    }
    EXPECT_EQ(Font::micro().weight(), QFont::DemiBold);
}

TEST(DesignTokensTest, RegisteredFontsAreRealFamilies) {
    const auto& families = Font::registerFonts();
    EXPECT_FALSE(families.sans.isEmpty());
    EXPECT_FALSE(families.mono.isEmpty());
    EXPECT_TRUE(QFontInfo(Font::mono()).fixedPitch());
    // Each family draws its own faces, regular and bold, with nothing substituted.
    for (const QString& family : {families.sans, families.mono}) {
        for (const auto weight : {QFont::Normal, QFont::Bold}) {
            QFont font(family);
            font.setWeight(weight);
            const QFontInfo info(font);
            EXPECT_EQ(info.family(), family);
            EXPECT_EQ(info.weight(), weight) << family.toStdString();
        }
    }
}

TEST(DesignTokensTest, InstalledFontsAreNotRegisteredAgain) {
    const QString dejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFile::exists(dejaVu) || !QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const auto& families = Font::registerFonts();
    EXPECT_EQ(families.sans, QStringLiteral("DejaVu Sans"));
    // Registered again, the installed file would show as an application font.
    for (int id = 0; id < 16; ++id)
        EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("DejaVu Sans")))
            << id;
}

/// `top` (the text tokens are translucent) as drawn over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

/// The relative luminance of an opaque sRGB colour.
double luminance(const QColor& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

/// The contrast ratio (1 to 21) of `text` drawn on the opaque `surface`.
double contrast(const QColor& text, const QColor& surface) {
    const double a = luminance(over(text, surface));
    const double b = luminance(surface);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

struct Named {
    const char* name;
    QColor color;
};

/// Every opaque surface text is drawn on.
std::vector<Named> surfaces() {
    using namespace Color;
    return {{"appBg", appBg()}, {"sidebar", sidebar()}, {"panel", panel()}, {"card", card()},
            {"card2", card2()}, {"input", input()},     {"log", log()}};
}

/// The tinted panels and selections over the cards and panels they lie on.
std::vector<Named> softSurfaces() {
    using namespace Color;
    std::vector<Named> all;
    for (const Named& soft : {Named{"accentSoft", accentSoft()}, Named{"okSoft", okSoft()},
                              Named{"errSoft", errSoft()}})
        for (const Named& base : {Named{"card", card()}, Named{"panel", panel()}})
            all.push_back({soft.name, over(soft.color, base.color)});
    return all;
}

std::vector<Named> textTokens() {
    using namespace Color;
    return {{"text1", text1()}, {"text2", text2()}, {"text3", text3()}, {"text4", text4()},
            {"accent", accent()}, {"warn", warn()}, {"ok", ok()},       {"err", err()},
            {"info", info()},     {"pink", pink()}};
}

// Much of the text is 11 to 13 pixels: every text token reads at 4.5:1 on
// every surface, and a disabled label still at 3:1.
TEST(DesignTokensTest, TextTokensAreReadableOnEverySurface) {
    for (const Named& surface : surfaces()) {
        for (const Named& text : textTokens()) {
            SCOPED_TRACE(std::string(text.name) + " on " + surface.name);
            EXPECT_GE(contrast(text.color, surface.color), 4.5);
            EXPECT_GE(contrast(Color::disabled(text.color), surface.color), 3.0) << "disabled";
        }
    }
    // A selected row or a message panel carries the two brighter tiers and
    // its own signal colour.
    for (const Named& surface : softSurfaces()) {
        const QColor signal = QByteArray(surface.name) == "okSoft"    ? Color::ok()
                              : QByteArray(surface.name) == "errSoft" ? Color::err()
                                                                      : Color::accent();
        for (const Named& text : {Named{"text1", Color::text1()}, Named{"text2", Color::text2()},
                                  Named{"signal", signal}}) {
            SCOPED_TRACE(std::string(text.name) + " on " + surface.name);
            EXPECT_GE(contrast(text.color, surface.color), 4.5);
        }
    }
    EXPECT_GE(contrast(Color::accentText(), Color::accent()), 4.5);
    // The tiers stay apart, quietest last.
    EXPECT_GT(Color::text1().alphaF(), Color::text2().alphaF());
    EXPECT_GT(Color::text2().alphaF(), Color::text3().alphaF());
    EXPECT_GT(Color::text3().alphaF(), Color::text4().alphaF());
}

// A disabled button's title can be read before the button can be pressed
// (Create Project, Run Sync), on each surface a button sits on.
TEST(DesignTokensTest, ButtonTitlesAreReadableEnabledAndDisabled) {
    DS::applyTheme(*qApp);
    for (const auto variant : {DSButton::Variant::primary, DSButton::Variant::neutral,
                               DSButton::Variant::ghost, DSButton::Variant::danger}) {
        DSButton button(QStringLiteral("Create Project"), variant);
        for (const bool enabled : {true, false}) {
            const QStyle::State state = enabled ? QStyle::State_Enabled : QStyle::State_None;
            const DS::ButtonColors colors = DS::buttonColors(button, state);
            for (const Named& surface : surfaces()) {
                SCOPED_TRACE(button.property("variant").toString().toStdString() +
                             (enabled ? " enabled on " : " disabled on ") + surface.name);
                EXPECT_GE(contrast(colors.text, over(colors.fill, surface.color)),
                          enabled ? 4.5 : 3.0);
            }
        }
    }
}

TEST(DesignTokensTest, CssGivesAlphaOutOf255) {
    EXPECT_EQ(Color::css(Color::border1()), "rgba(255, 255, 255, 15)");
}

} // namespace
} // namespace reelkit

namespace reelkit {
namespace {

TEST(DesignIconsTest, IconsAreCompiledInAndTintedAtDrawTime) {
    for (const char* name : {"checkmark", "chevron.down", "folder", "terminal"})
        EXPECT_TRUE(DS::hasIcon(name)) << name;
    EXPECT_FALSE(DS::hasIcon("no.such.symbol"));
    EXPECT_TRUE(DS::iconPixmap("no.such.symbol", 12, DS::Color::accent()).isNull());

    const QImage mark = DS::iconPixmap("xmark", 24, DS::Color::err()).toImage();
    ASSERT_EQ(mark.size(), QSize(24, 24));
    const QColor centre = mark.pixelColor(12, 12);
    EXPECT_EQ(centre.rgb(), DS::Color::err().rgb());
    EXPECT_EQ(mark.pixelColor(0, 12).alpha(), 0);
}

// One drawing is parsed once and tinted per colour: a tint must not reach
// the drawing kept for the next colour, nor a pixmap handed out before.
TEST(DesignIconsTest, OneDrawingInSeveralColoursKeepsEachTint) {
    const QPixmap red = DS::iconPixmap("xmark", 20, DS::Color::err());
    const QPixmap green = DS::iconPixmap("xmark", 20, DS::Color::ok());
    const QPixmap twice = DS::iconPixmap("xmark", 20, DS::Color::ok(), 2.0);
    EXPECT_EQ(red.toImage().pixelColor(10, 10).rgb(), DS::Color::err().rgb());
    EXPECT_EQ(green.toImage().pixelColor(10, 10).rgb(), DS::Color::ok().rgb());
    ASSERT_EQ(twice.size(), QSize(40, 40));
    EXPECT_EQ(twice.toImage().pixelColor(20, 20).rgb(), DS::Color::ok().rgb());
    EXPECT_EQ(DS::iconPixmap("xmark", 20, DS::Color::err()).toImage(), red.toImage());
}

// An icon is drawn when painted, in the size asked for up to twice its own,
// tinted, and at 40 % opacity when disabled, whatever ratio it is asked in.
TEST(DesignIconsTest, AnIconDrawsEachFormItIsAskedFor) {
    EXPECT_TRUE(DS::icon("no.such.symbol", 24, DS::Color::accent()).isNull());
    const QIcon mark = DS::icon("xmark", 24, DS::Color::err());
    ASSERT_FALSE(mark.isNull());
    const struct {
        QSize asked;
        qreal ratio;
        QIcon::Mode mode;
        int pixels;
        int alpha;
    } cases[] = {
        {{24, 24}, 1.0, QIcon::Normal, 24, 255},
        {{20, 20}, 1.0, QIcon::Normal, 20, 255},
        {{40, 40}, 1.0, QIcon::Normal, 40, 255},
        {{64, 64}, 1.0, QIcon::Normal, 48, 255},
        {{24, 24}, 2.0, QIcon::Normal, 48, 255},
        {{24, 24}, 1.0, QIcon::Disabled, 24, 102},
        {{24, 24}, 2.0, QIcon::Disabled, 48, 102},
        {{24, 24}, 1.0, QIcon::Active, 24, 255},
    };
    const QColor tint = DS::Color::err();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.width() << " px at " << c.ratio << ", mode " << c.mode);
        const QImage drawn = mark.pixmap(c.asked, c.ratio, c.mode).toImage();
        ASSERT_EQ(drawn.size(), QSize(c.pixels, c.pixels));
        // The drawing's most covered pixel carries the tint and the form's opacity.
        QColor strongest(Qt::transparent);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y).alpha() > strongest.alpha()) strongest = drawn.pixelColor(x, y);
        EXPECT_NEAR(strongest.alpha(), c.alpha, 1);
        EXPECT_NEAR(strongest.red(), tint.red(), 3);
        EXPECT_NEAR(strongest.green(), tint.green(), 3);
        EXPECT_NEAR(strongest.blue(), tint.blue(), 3);
        EXPECT_EQ(drawn.pixelColor(0, c.pixels / 2).alpha(), 0);
    }
    EXPECT_EQ(mark.actualSize(QSize(20, 20)), QSize(20, 20));
    EXPECT_EQ(mark.actualSize(QSize(64, 64)), QSize(48, 48));
}

// Symbol names sit in the code as dotted literals ("externaldrive.badge.plus")
// wherever a section, a button or a row asks for an icon; one without a
// drawing would leave a hole where every other page has an icon.
TEST(DesignIconsTest, EverySymbolNameInTheCodeHasADrawing) {
    // Dotted literals that are not symbol names; FUSE file system types
    // ("fuse.sshfs", "fuseblk.exfat") are the kernel's names for mounts.
    const QSet<QString> notSymbols = {QStringLiteral("reelkit.app")};
    const QRegularExpression fuseType(QStringLiteral("^fuse(blk)?\\."));
    // File and folder names the code writes or opens ("autosave.json",
    // "previous.app", "libheif.so.1").
    const QRegularExpression fileName(QStringLiteral(
        "\\.(json|app|csv|txt|xml|png|jpg|tif|tiff|pdf|mhl|cube|log|zip|bin|mov|mxf|prn)$|\\.so(\\.[0-9]+)?$"));
    const QRegularExpression symbol(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\""));
    QStringList missing;
    int found = 0;
    for (const char* folder : {"Reelkit", "TarsilApp"}) {
        QDirIterator files(QStringLiteral(REELKIT_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            for (auto it = symbol.globalMatch(text); it.hasNext();) {
                const QString name = it.next().captured(1);
                if (notSymbols.contains(name) || fuseType.match(name).hasMatch() ||
                    name.endsWith(QStringLiteral(".h")) ||
                    fileName.match(name).hasMatch())
                    continue;
                ++found;
                if (!DS::hasIcon(name)) missing << name + QStringLiteral(" in ") + file.fileName();
            }
        }
    }
    EXPECT_GT(found, 0) << "no symbol names found under " REELKIT_SOURCE_DIR;
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace reelkit
