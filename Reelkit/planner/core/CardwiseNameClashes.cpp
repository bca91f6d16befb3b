/*
 * Finds card names that would be given to more than one card and words each case as a sentence.
 * pageCameras() pairs the rows with the computed plan and lists names by camera and show; find()
 * files each repeated name under a clash keyed by kind and letters; merged() joins several such
 * results under the same key. Names within a clash are sorted by letters and number, which
 * ranges() needs because it joins only neighbours into spans. Nothing is kept between calls.
 */
#include "planner/core/CardwiseNameClashes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace reelkit {

namespace {

constexpr std::string_view enDash = "\xE2\x80\x93";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A name's letters and its number: "A1101" is "A" and "1101".
std::pair<std::string_view, std::string_view> splitName(std::string_view name) {
    // Scans back from the end, so only the last run of digits is the number: "A1B07" gives "A1B"
    // and "07". Either part may be empty, and both are views into `name`.
    std::size_t at = name.size();
    while (at > 0 && isDigit(name[at - 1])) --at;
    return {name.substr(0, at), name.substr(at)};
}

// The digits of the next number, as long as `digits` (none past 9…9).
std::string nextNumber(std::string_view digits) {
    std::string next(digits);
    // Adds one as on paper, carrying through nines: "1109" becomes "1100" at the last digit, then
    // "1110". Working on text keeps leading zeros and cannot overflow; "999" runs out of digits
    // and gives an empty text.
    for (std::size_t i = next.size(); i > 0; --i) {
        if (next[i - 1] != '9') {
            ++next[i - 1];
            return next;
        }
        next[i - 1] = '0';
    }
    return {};
}

bool follows(std::string_view previous, std::string_view name) {
    const auto [letters, digits] = splitName(previous);
    const auto [nextLetters, nextDigits] = splitName(name);
    // Without the test for digits, two equal names without a number would count as consecutive.
    // A999 and A1000 do not join, as the width must stay the same.
    return !digits.empty() && letters == nextLetters && nextDigits == nextNumber(digits);
}

// Names in the order of their letters, then of their numbers.
void sortNames(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto [lettersA, digitsA] = splitName(a);
        const auto [lettersB, digitsB] = splitName(b);
        if (lettersA != lettersB) return lettersA < lettersB;
        // Fewer digits first puts A2 before A10; at equal length, text order is number order, so
        // nothing needs converting to an integer.
        if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size();
        return digitsA < digitsB;
    });
}

std::string countText(std::int64_t cards) { return cards == 2 ? "two cards" : "more than one card"; }

} // namespace

std::string CardwiseNameClash::sentence() const {
    const auto list = CardwiseNameClashes::ranges(names);
    const auto given = "each of these card names is given to " + countText(mostCards) + ": " + list + ".";
    if (kind == Kind::sharedLetter)
        return fmt::format("Letter {} is on {} cameras, so {}", labels.empty() ? std::string() : labels.front(),
                           cameras, given);
    // The labels come in the order find() stores them, the shorter letter first. With A and A1,
    // the sentence says that A1 ends in a digit and runs into A.
    const auto& shorter = labels.size() > 0 ? labels[0] : std::string();
    const auto& longer = labels.size() > 1 ? labels[1] : std::string();
    return fmt::format("Letter {} ends in a digit, so its card names run into those of letter {}, and {}", longer,
                       shorter, given);
}

// Built from kind and letters alone, for example "names-letterEndsInDigit-A-A1", so the id stays
// the same while the names or counts of a clash change.
std::string CardwiseNameClash::id() const {
    std::string text = kind == Kind::sharedLetter ? "names-sharedLetter" : "names-letterEndsInDigit";
    for (const auto& label : labels) text += "-" + label;
    return text;
}

namespace CardwiseNameClashes {

// A1101, A1102, A1103, A1105 become "A1101–A1103, A1105". The names must already be sorted; an
// unsorted list would fall apart into single names.
std::string ranges(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t last = i;
        while (last + 1 < names.size() && follows(names[last], names[last + 1])) ++last;
        if (!text.empty()) text += ", ";
        text += names[i];
        if (last > i) text += std::string(enDash) + names[last];
        i = last + 1;
    }
    return text;
}

