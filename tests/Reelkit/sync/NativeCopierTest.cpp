/*
 * Checks cloning, copying and checksumming against real files in a temporary directory. Clone
 * failures are forced by passing cloneFile a function that returns a chosen errno value, while the
 * other calls use whatever the file system offers. Several tests look at the target afterwards as
 * well, since a failed call must neither leave a new file nor alter an existing one.
 */
#include "sync/NativeCopier.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace reelkit {
namespace {

namespace fs = std::filesystem;


// The error is a template argument, so each value yields its own plain function that can be passed
// by pointer. It is returned, not stored in errno.
template <int Error>
int failingClone(int, int) {
    return Error;
}

// The span borrows the string's memory, so the string must outlive it.
std::span<const std::byte> bytesOf(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

TEST(NativeCopierTest, CloneErrorsThatMeanNoCloneFallBackAndLeaveNothing) {
    test::TempDir dir;
    const auto source = dir.write("a.mov", "clip");
    const auto target = dir / "b.mov";
    EXPECT_FALSE(NativeCopier::cloneFile(source, target, &failingClone<EXDEV>));
    // Reuses the target on purpose: an existing target raises EEXIST, so a file left by the call
    // before would make this one throw.
    EXPECT_FALSE(NativeCopier::cloneFile(source, target, &failingClone<EOPNOTSUPP>));
    EXPECT_FALSE(NativeCopier::cloneFile(source, target, &failingClone<EINVAL>));
    EXPECT_FALSE(NativeCopier::cloneFile(source, target, &failingClone<ENOTTY>));
    EXPECT_FALSE(fs::exists(target));
    try {
        NativeCopier::cloneFile(source, target, &failingClone<EIO>);
        // Reached only if nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no error";
    } catch (const NativeCopierError& error) {
        EXPECT_EQ(error.kind(), NativeCopierError::Kind::clonefileFailed);
        EXPECT_EQ(error.code(), EIO);
        EXPECT_STREQ(error.what(), "clonefile() failed (errno 5): Input/output error");
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST(NativeCopierTest, NeverReplacesAnExistingFile) {
    test::TempDir dir;
    const auto source = dir.write("a.mov", "new clip");
    const auto existing = dir.write("b.mov", "good copy");
    try {
        NativeCopier::cloneFile(source, existing);
        ADD_FAILURE() << "no error";
    } catch (const NativeCopierError& error) {
        EXPECT_EQ(error.code(), EEXIST);
        EXPECT_STREQ(error.what(), "clonefile() failed (errno 17): File exists");
    }
    // An existing target must fail the copy as a whole, not send it to a fallback that overwrites.
    EXPECT_THROW(NativeCopier::copy(source, existing), std::exception);
    EXPECT_EQ(test::readText(existing), "good copy");
}

TEST(NativeCopierTest, CopiesByCloneOrOtherwise) {
    test::TempDir dir;
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not line up with power-of-two blocks, so a
    // misplaced block changes the content. The extra 17 bytes give an uneven end.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    const auto source = dir.write("a.mov", content);
    // A fixed time in whole seconds, counted from the file clock's own epoch; a copy that kept its
    // creation time would differ.
    fs::last_write_time(source, fs::file_time_type(std::chrono::seconds(1'700'000'000)));

    // Whether this file system clones or not, the result is a whole copy.
    const bool cloned = NativeCopier::cloneFile(source, dir / "clone.mov");
    EXPECT_EQ(fs::exists(dir / "clone.mov"), cloned);
    NativeCopier::copy(source, dir / "copy.mov");
    EXPECT_EQ(test::readText(dir / "copy.mov"), content);
    EXPECT_EQ(fs::last_write_time(dir / "copy.mov"), fs::last_write_time(source));

    EXPECT_THROW(NativeCopier::copy(dir / "missing.mov", dir / "x.mov"), std::exception);
    EXPECT_FALSE(fs::exists(dir / "x.mov"));
}

TEST(NativeCopierTest, StreamedAndOneShotChecksumsAgree) {
    test::TempDir dir;
    // Pins both overloads to a fixed value. The loop below only compares them with each other, so
    // an error they share would pass there.
    EXPECT_EQ(NativeCopier::xxh64(dir.write("empty", ""), 0, 1 << 20), 0xef46db3751d8e999ull);
    EXPECT_EQ(NativeCopier::xxh64(std::span<const std::byte>(), 0), 0xef46db3751d8e999ull);

    // 2097157 bytes is twice 1 << 20 plus 5, so reading in steps of that size ends on a short
    // piece.
    std::string content(2 * 1024 * 1024 + 5, 'x');
    for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i);
    const auto file = dir.write("big", content);
    for (const std::uint64_t seed : {0ull, 42ull})
        EXPECT_EQ(NativeCopier::xxh64(file, seed, 1 << 20), NativeCopier::xxh64(bytesOf(content), seed));
    EXPECT_THROW(NativeCopier::xxh64(dir / "missing", 0, 1 << 20), std::filesystem::filesystem_error);
}

} // namespace
} // namespace reelkit
