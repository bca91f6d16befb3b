/*
 * Decides whether an unpacked build may take the place of the installed one, and words each
 * refusal. findSingleApp() picks the folder; validate() then reads its metadata, tests identity,
 * build and system, looks at the program file and the record inside it, and runs the signature
 * step last if one is given. A refusal is an UpdateBundleError whose factory sets kind and
 * sentence together. Version texts and build numbers go through one integer parser, so both refuse
 * the same malformed forms.
 */
#include "update/UpdateBundleValidator.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"
#include "platform/ProgramRecord.h"

namespace reelkit {

UpdateBundleError UpdateBundleError::multipleAppBundles(int count) {
    return {Kind::multipleAppBundles,
            fmt::format("The downloaded archive contains {} apps; expected exactly one.", count)};
}
// `found` is empty when the metadata has no usable identifier, and the sentence then says "an
// unknown app".
UpdateBundleError UpdateBundleError::wrongBundleIdentifier(std::string_view found) {
    return {Kind::wrongBundleIdentifier,
            fmt::format("The downloaded app is {}, not Reelkit.", found.empty() ? "an unknown app" : found)};
}
// The build found is kept as text because it may be no number at all; an empty one is shown as
// "?".
UpdateBundleError UpdateBundleError::wrongBuild(std::string_view found, std::int64_t expected) {
    return {Kind::wrongBuild, fmt::format("The downloaded app is build {}, expected {}.",
                                          found.empty() ? "?" : found, expected)};
}
UpdateBundleError UpdateBundleError::requiresNewerSystem(std::string_view required, std::string_view running) {
    return {Kind::requiresNewerSystem,
            fmt::format("The downloaded build needs Linux {} or newer; this computer runs {}. "
                        "Update the system first, or keep the installed build.",
                        required, running)};
}
UpdateBundleError UpdateBundleError::codesignRejected(std::string_view detail) {
    return {Kind::codesignRejected,
            fmt::format("The downloaded app failed code-signature verification. {}", detail)};
}
UpdateBundleError UpdateBundleError::noAppBundle() {
    return {Kind::noAppBundle, "The downloaded archive contains no app."};
}
UpdateBundleError UpdateBundleError::unreadableInfo() {
    return {Kind::unreadableInfo, fmt::format("The downloaded app has no readable {}.",
                                              UpdateBundleValidator::infoFileName)};
}
UpdateBundleError UpdateBundleError::missingExecutable() {
    return {Kind::missingExecutable, "The downloaded app has no executable."};
}
UpdateBundleError UpdateBundleError::unidentifiedProgram() {
    return {Kind::unidentifiedProgram, "The downloaded app's program doesn't say which build it is."};
}
UpdateBundleError UpdateBundleError::unsafeArchive(std::string_view detail) {
    return {Kind::unsafeArchive,
            fmt::format("The downloaded archive was refused: {}. Nothing was unpacked for installation.", detail)};
}

namespace {

// Blanks are spaces and tabs. A line break isn't trimmed, and the integer parser then refuses the
// text.
std::string_view validatorTrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The standard integer parser: one optional sign, then digits only.
std::optional<std::int64_t> validatorParseInteger(std::string_view text) {
    // std::from_chars takes a minus sign but no plus, so a plus is removed by hand. The minus has
    // to be refused after it, or "+-5" would read as -5.
    bool plus = false;
    if (!text.empty() && text.front() == '+') {
        plus = true;
        text.remove_prefix(1);
    }
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit and still reports success: "12a"
    // gives 12 with `end` at the "a". A number too large for 64 bits comes back as an error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number becomes its text, so a build written as 412 or as "412" compares the same. Booleans,
// null, arrays and objects read as empty, like a missing member.
std::string validatorMemberText(const nlohmann::ordered_json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end()) return {};
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number_integer()) return fmt::format("{}", found->get<std::int64_t>());
    if (found->is_number_unsigned()) return fmt::format("{}", found->get<std::uint64_t>());
    // A minimum system written without quotes, such as 6.1, keeps its dotted form and still parses
    // as major 6, minor 1.
    if (found->is_number_float()) return found->dump();
    return {};
}

} // namespace