std::vector<CardwiseNameClash> find(const std::vector<CardwiseNamedCamera>& cameras) {
    struct Owner {
        std::size_t camera;
        std::size_t show;
    };
    struct Seen {
        // Every card the name was given to, a camera's slot-B twin not
        // counted.
        std::vector<Owner> owners;
        // The clashes this name was filed under.
        std::vector<std::size_t> clashes;
    };
    // The keys are views of the names in `cameras`, which must stay unchanged while this runs.
    std::unordered_map<std::string_view, Seen> seen;
    std::size_t total = 0;
    for (const auto& camera : cameras)
        for (const auto& show : camera.shows) total += show.size();
    seen.reserve(total);

    // Counted before the main loop, because a clash is created at the second camera with a letter,
    // when a third has not been visited yet.
    std::map<std::string, std::int64_t> camerasByLetter;
    for (const auto& camera : cameras) ++camerasByLetter[camera.label];

    std::vector<CardwiseNameClash> clashes;
    std::map<std::pair<CardwiseNameClash::Kind, std::vector<std::string>>, std::size_t> byKey;
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const auto& camera = cameras[c];
        for (std::size_t s = 0; s < camera.shows.size(); ++s) {
            for (const auto& name : camera.shows[s]) {
                auto& entry = seen[name];
                // A simultaneous plan names its slot-B cards like its slot-A ones.
                if (std::any_of(entry.owners.begin(), entry.owners.end(),
                                [&](const Owner& owner) { return owner.camera == c && owner.show == s; }))
                    continue;
                entry.owners.push_back(Owner{c, s});
                // Every camera the name is given to is named by a clash:
                // with A, A and A1, A1101 is both letter A's twice and A1's.
                for (std::size_t o = 0; o + 1 < entry.owners.size(); ++o) {
                    // Compares the new owner with each earlier one; a name's first owner has none
                    // and files nothing. For A, A and A1 sharing A1101, the second A files a
                    // shared letter, and A1 then files one clash for the pair A and A1.
                    const auto& other = cameras[entry.owners[o].camera].label;
                    CardwiseNameClash clash;
                    if (other == camera.label) {
                        clash.kind = CardwiseNameClash::Kind::sharedLetter;
                        clash.labels = {camera.label};
                        clash.cameras = camerasByLetter[camera.label];
                    } else {
                        clash.kind = CardwiseNameClash::Kind::letterEndsInDigit;
                        // The shorter letter goes first, so that A meeting A1 and A1 meeting A
                        // give the same key.
                        clash.labels = other.size() < camera.label.size() ? std::vector{other, camera.label}
                                                                         : std::vector{camera.label, other};
                    }
                    // The stored index is the place the clash takes if the key is new. Indices
                    // stay valid when `clashes` grows, where pointers would not.
                    auto [at, added] = byKey.try_emplace({clash.kind, clash.labels}, clashes.size());
                    if (added) clashes.push_back(std::move(clash));
                    // A1 meets both A cameras under the same key; this keeps the name from being
                    // listed twice there.
                    if (std::find(entry.clashes.begin(), entry.clashes.end(), at->second) != entry.clashes.end())
                        continue;
                    clashes[at->second].names.push_back(name);
                    entry.clashes.push_back(at->second);
                }
                const auto cards = static_cast<std::int64_t>(entry.owners.size());
                // Goes over all clashes of the name, since a further owner also raises the count
                // of those filed earlier: with A, A and A1 both end at 3.
                for (const auto index : entry.clashes)
                    clashes[index].mostCards = std::max(clashes[index].mostCards, cards);
            }
        }
    }
    for (auto& clash : clashes) sortNames(clash.names);
    return clashes;
}

std::vector<CardwiseNameClash> merged(const std::vector<std::vector<CardwiseNameClash>>& lists) {
    std::vector<CardwiseNameClash> result;
    // Runs parallel to `result`, one set of names for each clash, so both must grow together.
    std::vector<std::unordered_set<std::string>> named;
    for (const auto& list : lists) {
        for (const auto& clash : list) {
            const auto same = std::find_if(result.begin(), result.end(), [&](const CardwiseNameClash& known) {
                return known.kind == clash.kind && known.labels == clash.labels;
            });
            if (same == result.end()) {
                result.push_back(clash);
                named.emplace_back(clash.names.begin(), clash.names.end());
                continue;
            }
            auto& names = named[static_cast<std::size_t>(same - result.begin())];
            // The largest count is taken, not the sum, as the lists may describe the same cameras.
            same->cameras = std::max(same->cameras, clash.cameras);
            same->mostCards = std::max(same->mostCards, clash.mostCards);
            for (const auto& name : clash.names)
                if (names.insert(name).second) same->names.push_back(name);
            sortNames(same->names);
        }
    }
    return result;
}

std::vector<CardwiseNamedCamera> pageCameras(const std::vector<CardwiseEntry>& entries, const CardwiseResult& result) {
    std::vector<CardwiseNamedCamera> cameras;
    for (std::size_t i = 0; i < std::min(entries.size(), result.entries.size()); ++i) {
        const auto& entry = entries[i];
        // Letters beyond the counted cameras are ignored: A, B, C with quantity 2 gives A and B.
        // An empty letter still uses up a position.
        const auto lettered = std::min<std::size_t>(
            entry.labels.size(), static_cast<std::size_t>(cardwiseCameraCount(entry.quantity)));
        for (std::size_t c = 0; c < lettered; ++c) {
            const auto& label = entry.labels[c];
            if (label.empty()) continue;
            CardwiseNamedCamera camera{label, {}};
            for (const auto& show : result.entries[i].shows) {
                // Added even when the show has no names for this letter, so that positions in
                // `shows` match those of the result.
                auto& names = camera.shows.emplace_back();
                if (const auto found = show.cardNames.find(label); found != show.cardNames.end()) {
                    names.reserve(found->second.size());
                    // The slot is dropped here, so equal names for slots A and B appear twice in a
                    // show; find() counts them once.
                    for (const auto& name : found->second) names.push_back(name.name);
                }
            }
            cameras.push_back(std::move(camera));
        }
    }
    return cameras;
}

} // namespace CardwiseNameClashes

} // namespace reelkit
