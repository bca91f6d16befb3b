#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "planner/core/CardwiseModel.h"
#include "planner/core/CardwiseRateRecords.h"

namespace reelkit {

/// The standard frame rates, in the order the planner offers them.
struct CardwiseFrameRate {
    static constexpr std::array<double, 6> standard{23.976, 24, 25, 29.97, 50, 59.94};

    /// The integer by which frame rates are matched: fps × 100 rounded half
    /// away from zero (23.976 and 23.98 both give 2398). Nothing when that
    /// is not finite or does not fit 64 bits: such a frame rate matches no
    /// rate.
    static std::optional<std::int64_t> key(double fps) noexcept;
};

/// The planner's rate table: the rows of "CardwiseRates.json" with the
/// indexes built from them once, and every lookup. Immutable after reading
/// and shared as `std::shared_ptr<const CardwiseRateTable>`; lookups are
/// pure and safe from any thread. Pointers and references a lookup returns
/// point into the table and live as long as it.
class CardwiseRateTable {
public:
    /// Why a table could not be had. what() is the case name, with the
    /// schema found in parentheses for unsupportedSchema.
    class LoadError : public std::runtime_error {
    public:
        enum class Kind { unsupportedSchema, missingResource };

        static LoadError unsupportedSchema(std::int64_t schema);
        static LoadError missingResource();

        Kind kind() const noexcept { return m_kind; }
        /// The schema found, for unsupportedSchema.
        std::int64_t schema() const noexcept { return m_schema; }

        friend bool operator==(const LoadError& a, const LoadError& b) noexcept {
            return a.m_kind == b.m_kind && (a.m_kind != Kind::unsupportedSchema || a.m_schema == b.m_schema);
        }

    private:
        LoadError(Kind kind, std::int64_t schema, const std::string& text);
        Kind m_kind;
        std::int64_t m_schema;
    };

    /// One entry of the camera menu.
    struct CameraOption {
        std::string id;
        std::string name;
        friend bool operator==(const CameraOption&, const CameraOption&) = default;
    };

    /// What one camera offers: its formats, each format's codecs and each
    /// codec's qualities, in order of first appearance in the rates.
    class Catalog {
    public:
        const std::vector<CardwiseRecordingFormat>& formats() const noexcept { return m_formats; }
        /// Empty for a format the camera does not record.
        const std::vector<std::string>& codecs(const CardwiseRecordingFormat& format) const noexcept;
        /// Empty for a format or codec without rows.
        const std::vector<std::string>& qualities(const CardwiseRecordingFormat& format,
                                                  std::string_view codec) const noexcept;

    private:
        friend class CardwiseRateTable;
        std::vector<CardwiseRecordingFormat> m_formats;
        // m_codecs[f] lists the codecs of m_formats[f]; m_qualities[f][c]
        // the qualities of that format and its codec c.
        std::vector<std::vector<std::string>> m_codecs;
        std::vector<std::vector<std::vector<std::string>>> m_qualities;
    };

    static constexpr std::array<std::string_view, 3> preferredCodecs{"X-OCN ST", "ARRIRAW", "REDCODE RAW"};
    static constexpr std::array<std::string_view, 2> preferredQualities{"HQ", "8:1"};

    /// Reads a document. @throws LoadError (unsupportedSchema) when "schema"
    /// is not 1, before anything else is read; JsonRecordError naming the
    /// failing value for any other unreadable document (not JSON, a
    /// required key missing or mistyped, a frame rate without a frame-rate
    /// key, a formula raster whose pixel count does not fit 64 bits).
    static std::shared_ptr<const CardwiseRateTable> read(std::string_view bytes);
    /// As read(), from a parsed document.
    static std::shared_ptr<const CardwiseRateTable> fromJson(const nlohmann::ordered_json& document);

    CardwiseRateTable(const CardwiseRateTable&) = delete;
    CardwiseRateTable& operator=(const CardwiseRateTable&) = delete;
    ~CardwiseRateTable();

    std::int64_t schema() const noexcept { return 1; }
    const std::string& built() const noexcept { return m_built; }
    /// Rows derived from the formula formats, then the document's rows.
    const std::vector<CardwiseRate>& rates() const noexcept { return m_rates; }
    /// How many of rates(), from the first, the formula formats produced.
    std::size_t formulaRateCount() const noexcept { return m_formulaRateCount; }
    const std::vector<CardwiseFormulaFormat>& formulaFormats() const noexcept { return m_formulaFormats; }
    const std::vector<CardwiseCard>& cards() const noexcept { return m_cards; }
    const std::vector<CardwiseMediaRule>& mediaRules() const noexcept { return m_mediaRules; }
    const std::vector<CardwiseCardSlots>& cardSlots() const noexcept { return m_cardSlots; }
    const std::vector<CardwiseCapacityRule>& capacityRules() const noexcept { return m_capacityRules; }
    /// Camera ids in menu order, each once, only cameras with rows.
    const std::vector<std::string>& cameraOrder() const noexcept { return m_cameraOrder; }

