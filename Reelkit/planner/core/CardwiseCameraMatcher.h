#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelkit {

/// Turns hand-written camera types ("Alexa Mini LF", "BMPCC 6K Pro",
/// "Canon C300 Mk III") into comparable tokens: a key under which an import
/// remembers a choice, and a best guess among the rate table's cameras.
/// Pure functions; the patterns are compiled once and shared by all threads.
struct CardwiseCameraMatcher {
    /// Upper-case words that name makers or product families, not models.
    static const std::set<std::string>& makers();
    /// Upper-case texts that stand for no camera ("", "N/A", "TBD", "—" …).
    static const std::set<std::string>& placeholders();

    /// Upper-cased in full (ß → SS), "(S)" dropped, white space collapsed,
    /// a leading "FG" dropped: "FG Venice (s)" → "VENICE".
    static std::string mappingKey(std::string_view text);

    /// The text's tokens in order, duplicates kept: "Canon C300 Mk III" →
    /// CANON, C300, MARK, 3; "BMPCC 6K Pro" → POCKET, CINEMA, CAMERA, 6K, PRO.
    static std::vector<std::string> tokens(std::string_view text);

    /// The text tokens() splits: upper-cased in full, hyphens between a
    /// letter or digit and a letter dropped ("MINI-LF" → "MINILF"), mark
    /// numbers spaced ("MKII" → " MARK II").
    static std::string prepared(std::string_view text);

    /// Whether a token is a resolution such as 4K, 4.6K or 12K.
    static bool isResolution(std::string_view token);

    /// The id of the one candidate (id, display name) whose name's words
    /// best cover the type's words; nothing when none scores or the best
    /// score is tied.
    static std::optional<std::string> bestCamera(std::string_view text,
                                                 const std::vector<std::pair<std::string, std::string>>& cameras);
};

} // namespace reelkit
