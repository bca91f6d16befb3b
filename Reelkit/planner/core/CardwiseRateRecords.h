#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "planner/core/CardwiseHash.h"

namespace reelkit {

// The rows of the planner's rate-table document "CardwiseRates.json"
// (schema 1). Every row reads strictly: a required key that is missing, null
// or of the wrong type, or an integer given as a number with a fraction,
// throws JsonRecordError naming the key; the document is then unreadable as
// a whole. None of the rows is ever written.

/// How a figure was established. The raw value is also the word the report
/// shows for a camera's rate basis.
enum class CardwiseConfidence { verified, derived, gross, unverified };

std::string_view toString(CardwiseConfidence confidence) noexcept;
std::optional<CardwiseConfidence> cardwiseConfidenceFromString(std::string_view text) noexcept;

/// An optional text whose copies share one string: the rate table's
/// thousands of rows carry a few dozen distinct caveats. Reads as a
/// std::optional<std::string> does, and compares and hashes by its text.
class CardwiseSharedText {
public:
    CardwiseSharedText() = default;
    CardwiseSharedText(std::nullopt_t) noexcept {}
    CardwiseSharedText(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    CardwiseSharedText(const char* text) : CardwiseSharedText(std::string(text)) {}
    CardwiseSharedText(std::optional<std::string> text) {
        if (text) m_text = std::make_shared<const std::string>(std::move(*text));
    }

    bool has_value() const noexcept { return m_text != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const std::string& operator*() const noexcept { return *m_text; }
    const std::string* operator->() const noexcept { return m_text.get(); }
    std::string value_or(std::string fallback) const { return m_text ? *m_text : std::move(fallback); }
    void reset() noexcept { m_text.reset(); }

    friend bool operator==(const CardwiseSharedText& a, const CardwiseSharedText& b) noexcept {
        if (a.m_text == b.m_text) return true;
        return a.m_text && b.m_text && *a.m_text == *b.m_text;
    }
    friend bool operator==(const CardwiseSharedText& a, const char* b) noexcept { return a.m_text && *a.m_text == b; }
    friend std::ostream& operator<<(std::ostream& out, const CardwiseSharedText& text);

private:
    std::shared_ptr<const std::string> m_text;
};
std::size_t hashValue(const CardwiseSharedText& text) noexcept;

/// Names one set-up of the rate table. Reads leniently (every key optional;
/// a present key of the wrong type still fails) and writes without an
/// absent imager mode.
struct CardwiseRateKey {
    std::string cameraID;
    std::optional<std::string> imagerModeID;
    std::string raster;
    std::string codec;
    std::string quality;

    friend bool operator==(const CardwiseRateKey&, const CardwiseRateKey&) = default;
    nlohmann::ordered_json toJson() const;
    static CardwiseRateKey fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const CardwiseRateKey& key) noexcept;

/// One recording format a camera offers: an imager mode (absent when the
/// rows name none) and a raster.
struct CardwiseRecordingFormat {
    std::optional<std::string> imagerModeID;
    std::string raster;

    friend bool operator==(const CardwiseRecordingFormat&, const CardwiseRecordingFormat&) = default;
};
std::size_t hashValue(const CardwiseRecordingFormat& format) noexcept;

/// One published data rate of one set-up at one frame rate. Rates are in
/// Mbit/s (decimal), frame rates in frames per second.
struct CardwiseRate {
    std::string cameraID;
    std::string cameraName;
    std::optional<std::string> imagerModeID;
    std::string raster;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string codec;
    std::string quality;
    std::string variant;
    double fps = 0;
    double mbps = 0;
    CardwiseConfidence confidence = CardwiseConfidence::verified;
    CardwiseSharedText caveat;
    /// Minutes the maker's own recording-time table gives for this set-up
    /// on a card, by card id ("card_minutes"; absent: none). Where the maker
    /// states them, the planner counts with them instead of dividing the
    /// card's capacity by the rate: a maker's times allow for audio, the
    /// file system and the codec's peaks, which the nominal rate leaves out.
    std::map<std::string, double> cardMinutes;

    /// The maker's minutes for `cardID`, when its table gives them.
    std::optional<double> makerMinutes(const std::string& cardID) const {
        const auto found = cardMinutes.find(cardID);
        return found == cardMinutes.end() ? std::nullopt : std::optional<double>(found->second);
    }

    friend bool operator==(const CardwiseRate&, const CardwiseRate&) = default;
    static CardwiseRate fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const CardwiseRate& rate) noexcept;

/// A format whose rates follow from compression ratios N:1 instead of being
/// listed; the table expands it into rate rows.
struct CardwiseFormulaFormat {
    std::string cameraID;
    std::string cameraName;
    std::optional<std::string> imagerModeID;
    std::string raster;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double factor = 0;
    std::vector<std::int64_t> ratios;
    double maxFPS = 0;
    /// The top frame rate of a ratio, where it differs from maxFPS. Document
    /// keys that are not decimal integers within 64 bits are dropped; when
    /// two keys name one ratio ("5" and "+5"), the first one counts.
    std::map<std::int64_t, double> maxFPSByRatio;
    CardwiseConfidence confidence = CardwiseConfidence::verified;
    std::optional<std::string> caveat;

    friend bool operator==(const CardwiseFormulaFormat&, const CardwiseFormulaFormat&) = default;
    static CardwiseFormulaFormat fromJson(const nlohmann::ordered_json& json);
};

/// One media card. Capacities in decimal GB, write speed in Mbit/s.
struct CardwiseCard {
    std::string id;
    std::string model;
    std::string mediaType;
    double labelGB = 0;
    std::optional<double> usableGB;
    std::optional<double> writeMbps;
    std::vector<std::string> cameras;

    friend bool operator==(const CardwiseCard&, const CardwiseCard&) = default;
    static CardwiseCard fromJson(const nlohmann::ordered_json& json);
};

/// Which media a camera may record to for some codecs, optionally narrowed
/// to imager modes and rasters and bounded in frame rate and data rate. An
/// absent list is not the same as an empty one.
struct CardwiseMediaRule {
    std::string cameraID;
    std::vector<std::string> codecs;
    std::vector<std::string> media;
    std::optional<std::vector<std::string>> imagerModeIDs;
    std::optional<double> maxFPS;
    std::optional<double> maxMbps;
    std::optional<std::vector<std::string>> rasters;

    friend bool operator==(const CardwiseMediaRule&, const CardwiseMediaRule&) = default;
    static CardwiseMediaRule fromJson(const nlohmann::ordered_json& json);
};

/// The usable share of a card's labelled capacity a maker publishes for a
/// camera recording some codecs to some media.
struct CardwiseCapacityRule {
    std::string cameraID;
    std::vector<std::string> codecs;
    std::vector<std::string> media;
    double fraction = 1;
    std::string label;

    friend bool operator==(const CardwiseCapacityRule&, const CardwiseCapacityRule&) = default;
    static CardwiseCapacityRule fromJson(const nlohmann::ordered_json& json);
};

/// The slot layout of one camera: per physical slot, the media types it
/// accepts, and the codec settings that rule out relay or double-slot
/// recording.
struct CardwiseCardSlots {
    struct Limit {
        std::string codec;
        /// Absent: the limit holds for every quality of the codec.
        std::optional<std::vector<std::string>> qualities;

        friend bool operator==(const Limit&, const Limit&) = default;
        static Limit fromJson(const nlohmann::ordered_json& json);
    };

    std::string cameraID;
    /// The media types each physical slot accepts, in slot order ("slots"
    /// in the document; named so because Qt takes the word `slots`).
    std::vector<std::vector<std::string>> mediaBySlot;
    std::vector<Limit> noRelay;
    std::vector<Limit> noDoubleSlot;

    /// One line for people: "two CFexpress slots", "one SD slot and one
    /// CFast / SD slot"; empty for a layout without slots.
    std::string summary() const;

    friend bool operator==(const CardwiseCardSlots&, const CardwiseCardSlots&) = default;
    static CardwiseCardSlots fromJson(const nlohmann::ordered_json& json);
};

} // namespace reelkit

REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseRateKey);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseRecordingFormat);