    /// The rate of a set-up at a frame rate: one hash lookup on the set-up
    /// and the frame-rate key. A key with an imager mode finds only rows of
    /// that mode; one without finds a row of any mode when all modes agree
    /// on the rate. Nothing else is tried.
    const CardwiseRate* rate(const CardwiseRateKey& key, double fps) const noexcept;
    /// The set-up's frame rates as the rows give them, ascending.
    const std::vector<double>& frameRates(const CardwiseRateKey& key) const noexcept;
    /// The first card with the id.
    const CardwiseCard* card(std::string_view id) const noexcept;
    const CardwiseCardSlots* cardSlots(std::string_view camera) const noexcept;
    /// Whether the camera can hold `first` in one slot and `second` in
    /// another; true for a camera without a slot layout.
    bool slotsHold(const CardwiseCard& first, const CardwiseCard& second, std::string_view camera) const noexcept;
    /// Whether the camera allows the slot mode for the set-up; true for a
    /// camera without a slot layout.
    bool offers(CardwiseSlotMode mode, const CardwiseRateKey& key) const noexcept;
    /// The first capacity rule for the key's camera and codec and the
    /// card's medium.
    const CardwiseCapacityRule* capacityRule(const CardwiseCard& card, const CardwiseRateKey& key) const noexcept;
    /// The catalogue's display name, else the first row's camera name, else
    /// the id.
    std::string cameraName(std::string_view camera) const;
    std::vector<CameraOption> cameras() const;
    /// Empty for a camera without rows.
    const std::vector<CardwiseRecordingFormat>& formats(std::string_view camera) const noexcept;
    /// Answers empty lists for a camera without rows.
    const Catalog& catalog(std::string_view camera) const noexcept;
    /// A complete key for a format: the preferred codec and quality where
    /// offered, else the house preferences, else the first listed; nothing
    /// when the format lists no codec or the codec no quality.
    std::optional<CardwiseRateKey> completedKey(std::string_view camera, const CardwiseRecordingFormat& format,
                                                const std::optional<std::string>& preferredCodec,
                                                const std::optional<std::string>& preferredQuality) const;
    /// The cards that list the camera, in card order.
    std::vector<const CardwiseCard*> compatibleCards(std::string_view camera) const;
    /// The cards a set-up may record to, after the camera's media rules for
    /// the codec. An argument not given never rules a rule out.
    std::vector<const CardwiseCard*> compatibleCards(std::string_view camera, std::string_view codec,
                                                     const std::optional<std::string>& imagerModeID,
                                                     const std::optional<std::string>& raster,
                                                     std::optional<double> fps,
                                                     std::optional<double> mbps) const;
    /// The suggested card: the compatible card with the largest usable
    /// capacity (by its capacity rule), the earliest among equals.
    const CardwiseCard* defaultCard(const CardwiseRateKey& key, std::optional<double> fps) const;
    /// The display name of an imager mode, prefixed with its software
    /// variant for a camera with several; nothing for an unknown camera or
    /// mode, or without a mode id.
    std::optional<std::string> modeName(std::string_view camera, const std::optional<std::string>& modeID) const;

private:
    struct Indexes;
    CardwiseRateTable();
    /// The document's rows, those it lists and those its formula formats
    /// stand for, without indexes; `order` receives its camera order.
    static std::unique_ptr<CardwiseRateTable> rowsOf(const nlohmann::ordered_json& document,
                                                     std::vector<std::string>& order);
    /// Builds the camera order and the indexes over the rows.
    void index(const std::vector<std::string>& order);

    std::string m_built;
    std::vector<CardwiseRate> m_rates;
    std::size_t m_formulaRateCount = 0;
    std::vector<CardwiseFormulaFormat> m_formulaFormats;
    std::vector<CardwiseCard> m_cards;
    std::vector<CardwiseMediaRule> m_mediaRules;
    std::vector<CardwiseCardSlots> m_cardSlots;
    std::vector<CardwiseCapacityRule> m_capacityRules;
    std::vector<std::string> m_cameraOrder;
    // Views into the rows above; the table never moves or changes them.
    std::unique_ptr<Indexes> m_indexes;
};

/// The rows a formula format stands for, at every standard frame rate up to
/// each ratio's top frame rate. @throws JsonRecordError when the raster's
/// pixel count does not fit 64 bits.
std::vector<CardwiseRate> cardwiseFormulaRates(const CardwiseFormulaFormat& format);

} // namespace reelkit
