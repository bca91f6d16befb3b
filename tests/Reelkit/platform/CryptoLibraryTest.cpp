#include "platform/CryptoLibrary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace reelkit {
namespace {

// What callers put after their own words names the file and why it failed:
// the loader's reason when it is not there, the first missing function when
// another library answers to the name.
TEST(CryptoLibraryTest, AFileThatCannotServeSaysWhichAndWhy) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"libreelkit-absent.so.0", "libreelkit-absent.so.0: cannot open shared object file"},
        {"libz.so.1", "(it has no EVP_MD_CTX_new)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            (void)CryptoLibrary::open(c.file);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind(std::string(c.file) + " could not be loaded (", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }
}

TEST(CryptoLibraryTest, TheBuildsOwnLibraryOpensBySoname) {
    EXPECT_EQ(std::string(CryptoLibrary::fileName()).rfind("libcrypto.so.", 0), 0u);
    const CryptoLibrary& crypto = CryptoLibrary::get();
    EXPECT_EQ(CryptoLibrary::find(), &crypto);
    unsigned char byte = 0;
    EXPECT_EQ(crypto.RAND_bytes(&byte, 1), 1);
}

} // namespace
} // namespace reelkit
