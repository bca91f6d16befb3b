/*
 * Reads a published build's description from JSON into an UpdateManifest, writes one back as JSON,
 * and derives the version text shown to the user. Reading is lenient except about the build
 * number: without a usable one fromJson() throws, while other members fall back to empty or 0.
 * Parsing does not call sha256IsPlausible(), so a caller that relies on the digest has to ask for
 * that itself.
 */
#include "update/UpdateManifest.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"

namespace reelkit {

namespace {

// Only spaces and tabs go; a line break stays and makes the number parse fail. The result points
// into the argument's characters and must not outlive them.
std::string_view manifestTrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> manifestParseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // std::from_chars takes a minus but no plus, hence the removal by hand. Without this test
        // "+-5" would be read as -5.
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For "57b" from_chars reports no error and stops at the "b", so only the end comparison
    // refuses it; a number too large for 64 bits is refused through the error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

UpdateManifest UpdateManifest::fromJson(std::string_view json) {
    const auto document = parseJson(json);
    if (!document || !document->is_object()) {
        throw UpdateManifestError("latest.json is not a JSON object");
    }
    UpdateManifest manifest;
    std::optional<std::int64_t> build = optionalInteger(*document, "build");
    if (!build) {
        if (const auto text = optionalString(*document, "build")) {
            const auto trimmed = manifestTrimBlanks(*text);
            if (!trimmed.empty()) build = manifestParseInteger(trimmed);
        }
    }
    if (!build) throw UpdateManifestError("latest.json has no usable \"build\" number");
    manifest.build = *build;
    manifest.version = optionalString(*document, "version").value_or("");
    manifest.filename = optionalString(*document, "filename").value_or("");
    manifest.bytes = optionalInteger(*document, "bytes").value_or(0);
    manifest.sha256 = optionalString(*document, "sha256").value_or("");
    manifest.updated = optionalString(*document, "updated").value_or("");
    manifest.ed25519 = optionalString(*document, "ed25519").value_or("");
    return manifest;
}

std::string UpdateManifest::toJson() const {
    // The ordered variant keeps the order of insertion; the plain json type would sort the members
    // by name.
    nlohmann::ordered_json document;
    document["build"] = build;
    document["version"] = version;
    document["filename"] = filename;
    document["bytes"] = bytes;
    document["sha256"] = sha256;
    document["updated"] = updated;
    document["ed25519"] = ed25519;
    return document.dump();
}

std::string UpdateManifest::versionDisplay() const {
    if (version.empty()) return fmt::format("Build {}", build);
    return fmt::format("Version {} ({})", version, build);
}

bool UpdateManifest::sha256IsPlausible() const {
    if (sha256.size() != 64) return false;
    for (const char c : sha256) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

} // namespace reelkit
