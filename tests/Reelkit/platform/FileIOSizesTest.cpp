#include "platform/FileIOSizes.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace reelkit {
namespace {

constexpr std::size_t KiB = 1024;

TEST(FileIOSizesTest, ReadsAreHalfTheCoreCacheWithinBounds) {
    struct Case {
        std::optional<std::size_t> level2;
        std::size_t read;
    };
    const Case cases[] = {
        {std::nullopt, 256 * KiB},    // unknown: fits any recent core
        {0, 256 * KiB},               // reported as nothing
        {1, 128 * KiB},               // nonsense: never a read of a few bytes
        {256 * KiB, 128 * KiB},       // older desktop cores
        {512 * KiB, 256 * KiB},
        {1024 * KiB, 512 * KiB},
        {1280 * KiB, 512 * KiB},      // 1.25 MiB: a power of two below half
        {2048 * KiB, 1024 * KiB},
        {12 * 1024 * KiB, 1024 * KiB}, // a cluster's shared cache: no larger reads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level2 ? std::to_string(*c.level2) : "unknown");
        EXPECT_EQ(cacheSizedReadBytesFor(c.level2), c.read);
    }
    // This machine's, whatever it reports, follows the same rule.
    const auto here = cacheSizedReadBytes();
    EXPECT_EQ(here, cacheSizedReadBytesFor(level2CacheBytes()));
    EXPECT_TRUE(std::has_single_bit(here)) << here;
}

TEST(FileIOSizesTest, FindsTheLevel2CacheInTheKernelsList) {
    struct Cache {
        std::string level;
        std::string type;
        std::string size;
    };
    struct Case {
        const char* name;
        std::vector<Cache> caches;
        std::optional<std::size_t> expected;
    };
    const std::vector<Cache> typical = {
        {"1", "Data", "48K"}, {"1", "Instruction", "32K"}, {"2", "Unified", "1024K"}, {"3", "Unified", "32768K"}};
    const Case cases[] = {
        {"a typical core", typical, 1024 * KiB},
        {"sizes in MiB and with a newline", {{"2\n", "Unified\n", "2M\n"}}, 2048 * KiB},
        {"a plain byte count", {{"2", "Data", "524288"}}, 512 * KiB},
        {"split data and instruction caches", {{"2", "Instruction", "2048K"}, {"2", "Data", "512K"}}, 512 * KiB},
        {"no level 2", {{"1", "Data", "32K"}, {"3", "Unified", "8M"}}, std::nullopt},
        {"only an instruction cache", {{"2", "Instruction", "1024K"}}, std::nullopt},
        {"a size that is not one", {{"2", "Unified", "lots"}}, std::nullopt},
        {"an unknown unit", {{"2", "Unified", "1G"}}, std::nullopt},
        {"no caches listed", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.makeDir("cpu0");
        for (std::size_t i = 0; i < c.caches.size(); ++i) {
            const auto folder = "cpu0/cache/index" + std::to_string(i);
            dir.write(folder + "/level", c.caches[i].level);
            dir.write(folder + "/type", c.caches[i].type);
            dir.write(folder + "/size", c.caches[i].size);
        }
        EXPECT_EQ(level2CacheBytesIn(dir / "cpu0"), c.expected);
    }
}

} // namespace
} // namespace reelkit
