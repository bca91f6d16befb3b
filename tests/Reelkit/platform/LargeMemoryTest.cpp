/*
 * Checks the memory that LargeMemory hands out for big buffers, and the QImages that largeImage
 * makes. Plain allocation must work for ordinary sizes and align the large ones, while huge pages
 * may be refused by the system, which the tests accept. The images are held against ones that Qt
 * makes itself, then copied, dropped and asked for in impossible sizes.
 */
#include "platform/LargeImage.h"
#include "platform/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace reelkit {
namespace {

TEST(LargeMemoryTest, GivesWritableMemoryOfEverySizeAndNothingForTheImpossible) {
    constexpr std::size_t huge = LargeMemory::hugePage, from = LargeMemory::hugeFrom;
    // The sizes lie on both sides of hugeFrom, where the alignment rule begins, and the last one
    // is no whole number of huge pages.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, huge, from - 1, from, from + 1, 5 * huge - 3}) {
        SCOPED_TRACE(size);
        const auto bytes = LargeMemory::allocate(size);
        ASSERT_NE(bytes, nullptr);
        // An empty buffer still has a pointer, but there is no byte to write, and size - 1 would
        // wrap round.
        if (size == 0) continue;
        // Writing the full size touches every page, so a buffer shorter than asked for would show.
        std::memset(bytes.get(), 0xa5, size);
        EXPECT_EQ(bytes[size - 1], 0xa5);
        // Large buffers start on a huge page, so that every page of them can be one.
        if (size >= from) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.get()) % huge, 0U);
        }
    }
    EXPECT_EQ(LargeMemory::allocate(std::numeric_limits<std::size_t>::max()), nullptr);
    // The smallest size for which rounding up to whole huge pages wraps: adding hugePage - 1 to it
    // gives exactly 0, which would look like a tiny request.
    EXPECT_EQ(LargeMemory::allocate(std::numeric_limits<std::size_t>::max() - LargeMemory::hugePage + 2), nullptr);
}

TEST(LargeMemoryTest, HugePagesAreWholeAlignedAndZeroedOrNotGivenAtAll) {
    constexpr std::size_t huge = LargeMemory::hugePage;
    for (const std::size_t size : {std::size_t{1}, huge, 2 * huge + 1}) {
        SCOPED_TRACE(size);
        // The system may have none to give (no huge pages, none free).
        const auto bytes = LargeMemory::allocateHugePages(size);
        if (!bytes) continue;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.get()) % huge, 0U);
        // The deleter carries the rounded size, not the one asked for: 2 * huge + 1 bytes become
        // three huge pages, and 1 byte becomes one.
        const std::size_t capacity = bytes.get_deleter().size;
        EXPECT_EQ(capacity, (size + huge - 1) / huge * huge);
        // Both ends are read before anything is written, as the zeroes must come from the
        // allocation itself.
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[capacity - 1], 0);
        std::memset(bytes.get(), 0xa5, capacity);
        EXPECT_EQ(bytes[capacity - 1], 0xa5);
    }
    EXPECT_EQ(LargeMemory::allocateHugePages(0), nullptr);
    EXPECT_EQ(LargeMemory::allocateHugePages(std::numeric_limits<std::size_t>::max()), nullptr);
}

TEST(LargeImageTest, LaysOutRowsAsQtDoesAboveAndBelowTheHugePageSize) {
    struct Case {
        int width;
        int height;
        QImage::Format format;
    };
    const Case cases[] = {
        {3, 5, QImage::Format_RGBA8888_Premultiplied},     // small: Qt's own memory
        {4096, 2160, QImage::Format_RGBA8888_Premultiplied}, // a recording-size frame
        {4097, 1100, QImage::Format_RGB888},                  // rows of odd length, padded
        {3001, 3000, QImage::Format_Grayscale8},
        {2049, 800, QImage::Format_RGBA64_Premultiplied},
        {40001, 2000, QImage::Format_Mono},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << int(c.format));
        QImage image = largeImage(c.width, c.height, c.format);
        const QImage qt(c.width, c.height, c.format);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), qt.size());
        EXPECT_EQ(image.format(), c.format);
        // Qt pads rows to four bytes: 4097 RGB888 pixels take 12291 bytes and make a row of 12292,
        // and 40001 one-bit pixels take 5001 and make 5004.
        EXPECT_EQ(image.bytesPerLine(), qt.bytesPerLine());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.constBits()) % 4, 0U);
        // A one-bit image takes its colours from a table and setPixelColor does not work on it, so
        // just its layout is compared.
        if (c.format == QImage::Format_Mono) continue;
        image.fill(Qt::white);
        // The last pixel of the last row shows that the rows reach as far as the size says, and
        // the first one that they do not overlap.
        image.setPixelColor(c.width - 1, c.height - 1, Qt::black);
        EXPECT_EQ(image.pixelColor(c.width - 1, c.height - 1), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    }
}

TEST(LargeImageTest, ACopyChangedLaterLeavesTheOriginalAlone) {
    QImage image = largeImage(2048, 1200, QImage::Format_RGBA8888_Premultiplied);
    ASSERT_FALSE(image.isNull());
    image.fill(Qt::red);
    // Copying a QImage shares its pixels until one side is written to, so the fill below must
    // first give the copy memory of its own.
    QImage copy = image;
    copy.fill(Qt::blue);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(copy.pixelColor(10, 10), QColor(Qt::blue));
    // The original lives on after its first owner is gone.
    QImage kept = image;
    // "kept" now holds the last reference to the shared pixels, so they may be released with the
    // last image and not with the first.
    image = QImage();
    EXPECT_EQ(kept.pixelColor(2047, 1199), QColor(Qt::red));
}

TEST(LargeImageTest, RefusesSizesNoImageCanHave) {
    EXPECT_TRUE(largeImage(0, 10, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(largeImage(10, -1, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(largeImage(10, 10, QImage::Format_Invalid).isNull());
    const int most = std::numeric_limits<int>::max();
    // At eight bytes a pixel this is about 2 to the power of 65 bytes, more than a 64-bit size can
    // hold, so the product has to be checked before it is used.
    EXPECT_TRUE(largeImage(most, most, QImage::Format_RGBA64).isNull());
}

} // namespace
} // namespace reelkit