std::optional<SystemVersion> SystemVersion::parse(std::string_view text) {
    text = validatorTrimBlanks(text);
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    // "6.1" gives the pieces "6" and "1" and so 6.1.0. "6." and "6..1" fail because an empty piece
    // is no number, and a fourth number is refused.
    while (true) {
        const auto dot = text.find('.', start);
        const auto piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        const auto number = validatorParseInteger(piece);
        if (!number) return std::nullopt;
        parts.push_back(*number);
        if (parts.size() > 3) return std::nullopt;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    SystemVersion version;
    version.major = parts[0];
    if (parts.size() > 1) version.minor = parts[1];
    if (parts.size() > 2) version.patch = parts[2];
    return version;
}

// A failed uname() or a release that doesn't parse gives 0.0.0, and compatibilityFailure() then
// refuses a build that states a higher minimum.
SystemVersion SystemVersion::running() {
    utsname name{};
    if (::uname(&name) != 0) return {};
    // "6.1.0-18-amd64": the leading dotted numbers.
    std::string_view release(name.release);
    // When the release has nothing but digits and dots, `end` is npos and substr() keeps the whole
    // text.
    const auto end = release.find_first_not_of("0123456789.");
    auto numbers = release.substr(0, end);
    while (!numbers.empty() && numbers.back() == '.') numbers.remove_suffix(1);
    return parse(numbers).value_or(SystemVersion{});
}

std::string SystemVersion::toString() const { return fmt::format("{}.{}.{}", major, minor, patch); }

namespace UpdateBundleValidator {

std::filesystem::path findSingleApp(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> apps;
    std::error_code error;
    // The error_code forms keep a folder that can't be opened from throwing: the loop ends, and
    // with no app found the answer is noAppBundle.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code statusError;
        // A link is never an install folder: it could point anywhere.
        if (!std::filesystem::is_directory(it->symlink_status(statusError))) continue;
        // symlink_status() doesn't follow links, so a metadata file that is a link doesn't count.
        // A folder without the file is passed over and doesn't add to the number of apps.
        if (!std::filesystem::is_regular_file(
                std::filesystem::symlink_status(it->path() / infoFileName, statusError))) {
            continue;
        }
        apps.push_back(it->path());
    }
    if (apps.empty()) throw UpdateBundleError::noAppBundle();
    if (apps.size() > 1) throw UpdateBundleError::multipleAppBundles(static_cast<int>(apps.size()));
    return apps.front();
}

BundleInfo readInfo(const std::filesystem::path& app) {
    std::ifstream file(app / infoFileName, std::ios::binary);
    if (!file) throw UpdateBundleError::unreadableInfo();
    std::ostringstream content;
    content << file.rdbuf();
    const auto document = parseJson(content.str());
    if (!document || !document->is_object()) throw UpdateBundleError::unreadableInfo();
    // The values fill BundleInfo by position, so their order must follow its declaration. Missing
    // members don't fail here; validate() refuses them where it needs them.
    return {validatorMemberText(*document, "identifier"), validatorMemberText(*document, "version"),
            validatorMemberText(*document, "build"), validatorMemberText(*document, "executable"),
            validatorMemberText(*document, "minimum_system")};
}

std::optional<UpdateBundleError> compatibilityFailure(const BundleInfo& info, const SystemVersion& running) {
    const auto minimum = SystemVersion::parse(info.minimumSystemVersion);
    // A minimum of "6.2" reads as 6.2.0, so a system at 6.1.9 is refused and one at 6.2.0 passes.
    // A minimum that is missing or doesn't parse is no bar.
    if (!minimum || running >= *minimum) return std::nullopt;
    return UpdateBundleError::requiresNewerSystem(info.minimumSystemVersion, running.toString());
}

SignatureResult validate(const std::filesystem::path& app, const Expectation& expecting,
                         const SignatureCheck& codesign) {
    const auto info = readInfo(app);
    if (info.bundleIdentifier != expecting.bundleIdentifier) {
        throw UpdateBundleError::wrongBundleIdentifier(info.bundleIdentifier);
    }
    // Compared as numbers, so " 412 " and "+412" both match build 412. Text that is no number is
    // refused as a wrong build.
    const auto build = validatorParseInteger(validatorTrimBlanks(info.build));
    if (!build || *build != expecting.build) throw UpdateBundleError::wrongBuild(info.build, expecting.build);
    if (auto failure = compatibilityFailure(info, expecting.runningSystemVersion)) throw *failure;

    // A name such as "../x" must not reach outside the folder's bin/.
    const std::filesystem::path executable(info.executable);
    if (info.executable.empty() || executable.has_parent_path() || info.executable == "." ||
        info.executable == "..") {
        throw UpdateBundleError::missingExecutable();
    }
    const auto program = app / "bin" / executable;
    // The mode bits show that the file is executable for somebody, and access() adds that this
    // user may run it.
    struct stat status {};
    if (::stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || ::access(program.c_str(), X_OK) != 0) {
        throw UpdateBundleError::missingExecutable();
    }
    // The metadata file is only a file beside the program: the program
    // itself must be the build that was asked for.
    const auto record = ProgramRecord::read(program);
    if (!record) throw UpdateBundleError::unidentifiedProgram();
    if (record->identifier != expecting.bundleIdentifier)
        throw UpdateBundleError::wrongBundleIdentifier(record->identifier);
    // Unlike the metadata's build, the record's isn't trimmed: blanks around it make it a wrong
    // build.
    const auto programBuild = validatorParseInteger(record->build);
    if (!programBuild || *programBuild != expecting.build)
        throw UpdateBundleError::wrongBuild(record->build, expecting.build);

    if (!codesign) return SignatureResult::skipped;
    // An UpdateBundleError from the check passes through with its own kind; other standard
    // exceptions become codesignRejected with their text as the detail.
    try {
        codesign(app);
    } catch (const UpdateBundleError&) {
        throw;
    } catch (const std::exception& error) {
        throw UpdateBundleError::codesignRejected(error.what());
    }
    return SignatureResult::passed;
}

} // namespace UpdateBundleValidator

} // namespace reelkit
