#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "UpdateFixtures.h"
#include "core/AppInfo.h"
#include "platform/OwnModule.h"
#include "platform/ProgramRecord.h"
#include "update/UpdateBundleValidator.h"

using namespace reelkit;
using namespace reelkit::test;

namespace {

const UpdateBundleValidator::Expectation kValidatorExpectation{"app.reelkit.Reelkit", 123, {13, 6, 1}};

std::string validatorOutcome(const std::filesystem::path& app,
                             const UpdateBundleValidator::SignatureCheck& codesign = {}) {
    try {
        UpdateBundleValidator::validate(app, kValidatorExpectation, codesign);
        return "ok";
    } catch (const UpdateBundleError& error) {
        return error.what();
    }
}

TEST(UpdateValidatorTest, FindsExactlyOneVisibleInstallFolder) {
    TempDir dir;
    writeInstallFolder(dir, "one/A", installInfo("x", "1"));
    writeInstallFolder(dir, "one/.B", installInfo("x", "1"));
    dir.makeDir("one/plain");
    std::filesystem::create_directory_symlink(dir / "one/A", dir / "one/link");
    EXPECT_EQ(UpdateBundleValidator::findSingleApp(dir / "one"), dir / "one/A");

    writeInstallFolder(dir, "nested/sub/A", installInfo("x", "1"));
    EXPECT_THROW(UpdateBundleValidator::findSingleApp(dir / "nested"), UpdateBundleError);
    EXPECT_THROW(UpdateBundleValidator::findSingleApp(dir / "missing"), UpdateBundleError);
}

TEST(UpdateValidatorTest, ChecksInOrderWithTheirTexts) {
    const struct {
        const char* name;
        std::string info;
        std::string expected;
    } cases[] = {
        {"good", installInfo("app.reelkit.Reelkit", " 123 "), "ok"},
        {"plus sign", installInfo("app.reelkit.Reelkit", "+123"), "ok"},
        {"number", R"({"identifier": "app.reelkit.Reelkit", "build": 123, "executable": "reelkit"})", "ok"},
        {"line feed", installInfo("app.reelkit.Reelkit", "123\\n"), "The downloaded app is build 123\n, expected 123."},
        {"dotted", installInfo("app.reelkit.Reelkit", "1.2.3"), "The downloaded app is build 1.2.3, expected 123."},
        {"empty build", installInfo("app.reelkit.Reelkit", ""), "The downloaded app is build ?, expected 123."},
        {"identity first", installInfo("org.other", "9"), "The downloaded app is org.other, not Reelkit."},
        {"no identity", installInfo("", "123"), "The downloaded app is an unknown app, not Reelkit."},
        {"newer system", installInfo("app.reelkit.Reelkit", "123", "14"),
         "The downloaded build needs Linux 14 or newer; this computer runs 13.6.1. Update the system first, or "
         "keep the installed build."},
        {"same system", installInfo("app.reelkit.Reelkit", "123", "13.6"), "ok"},
        {"four parts", installInfo("app.reelkit.Reelkit", "123", "14.0.1.2"), "ok"},
        {"trailing dot", installInfo("app.reelkit.Reelkit", "123", "14."), "ok"},
        {"letters", installInfo("app.reelkit.Reelkit", "123", "fourteen"), "ok"},
        {"escaping executable",
         R"({"identifier": "app.reelkit.Reelkit", "build": "123", "executable": "../bin/reelkit"})",
         "The downloaded app has no executable."},
        {"no executable", R"({"identifier": "app.reelkit.Reelkit", "build": "123"})",
         "The downloaded app has no executable."},
        {"not json", "<plist/>", "The downloaded app has no readable app-info.json."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EQ(validatorOutcome(writeInstallFolder(dir, "Reelkit", c.info, true,
                                                      programText("app.reelkit.Reelkit", "123"))),
                  c.expected);
    }
}

// The metadata file is not trusted alone: the program that will run must
// say itself that it is the build asked for.
TEST(UpdateValidatorTest, TheProgramItselfMustBeTheBuildAskedFor) {
    const std::string marker = ProgramRecord::line({"x", "1", "1", "b"}).substr(0, 17);
    const struct {
        const char* name;
        std::string program;
        std::string expected;
    } cases[] = {
        {"its record agrees", programText("app.reelkit.Reelkit", "123"), "ok"},
        {"no record", "#!/bin/sh\nexit 0\n", "The downloaded app's program doesn't say which build it is."},
        {"another build", programText("app.reelkit.Reelkit", "122"), "The downloaded app is build 122, expected 123."},
        {"another app", programText("org.other", "123"), "The downloaded app is org.other, not Reelkit."},
        {"a record cut short", "#!/bin/sh\n# " + marker + " identifier=app.reelkit.Reelkit build=123",
         "The downloaded app's program doesn't say which build it is."},
        {"a false start before the record", "\x7f" "ELF " + marker + "\x02\x03 " + programText("app.reelkit.Reelkit", "123"),
         "ok"},
        {"the first whole record counts", programText("app.reelkit.Reelkit", "122") + programText("app.reelkit.Reelkit", "123"),
         "The downloaded app is build 122, expected 123."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EQ(validatorOutcome(writeInstallFolder(dir, "Reelkit", installInfo("app.reelkit.Reelkit", "123"), true,
                                                      c.program)),
                  c.expected);
    }
}

// The program this build makes carries its own record, readable from the
// file: the identifier, version and build it reports, and the build id its
// modules carry.
TEST(UpdateValidatorTest, TheBuiltProgramCarriesItsRecord) {
    const auto record = ProgramRecord::read(REELKIT_PROGRAM);
    ASSERT_TRUE(record) << REELKIT_PROGRAM;
    EXPECT_EQ(*record, (ProgramRecord::Fields{AppInfo::bundleIdentifier(), AppInfo::version(), AppInfo::build(),
                                              OwnModule::buildId()}));
}

TEST(UpdateValidatorTest, ExecutableAndSignatureStep) {
    TempDir dir;
    const auto notExecutable = writeInstallFolder(dir, "A", installInfo("app.reelkit.Reelkit", "123"), false);
    bool signatureRan = false;
    const auto recording = [&](const std::filesystem::path&) { signatureRan = true; };
    EXPECT_EQ(validatorOutcome(notExecutable, recording), "The downloaded app has no executable.");
    EXPECT_FALSE(signatureRan);

    const auto good = writeInstallFolder(dir, "B", installInfo("app.reelkit.Reelkit", "123"));
    EXPECT_EQ(validatorOutcome(good, [](const std::filesystem::path&) { throw std::runtime_error("boom"); }),
              "The downloaded app failed code-signature verification. boom");
    EXPECT_EQ(UpdateBundleValidator::validate(good, kValidatorExpectation, recording),
              UpdateBundleValidator::SignatureResult::passed);
    EXPECT_TRUE(signatureRan);
    // Without a signature step the check is reported as skipped, not passed.
    EXPECT_EQ(UpdateBundleValidator::validate(good, kValidatorExpectation),
              UpdateBundleValidator::SignatureResult::skipped);
}

TEST(UpdateValidatorTest, SystemVersionParsing) {
    EXPECT_EQ(SystemVersion::parse(" 14.5 "), (SystemVersion{14, 5, 0}));
    EXPECT_EQ(SystemVersion::parse("14")->toString(), "14.0.0");
    for (const auto* bad : {"", "14..1", "14.", "1.2.3.4", "a", "14.x"}) {
        EXPECT_FALSE(SystemVersion::parse(bad)) << bad;
    }
    EXPECT_LT((SystemVersion{13, 6, 1}), (SystemVersion{14, 0, 0}));
    EXPECT_GT(SystemVersion::running().major, 0);
}

} // namespace
