#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelkit {

/// Why a downloaded install folder may not replace the running one. `what()`
/// is the sentence shown to the user.
class UpdateBundleError : public std::runtime_error {
public:
    enum class Kind {
        multipleAppBundles,
        wrongBundleIdentifier,
        wrongBuild,
        requiresNewerSystem,
        codesignRejected,
        noAppBundle,
        unreadableInfo,
        missingExecutable,
        /// The archive held an entry that could redirect or escalate what
        /// is unpacked (absolute or ".." names, links out, devices, setuid).
        unsafeArchive,
        /// The program carries no record of which build it is.
        unidentifiedProgram,
    };

    static UpdateBundleError multipleAppBundles(int count);
    static UpdateBundleError wrongBundleIdentifier(std::string_view found);
    static UpdateBundleError wrongBuild(std::string_view found, std::int64_t expected);
    static UpdateBundleError requiresNewerSystem(std::string_view required, std::string_view running);
    static UpdateBundleError codesignRejected(std::string_view detail);
    static UpdateBundleError noAppBundle();
    static UpdateBundleError unreadableInfo();
    static UpdateBundleError missingExecutable();
    static UpdateBundleError unsafeArchive(std::string_view detail);
    static UpdateBundleError unidentifiedProgram();

    Kind kind() const noexcept { return m_kind; }

private:
    UpdateBundleError(Kind kind, const std::string& sentence)
        : std::runtime_error(sentence), m_kind(kind) {}
    Kind m_kind;
};

/// A system version: major, minor and patch, compared in that order.
struct SystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    /// One to three decimal numbers joined by "." (blanks around allowed;
    /// a missing minor or patch is 0); nothing for anything else.
    static std::optional<SystemVersion> parse(std::string_view text);
    /// The running kernel's release (its leading numbers).
    static SystemVersion running();
    /// Always three numbers: "14.5.0".
    std::string toString() const;

    friend auto operator<=>(const SystemVersion&, const SystemVersion&) = default;
};

/// Checks that an unpacked install folder may replace the running one.
///
/// An install folder holds "app-info.json" (identifier, version, build,
/// executable, minimum_system) and its program under "bin/".
namespace UpdateBundleValidator {

/// Name of the metadata file at the top of an install folder.
inline constexpr std::string_view infoFileName = "app-info.json";

struct Expectation {
    std::string bundleIdentifier;
    std::int64_t build = 0;
    SystemVersion runningSystemVersion;
    friend bool operator==(const Expectation&, const Expectation&) = default;
};

/// The metadata file's members as text ("" when missing or neither text
/// nor a number; a number reads as its decimal text).
struct BundleInfo {
    std::string bundleIdentifier;
    std::string version;
    std::string build;
    std::string executable;
    std::string minimumSystemVersion;
};

/// The signature step. This platform has no code signature to check: the
/// step is absent and the validation reports it as skipped, never as passed.
using SignatureCheck = std::function<void(const std::filesystem::path& app)>;

enum class SignatureResult { skipped, passed };

/// The one install folder directly inside `folder` (hidden entries and
/// links skipped). @throws UpdateBundleError noAppBundle or multipleAppBundles.
std::filesystem::path findSingleApp(const std::filesystem::path& folder);

/// @throws UpdateBundleError unreadableInfo.
BundleInfo readInfo(const std::filesystem::path& app);

/// A requiresNewerSystem failure, or nothing when `info` states no usable
/// minimum or `running` meets it.
std::optional<UpdateBundleError> compatibilityFailure(const BundleInfo& info, const SystemVersion& running);

/// Reads `app` in place and checks identity, build, system, executable and
/// (when given) the signature, stopping at the first failure. Identity and
/// build are checked twice: in the metadata file, and in the program itself
/// (the record its build put in it, ProgramRecord), which is what will run.
/// @throws UpdateBundleError
SignatureResult validate(const std::filesystem::path& app, const Expectation& expecting,
                         const SignatureCheck& codesign = {});

} // namespace UpdateBundleValidator

} // namespace reelkit
