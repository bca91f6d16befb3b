#include <gtest/gtest.h>

#include <memory>

#include "platform/QSettingsUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

// Both stores must keep the kind of each value: a settings record is bytes,
// and a text under the same key must not read as one.
class UserDefaultsKindsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            m_defaults = std::make_unique<QSettingsUserDefaults>((m_dir / "settings.ini").string());
        else
            m_defaults = std::make_unique<MemoryUserDefaults>();
    }
    test::TempDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST_P(UserDefaultsKindsTest, ValuesKeepTheirKind) {
    auto& d = *m_defaults;
    d.setData("Reelkit.module.sync", R"({"a":1})");
    d.setText("Reelkit.text", "hello");
    d.setFlag("Reelkit.housekeepingKeyMigration.v1", true);

    EXPECT_EQ(d.data("Reelkit.module.sync"), R"({"a":1})");
    EXPECT_EQ(d.text("Reelkit.module.sync"), std::nullopt);
    EXPECT_EQ(d.data("Reelkit.text"), std::nullopt);
    EXPECT_EQ(d.text("Reelkit.text"), "hello");
    EXPECT_EQ(d.flag("Reelkit.housekeepingKeyMigration.v1"), true);
    EXPECT_EQ(d.flag("Reelkit.module.sync"), std::nullopt);
    EXPECT_TRUE(d.contains("Reelkit.text"));

    d.remove("Reelkit.text");
    EXPECT_FALSE(d.contains("Reelkit.text"));
    auto keys = d.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Reelkit.housekeepingKeyMigration.v1",
                                              "Reelkit.module.sync"}));
}

TEST_P(UserDefaultsKindsTest, BytesSurviveVerbatim) {
    const std::string bytes("{\"name\":\"caf\xc3\xa9 \\n\"}\0tail", 24);
    m_defaults->setData("Reelkit.master", bytes);
    EXPECT_EQ(m_defaults->data("Reelkit.master"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Stores, UserDefaultsKindsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "QSettings" : "Memory"; });

TEST(QSettingsUserDefaultsTest, ValuesPersistAcrossInstances) {
    test::TempDir dir;
    const auto file = (dir / "settings.ini").string();
    {
        QSettingsUserDefaults first(file);
        first.setData("Reelkit.module.project", R"({"job":"A"})");
        first.setFlag("sidebarCollapsed", false);
    }
    QSettingsUserDefaults second(file);
    EXPECT_EQ(second.data("Reelkit.module.project"), R"({"job":"A"})");
    EXPECT_EQ(second.flag("sidebarCollapsed"), false);
}

} // namespace
} // namespace reelkit
