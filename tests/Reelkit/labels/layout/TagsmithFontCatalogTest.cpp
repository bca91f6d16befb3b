#include <gtest/gtest.h>

#include <QFontDatabase>

#include "labels/layout/TagsmithFontCatalog.h"
#include "platform/FontRegistry.h"

namespace reelkit {
namespace {

TEST(TagsmithFontCatalogTest, WeightClasses) {
    const std::vector<std::pair<int, int>> cases = {
        {QFont::Thin, 3},   {QFont::ExtraLight, 3}, {QFont::Light, 5}, {QFont::Normal, 5},
        {QFont::Medium, 6}, {QFont::DemiBold, 8},   {QFont::Bold, 9},  {QFont::Black, 9},
    };
    for (const auto& [weight, expected] : cases)
        EXPECT_EQ(TagsmithFontCatalog::managerWeight(weight), expected) << weight;
}

TEST(TagsmithFontCatalogTest, OnlyFamiliesTheDatabaseListsCountAsInstalled) {
    const auto& registered = FontRegistry::families();
    EXPECT_TRUE(TagsmithFontCatalog::isInstalled(registered.sans));
    EXPECT_FALSE(TagsmithFontCatalog::isInstalled("No Such Family"));
    EXPECT_FALSE(TagsmithFontCatalog::isInstalled(""));

    QStringList expected;
    for (const auto& family : TagsmithFontCatalog::recommendedTextFamilies())
        if (QFontDatabase::families().contains(family)) expected.push_back(family);
    EXPECT_EQ(TagsmithFontCatalog::recommendedText(), expected);
    EXPECT_EQ(TagsmithFontCatalog::recommendedTextFamilies().size(), 8);
    EXPECT_EQ(TagsmithFontCatalog::recommendedCodeFamilies().front(), "Menlo");

    const auto all = TagsmithFontCatalog::allFamilies();
    EXPECT_TRUE(all.contains(registered.mono));
    EXPECT_EQ(all.size(), QFontDatabase::families().size());
}

} // namespace
} // namespace reelkit
