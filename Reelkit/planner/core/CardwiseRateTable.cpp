/*
 * Loads the rate-table document into rows and answers lookups of data rates, frame rates, cards,
 * slots and names from indexes built over them. Both read() and fromJson() go through rowsOf(),
 * which checks the document and expands the formula formats, and then through index(). The indexes
 * hold row numbers, text views and pointers into the table's own vectors, so index() has to run
 * once the rows are in their final place, and those vectors must not change afterwards. Derived
 * rates come before the document's rates, and m_formulaRateCount marks the border; that order
 * decides which of two rows with equal keys wins.
 */
#include "planner/core/CardwiseRateTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cameras/CameraDatabase.h"
#include "planner/core/CardwiseJson.h"

namespace reelkit {

using cardwise_detail::hashAll;
using cardwise_detail::Json;
using cardwise_detail::present;
using cardwise_detail::readList;
using cardwise_detail::within;

namespace {

// Index keys: views into the table's own rows (or, for a lookup, into the
// caller's key), so a lookup never allocates.
struct SetupView {
    std::string_view camera;
    // Absent and empty are different keys: a row without a mode does not match a lookup for the
    // mode "".
    std::optional<std::string_view> mode;
    std::string_view raster;
    std::string_view codec;
    std::string_view quality;
    friend bool operator==(const SetupView&, const SetupView&) = default;
};
struct SetupFPSView {
    SetupView setup;
    // The whole number from CardwiseFrameRate::key, not frames per second, so equality does not
    // depend on the last bits of a double.
    std::int64_t fps = 0;
    friend bool operator==(const SetupFPSView&, const SetupFPSView&) = default;
};
// The set-up with its mode left out, for callers that do not know the mode. Rows of several modes
// fall together under one such key.
struct RasterView {
    std::string_view camera;
    std::string_view raster;
    std::string_view codec;
    std::string_view quality;
    friend bool operator==(const RasterView&, const RasterView&) = default;
};
struct RasterFPSView {
    RasterView setup;
    std::int64_t fps = 0;
    friend bool operator==(const RasterFPSView&, const RasterFPSView&) = default;
};

// One hasher for all four views. The two with a frame rate extend the hash of the set-up they
// contain, and each covers the same fields as its view's equality, which keeps equal keys in one
// bucket.
struct ViewHash {
    std::size_t operator()(const SetupView& v) const noexcept {
        return hashAll(v.camera, v.mode, v.raster, v.codec, v.quality);
    }
    std::size_t operator()(const SetupFPSView& v) const noexcept {
        auto seed = (*this)(v.setup);
        cardwise_detail::hashInto(seed, v.fps);
        return seed;
    }
    std::size_t operator()(const RasterView& v) const noexcept {
        return hashAll(v.camera, v.raster, v.codec, v.quality);
    }
    std::size_t operator()(const RasterFPSView& v) const noexcept {
        auto seed = (*this)(v.setup);
        cardwise_detail::hashInto(seed, v.fps);
        return seed;
    }
};

// The result points into the argument, so the optional passed in has to outlive the view.
std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// This and the overload for a key must fill the same fields in the same order: an entry hashed
// from a row is found by a key hashed from the caller's CardwiseRateKey.
SetupView setupOf(const CardwiseRate& r) {
    return SetupView{r.cameraID, viewOf(r.imagerModeID), r.raster, r.codec, r.quality};
}
SetupView setupOf(const CardwiseRateKey& k) {
    return SetupView{k.cameraID, viewOf(k.imagerModeID), k.raster, k.codec, k.quality};
}
RasterView rasterOf(const CardwiseRate& r) { return RasterView{r.cameraID, r.raster, r.codec, r.quality}; }
RasterView rasterOf(const CardwiseRateKey& k) { return RasterView{k.cameraID, k.raster, k.codec, k.quality}; }

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The keys of a row, one reader each.
struct SetupFPSOf {
    // Dereferencing the key is valid because rowsOf() rejects a document row whose frame rate has
    // none, and derived rows take their rates from the standard list. A row added by another path
    // needs the same check, since this runs inside noexcept hashing.
    SetupFPSView operator()(const CardwiseRate& r) const noexcept {
        return {setupOf(r), *CardwiseFrameRate::key(r.fps)};
    }
};
struct RasterFPSOf {
    RasterFPSView operator()(const CardwiseRate& r) const noexcept {
        return {rasterOf(r), *CardwiseFrameRate::key(r.fps)};
    }
};
struct SetupOf {
    SetupView operator()(const CardwiseRate& r) const noexcept { return setupOf(r); }
};
struct RasterOf {
    RasterView operator()(const CardwiseRate& r) const noexcept { return rasterOf(r); }
};

/// Hashes and compares a row number as the key its row gives, and finds it
/// by that key: an index of the thousands of rows then holds a row number
/// per entry instead of views of five texts.
template <class Key, class KeyOf>
struct RowKey {
    using is_transparent = void;
    // Points at the vector object, not at its elements, so it may be set while the table is still
    // empty and stays right when rows are assigned later. Changing a row that is already indexed
    // would alter its hash and lose the entry.
    const std::vector<CardwiseRate>* rows;

    // Builds the key afresh from the row on each hash or comparison; this trades a little time for
    // entries of four bytes.
    Key key(std::uint32_t row) const noexcept { return KeyOf{}((*rows)[row]); }
    std::size_t operator()(std::uint32_t row) const noexcept { return ViewHash{}(key(row)); }
    std::size_t operator()(const Key& k) const noexcept { return ViewHash{}(k); }
    bool operator()(std::uint32_t a, std::uint32_t b) const noexcept { return key(a) == key(b); }
    // The mixed comparisons, together with is_transparent on both hasher and equality, let find()
    // take a view directly without a row number that stands for it.
    bool operator()(std::uint32_t a, const Key& b) const noexcept { return key(a) == b; }
    bool operator()(const Key& a, std::uint32_t b) const noexcept { return a == key(b); }
};
using ModeKey = RowKey<SetupFPSView, SetupFPSOf>;
using RasterFPSKey = RowKey<RasterFPSView, RasterFPSOf>;
using SetupKey = RowKey<SetupView, SetupOf>;
using RasterKey = RowKey<RasterView, RasterOf>;

// Lookups that return a reference hand out these empty lists when nothing matches, so the
// reference never points at a temporary.
const std::vector<double> noFrameRates;
const std::vector<std::string> noTexts;

} // namespace

// Built empty with the table and filled by index(). It is tied to the address of that one table's
// rate vector, which is why read() copies the rows but not the indexes.
struct CardwiseRateTable::Indexes {
    explicit Indexes(const std::vector<CardwiseRate>& rows)
        : byMode(0, ModeKey{&rows}, ModeKey{&rows})
        , byRaster(0, RasterFPSKey{&rows}, RasterFPSKey{&rows})
        , fpsBySetup(0, SetupKey{&rows}, SetupKey{&rows})
        , fpsByRaster(0, RasterKey{&rows}, RasterKey{&rows}) {}

    // Row numbers, each standing for the key of its row.
    std::unordered_set<std::uint32_t, ModeKey, ModeKey> byMode;
    // Holds a row only where all modes of the raster, codec, quality and frame rate publish the
    // same data rate; see the groups in index().
    std::unordered_set<std::uint32_t, RasterFPSKey, RasterFPSKey> byRaster;
    // Here a row number stands for a whole set-up: the first row of the set-up is the stored key,
    // and later rows of the same set-up find that entry.
    std::unordered_map<std::uint32_t, std::vector<double>, SetupKey, SetupKey> fpsBySetup;
    std::unordered_map<std::uint32_t, std::vector<double>, RasterKey, RasterKey> fpsByRaster;
    // This and the maps below are keyed by views of ids held in the rates, cards and rules, so
    // they are valid only as long as those vectors stay untouched.
    std::unordered_map<std::string_view, Catalog> catalogs;
    std::unordered_map<std::string_view, std::size_t> cardIndex;
    // The first rate row of each camera, for its name.
    std::unordered_map<std::string_view, std::size_t> firstRow;
    // Per camera, in document order: the cards that list it, and its media
    // and capacity rules. The calculator asks for them on every row.
    std::unordered_map<std::string_view, std::vector<const CardwiseCard*>> cardsByCamera;
    std::unordered_map<std::string_view, std::vector<const CardwiseMediaRule*>> mediaRulesByCamera;
    std::unordered_map<std::string_view, std::vector<const CardwiseCapacityRule*>> capacityRulesByCamera;
    // What catalog() returns for an unknown camera, so its callers need no null check.
    Catalog emptyCatalog;
};

// Frame rates ---------------------------------------------------------------

std::optional<std::int64_t> CardwiseFrameRate::key(double fps) noexcept {
    // Hundredths of a frame, rounded: 23.976 gives 2397.6 and so 2398, the same key as 23.98,
    // while 24 gives 2400. Spellings of one nominal rate therefore meet, and the whole and scaled
    // rates stay apart. NaN and infinity pass through round() and are turned away below.
    const double scaled = std::round(fps * 100);
    // 2^63 is exact in a double; anything from there on does not fit.
    if (!std::isfinite(scaled) || scaled < -9223372036854775808.0 || scaled >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(scaled);
}

// Errors --------------------------------------------------------------------

CardwiseRateTable::LoadError::LoadError(Kind kind, std::int64_t schema, const std::string& text)
    : std::runtime_error(text), m_kind(kind), m_schema(schema) {}

// Carries the schema number found, so a caller can tell an unsupported document from a malformed
// one, which throws JsonRecordError.
CardwiseRateTable::LoadError CardwiseRateTable::LoadError::unsupportedSchema(std::int64_t schema) {
    return LoadError(Kind::unsupportedSchema, schema, fmt::format("unsupportedSchema({})", schema));
}

CardwiseRateTable::LoadError CardwiseRateTable::LoadError::missingResource() {
    return LoadError(Kind::missingResource, 0, "missingResource");
}

// Formula formats -------------------------------------------------------------

std::vector<CardwiseRate> cardwiseFormulaRates(const CardwiseFormulaFormat& format) {
    std::int64_t pixels = 0;
    // Checked before the product is used, because signed overflow is undefined in C++ and the
    // sizes come straight from the document.
    if (__builtin_mul_overflow(format.width, format.height, &pixels))
        throw JsonRecordError(fmt::format("width × height ({} × {}) does not fit 64 bits", format.width, format.height));
    static constexpr std::string_view scalingNote =
        "Worked out at the whole frame rate and scaled x1000/1001.";
    // One text each for the whole and the scaled frame rates, shared by
    // every row of the format.
    const CardwiseSharedText wholeCaveat =
        format.caveat && !format.caveat->empty() ? CardwiseSharedText(*format.caveat) : CardwiseSharedText();
    // Always has a text, even when the format has no caveat, because a scaled figure must say that
    // it was scaled.
    const CardwiseSharedText scaledCaveat(format.caveat ? *format.caveat + " " + std::string(scalingNote)
                                                        : std::string(scalingNote));
    std::vector<CardwiseRate> rows;
    for (const auto ratio : format.ratios) {
        // A limit given for the ratio replaces the general one in either direction: with maxFPS 60
        // and an entry 3 to 24, the 3:1 rows stop at 24 and the other ratios go on to 60.
        const auto special = format.maxFPSByRatio.find(ratio);
        const double top = special != format.maxFPSByRatio.end() ? special->second : format.maxFPS;
        const auto quality = fmt::format("{}:1", ratio);
        for (const double fps : CardwiseFrameRate::standard) {
            // The margin absorbs rounding in the document's limit: a top of 23.97 still admits
            // 23.976. It is far smaller than the step from 23.976 to 24, so the next rate does not
            // slip in.
            if (!(fps <= top + 0.01)) continue;
            CardwiseRate row;
            row.cameraID = format.cameraID;
            row.cameraName = format.cameraName;
            row.imagerModeID = format.imagerModeID;
            row.raster = format.raster;
            row.width = format.width;
            row.height = format.height;
            row.codec = "REDCODE RAW";
            row.quality = quality;
            row.variant = quality;
            row.fps = fps;
            // The factor acts as bits per pixel before compression. With factor 16, 8192 × 4320
            // pixels, ratio 8 and 24 fps: 16 × 35,389,440 / 8 × 24 / 1,000,000 is about 1698.7
            // Mbit/s. The pixel count is turned into a double first, so the remaining steps cannot
            // overflow an integer.
            row.mbps = format.factor * static_cast<double>(pixels) / static_cast<double>(ratio) * fps / 1'000'000;
            // Tells whole rates from those scaled by 1000/1001: 23.976 lies 0.024 from 24 and
            // counts as scaled, 24 itself does not.
            if (std::abs(fps - std::round(fps)) < 0.001) {
                row.confidence = format.confidence;
                row.caveat = wholeCaveat;
            } else {
                // Scaling weakens only a verified figure, which becomes derived; a confidence that
                // was lower from the start is kept.
                row.confidence = format.confidence == CardwiseConfidence::verified ? CardwiseConfidence::derived
                                                                                   : format.confidence;
                row.caveat = scaledCaveat;
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Reading ---------------------------------------------------------------------

CardwiseRateTable::CardwiseRateTable() : m_indexes(std::make_unique<Indexes>(m_rates)) {}
// Defined here, where Indexes is complete, because the unique_ptr member cannot destroy an
// incomplete type.
CardwiseRateTable::~CardwiseRateTable() = default;

std::shared_ptr<const CardwiseRateTable> CardwiseRateTable::read(std::string_view bytes) {
    std::unique_ptr<CardwiseRateTable> read;
    std::vector<std::string> order;
    {
        // The inner block ends the document's life before the rows are copied; widening its scope
        // would keep the parsed tree in memory during the copy.
        Json document;
        try {
            document = Json::parse(bytes.begin(), bytes.end());
        } catch (const nlohmann::json::exception& error) {
            throw JsonRecordError(fmt::format("the rate table is not JSON ({})", error.what()));
        }
        read = rowsOf(document, order);
    }
    // The rows were made in among the parsed document's many small pieces,
    // and would keep most of the pages those held in memory. Copied now
    // that the document is gone, they lie together.
    std::shared_ptr<CardwiseRateTable> table(new CardwiseRateTable());
    // Copies every row member by hand, so a new member filled by rowsOf() has to be added here
    // too, or tables from read() would lack it while those from fromJson() have it. The camera
    // order is not copied because index() builds it.
    table->m_built = read->m_built;
    table->m_rates = read->m_rates;
    table->m_formulaRateCount = read->m_formulaRateCount;
    table->m_formulaFormats = read->m_formulaFormats;
    table->m_cards = read->m_cards;
    table->m_mediaRules = read->m_mediaRules;
    table->m_cardSlots = read->m_cardSlots;
    table->m_capacityRules = read->m_capacityRules;
    read.reset();
    // Only now, on the final table: indexes built on the first one would point into rows that are
    // already freed.
    table->index(order);
    return table;
}

std::shared_ptr<const CardwiseRateTable> CardwiseRateTable::fromJson(const nlohmann::ordered_json& document) {
    std::vector<std::string> order;
    // The table passes from unique_ptr to shared_ptr without moving in memory, so the address its
    // indexes took at construction remains right.
    std::shared_ptr<CardwiseRateTable> table = rowsOf(document, order);
    table->index(order);
    return table;
}

std::unique_ptr<CardwiseRateTable> CardwiseRateTable::rowsOf(const nlohmann::ordered_json& document,
                                                             std::vector<std::string>& order) {
    if (!document.is_object()) throw JsonRecordError("the rate table is not a JSON object");
    const auto schema = requireInteger(document, "schema");
    // Tested before any other key is read, so a document of another schema is reported as such and
    // not as one with missing or mistyped members.
    if (schema != 1) throw LoadError::unsupportedSchema(schema);

    std::unique_ptr<CardwiseRateTable> table(new CardwiseRateTable());
    auto& t = *table;
    t.m_built = requireString(document, "built");
    auto documentRates = readList(document, "rates", true, [](const Json& row) {
        auto rate = CardwiseRate::fromJson(row);
        // Refusing the row at load lets index() and the row hashers dereference the key without a
        // test of their own.
        if (!CardwiseFrameRate::key(rate.fps))
            throw JsonRecordError(fmt::format("member \"fps\" ({}) has no frame-rate key", rate.fps));
        return rate;
    });
    t.m_formulaFormats = readList(document, "formula_formats", false, &CardwiseFormulaFormat::fromJson);
    t.m_cards = readList(document, "cards", true, &CardwiseCard::fromJson);
    t.m_mediaRules = readList(document, "media_rules", false, &CardwiseMediaRule::fromJson);
    t.m_cardSlots = readList(document, "card_slots", false, &CardwiseCardSlots::fromJson);
    t.m_capacityRules = readList(document, "capacity_rules", false, &CardwiseCapacityRule::fromJson);
    std::vector<std::vector<CardwiseRate>> derived;
    std::size_t derivedCount = 0;
    for (std::size_t i = 0; i < t.m_formulaFormats.size(); ++i) {
        derived.push_back(within(fmt::format("formula_formats[{}]", i),
                                 [&] { return cardwiseFormulaRates(t.m_formulaFormats[i]); }));
        derivedCount += derived.back().size();
    }
    // The rows are kept for the table's life: room for exactly them.
    t.m_rates.reserve(derivedCount + documentRates.size());
    // Derived rows go in first. Where a derived and a document row share set-up and frame rate,
    // index() keeps the first and so the derived one answers rate().
    for (auto& rows : derived)
        t.m_rates.insert(t.m_rates.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    derived.clear();
    t.m_formulaRateCount = derivedCount;
    t.m_rates.insert(t.m_rates.end(), std::make_move_iterator(documentRates.begin()),
                     std::make_move_iterator(documentRates.end()));
    documentRates.clear();
    // Rows of one set-up, or of one source, repeat one caveat: each text is
    // kept once.
    {
        // The keys are views of the texts owned by the map's own values. try_emplace copies the
        // row's pointer, so when a later row drops its duplicate text for the kept one, no key is
        // left dangling.
        std::unordered_map<std::string_view, CardwiseSharedText> caveats;
        for (auto& row : t.m_rates) {
            if (!row.caveat) continue;
            const auto [kept, fresh] = caveats.try_emplace(*row.caveat, row.caveat);
            if (!fresh) row.caveat = kept->second;
        }
    }
    // Returned through the parameter and not stored, since it serves only to build the menu order.
    // Without the key the list is empty and the menu follows the rows alone.
    order = present(document, "camera_order")
                ? within("camera_order", [&] { return cardwise_detail::stringList(document.at("camera_order"), "camera_order"); })
                : std::vector<std::string>{};
    return table;
}

// Meant to run once per table, after the last change to its rows. A second run would append the
// cameras to m_cameraOrder again, because the set that filters repeats is local.
void CardwiseRateTable::index(const std::vector<std::string>& order) {
    const std::size_t derivedCount = m_formulaRateCount;
    auto& ix = *m_indexes;
    // try_emplace keeps the first row of a camera, so a camera with derived rows takes its name
    // from one of them.
    for (std::size_t i = 0; i < m_rates.size(); ++i) ix.firstRow.try_emplace(m_rates[i].cameraID, i);

    // Menu order: the document's order where it names cameras with rows,
    // then the document's rows, then the derived rows.
    std::unordered_set<std::string_view> listed;
    // Skips ids without rate rows and ids already taken. With the order B, X, B and rows for A and
    // B only, the menu becomes B, A.
    auto offer = [&](const std::string& id) {
        if (ix.firstRow.count(id) && listed.insert(id).second) m_cameraOrder.push_back(id);
    };
    for (const auto& id : order) offer(id);
    for (std::size_t i = derivedCount; i < m_rates.size(); ++i) offer(m_rates[i].cameraID);
    for (std::size_t i = 0; i < derivedCount; ++i) offer(m_rates[i].cameraID);
    // m_cameraOrder owns its texts now; `listed` viewed `order` and the rows.
    listed.clear();

    // Collects the rows that differ in nothing but their mode. One differing data rate spoils the
    // group for good, since a lookup without a mode could not tell which figure is meant.
    struct RasterGroup {
        std::uint32_t first;
        bool agrees = true;
    };
    std::unordered_map<RasterFPSView, RasterGroup, ViewHash> rasterGroups;
    for (std::uint32_t i = 0; i < m_rates.size(); ++i) {
        const auto& r = m_rates[i];
        const auto k = *CardwiseFrameRate::key(r.fps);
        // A repeated set-up and frame rate is not inserted, so it adds no second entry to the
        // frame-rate list and rate() keeps answering with the earlier row.
        if (ix.byMode.insert(i).second) ix.fpsBySetup.try_emplace(i).first->second.push_back(r.fps);

        const auto raster = rasterOf(r);
        auto [group, isNew] = rasterGroups.try_emplace(RasterFPSView{raster, k}, RasterGroup{i});
        // Compared exactly, not within a margin. Modes at 240 and 240 Mbit/s still agree; 240 and
        // 500 do not, and rate() without a mode then finds nothing.
        if (!isNew && m_rates[group->second.first].mbps != r.mbps) group->second.agrees = false;
        auto& rasterRates = ix.fpsByRaster.try_emplace(i).first->second;
        // Compared by key, so 23.976 in one mode and 23.98 in another give one entry. The list
        // also takes frame rates at which the modes disagree, so a rate listed here may still have
        // no answer from rate() without a mode.
        if (std::none_of(rasterRates.begin(), rasterRates.end(),
                         [&](double fps) { return CardwiseFrameRate::key(fps) == k; }))
            rasterRates.push_back(r.fps);

        // The catalogue is three parallel lists: m_codecs[f] and m_qualities[f] belong to
        // m_formats[f], and m_qualities[f][c] to m_codecs[f][c]. Each push to one list needs its
        // partner push, or the positions drift apart. Entries stay in order of first appearance,
        // which matters because choose() falls back to the first one.
        auto& catalog = ix.catalogs[r.cameraID];
        const CardwiseRecordingFormat format{r.imagerModeID, r.raster};
        auto f = static_cast<std::size_t>(
            std::find(catalog.m_formats.begin(), catalog.m_formats.end(), format) - catalog.m_formats.begin());
        if (f == catalog.m_formats.size()) {
            catalog.m_formats.push_back(format);
            catalog.m_codecs.emplace_back();
            catalog.m_qualities.emplace_back();
        }
        auto& codecs = catalog.m_codecs[f];
        auto c = static_cast<std::size_t>(std::find(codecs.begin(), codecs.end(), r.codec) - codecs.begin());
        if (c == codecs.size()) {
            codecs.push_back(r.codec);
            catalog.m_qualities[f].emplace_back();
        }
        auto& qualities = catalog.m_qualities[f][c];
        if (!contains(qualities, r.quality)) qualities.push_back(r.quality);
    }
    // Waits until all rows are seen, because the last row of a group can still break its
    // agreement. The map's random order does no harm, as each group has a key of its own.
    for (const auto& [key, group] : rasterGroups) {
        if (group.agrees) ix.byRaster.insert(group.first);
    }
    for (auto& [setup, list] : ix.fpsBySetup) std::sort(list.begin(), list.end());
    for (auto& [setup, list] : ix.fpsByRaster) std::sort(list.begin(), list.end());
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        const auto& card = m_cards[i];
        // Of two cards with one id, card() finds the first; both still appear in the lists by
        // camera.
        ix.cardIndex.try_emplace(card.id, i);
        // A card that names a camera twice is offered for it once.
        std::unordered_set<std::string_view> listedFor;
        for (const auto& camera : card.cameras) {
            if (listedFor.insert(camera).second) ix.cardsByCamera[camera].push_back(&card);
        }
    }
    // Document order is kept within each camera, and capacityRule() depends on it, as its first
    // match wins.
    for (const auto& rule : m_mediaRules) ix.mediaRulesByCamera[rule.cameraID].push_back(&rule);
    for (const auto& rule : m_capacityRules) ix.capacityRulesByCamera[rule.cameraID].push_back(&rule);
}

// Lookups -----------------------------------------------------------------------

const CardwiseRate* CardwiseRateTable::rate(const CardwiseRateKey& key, double fps) const noexcept {
    const auto k = CardwiseFrameRate::key(fps);
    if (!k) return nullptr;
    const auto& ix = *m_indexes;
    if (key.imagerModeID) {
        const auto it = ix.byMode.find(SetupFPSView{setupOf(key), *k});
        return it == ix.byMode.end() ? nullptr : &m_rates[*it];
    }
    const auto it = ix.byRaster.find(RasterFPSView{rasterOf(key), *k});
    return it == ix.byRaster.end() ? nullptr : &m_rates[*it];
}

// Sorted upwards, without repeats of one key. An unknown set-up gives an empty list; as in rate(),
// a missing mode means the frame rates of all modes together.
const std::vector<double>& CardwiseRateTable::frameRates(const CardwiseRateKey& key) const noexcept {
    const auto& ix = *m_indexes;
    if (key.imagerModeID) {
        const auto it = ix.fpsBySetup.find(setupOf(key));
        return it == ix.fpsBySetup.end() ? noFrameRates : it->second;
    }
    const auto it = ix.fpsByRaster.find(rasterOf(key));
    return it == ix.fpsByRaster.end() ? noFrameRates : it->second;
}

const CardwiseCard* CardwiseRateTable::card(std::string_view id) const noexcept {
    const auto it = m_indexes->cardIndex.find(id);
    return it == m_indexes->cardIndex.end() ? nullptr : &m_cards[it->second];
}

const CardwiseCardSlots* CardwiseRateTable::cardSlots(std::string_view camera) const noexcept {
    for (const auto& layout : m_cardSlots) {
        if (layout.cameraID == camera) return &layout;
    }
    return nullptr;
}

// Asks whether the two cards fit into two different slots, in either arrangement. With slots {A}
// and {A, B}, cards B and A fit, but two B cards do not, since only the second slot takes B. A
// camera without a known layout is not restricted.
bool CardwiseRateTable::slotsHold(const CardwiseCard& first, const CardwiseCard& second,
                                  std::string_view camera) const noexcept {
    const auto* layout = cardSlots(camera);
    if (!layout) return true;
    const auto& bySlot = layout->mediaBySlot;
    for (std::size_t i = 0; i < bySlot.size(); ++i) {
        if (!contains(bySlot[i], first.mediaType)) continue;
        for (std::size_t j = 0; j < bySlot.size(); ++j) {
            if (j != i && contains(bySlot[j], second.mediaType)) return true;
        }
    }
    return false;
}

// Limits only ever exclude: single-slot recording and cameras without a layout are always offered.
// A limit without a quality list covers the whole codec, whereas one with an empty list excludes
// nothing.
bool CardwiseRateTable::offers(CardwiseSlotMode mode, const CardwiseRateKey& key) const noexcept {
    const auto* layout = cardSlots(key.cameraID);
    if (!layout || mode == CardwiseSlotMode::single) return true;
    const auto& limits = mode == CardwiseSlotMode::relay ? layout->noRelay : layout->noDoubleSlot;
    for (const auto& limit : limits) {
        if (limit.codec == key.codec && (!limit.qualities || contains(*limit.qualities, key.quality)))
            return false;
    }
    return true;
}

// The first rule in document order that names both the codec and the card's media type; null means
// the full capacity counts.
const CardwiseCapacityRule* CardwiseRateTable::capacityRule(const CardwiseCard& card,
                                                            const CardwiseRateKey& key) const noexcept {
    const auto it = m_indexes->capacityRulesByCamera.find(key.cameraID);
    if (it == m_indexes->capacityRulesByCamera.end()) return nullptr;
    for (const auto* rule : it->second) {
        if (contains(rule->codecs, key.codec) && contains(rule->media, card.mediaType)) return rule;
    }
    return nullptr;
}

// The camera database goes first, then the name in the camera's first rate row, and last the id
// itself, so there is a text to show even for an unknown camera.
std::string CardwiseRateTable::cameraName(std::string_view camera) const {
    if (const auto* model = tarsil::CameraDatabase::camera(std::string(camera))) return model->displayName;
    const auto it = m_indexes->firstRow.find(camera);
    if (it != m_indexes->firstRow.end()) return m_rates[it->second].cameraName;
    return std::string(camera);
}

std::vector<CardwiseRateTable::CameraOption> CardwiseRateTable::cameras() const {
    std::vector<CameraOption> options;
    options.reserve(m_cameraOrder.size());
    for (const auto& id : m_cameraOrder) options.push_back(CameraOption{id, cameraName(id)});
    return options;
}

const std::vector<CardwiseRecordingFormat>& CardwiseRateTable::formats(std::string_view camera) const noexcept {
    return catalog(camera).formats();
}

const CardwiseRateTable::Catalog& CardwiseRateTable::catalog(std::string_view camera) const noexcept {
    const auto it = m_indexes->catalogs.find(camera);
    return it == m_indexes->catalogs.end() ? m_indexes->emptyCatalog : it->second;
}

// The position found in m_formats is the index into m_codecs. The format has to match in mode as
// well as raster, an absent mode matching only an absent one.
const std::vector<std::string>& CardwiseRateTable::Catalog::codecs(const CardwiseRecordingFormat& format) const noexcept {
    const auto it = std::find(m_formats.begin(), m_formats.end(), format);
    return it == m_formats.end() ? noTexts : m_codecs[static_cast<std::size_t>(it - m_formats.begin())];
}

const std::vector<std::string>& CardwiseRateTable::Catalog::qualities(const CardwiseRecordingFormat& format,
                                                                      std::string_view codec) const noexcept {
    const auto it = std::find(m_formats.begin(), m_formats.end(), format);
    if (it == m_formats.end()) return noTexts;
    const auto f = static_cast<std::size_t>(it - m_formats.begin());
    const auto& codecs = m_codecs[f];
    const auto c = std::find(codecs.begin(), codecs.end(), codec);
    return c == codecs.end() ? noTexts : m_qualities[f][static_cast<std::size_t>(c - codecs.begin())];
}

namespace {

// The first of the preferences (the caller's, then the house's) that the
// list offers, else the list's first entry.
template <std::size_t N>
std::optional<std::string> choose(const std::vector<std::string>& offered, const std::optional<std::string>& preferred,
                                  const std::array<std::string_view, N>& house) {
    // Nothing offered means no choice at all; a preference is never returned unless the list
    // contains it.
    if (offered.empty()) return std::nullopt;
    if (preferred && contains(offered, *preferred)) return *preferred;
    for (const auto choice : house) {
        if (contains(offered, choice)) return std::string(choice);
    }
    return offered.front();
}

} // namespace

std::optional<CardwiseRateKey> CardwiseRateTable::completedKey(std::string_view camera,
                                                               const CardwiseRecordingFormat& format,
                                                               const std::optional<std::string>& preferredCodec,
                                                               const std::optional<std::string>& preferredQuality) const {
    const auto& cat = catalog(camera);
    // The codec is settled first because the qualities on offer depend on it. A preferred quality
    // that the chosen codec lacks is replaced, and a format the camera does not record gives no
    // key.
    auto codec = choose(cat.codecs(format), preferredCodec, preferredCodecs);
    if (!codec) return std::nullopt;
    auto quality = choose(cat.qualities(format, *codec), preferredQuality, preferredQualities);
    if (!quality) return std::nullopt;
    return CardwiseRateKey{std::string(camera), format.imagerModeID, format.raster, std::move(*codec),
                           std::move(*quality)};
}

std::vector<const CardwiseCard*> CardwiseRateTable::compatibleCards(std::string_view camera) const {
    const auto it = m_indexes->cardsByCamera.find(camera);
    if (it == m_indexes->cardsByCamera.end()) return {};
    return it->second;
}

// Narrows the camera's cards by its media rules. No rule for the camera or for the codec leaves
// all its cards; otherwise a card stays if at least one rule that applies names its media type. An
// argument left out does not narrow anything.
std::vector<const CardwiseCard*> CardwiseRateTable::compatibleCards(std::string_view camera, std::string_view codec,
                                                                    const std::optional<std::string>& imagerModeID,
                                                                    const std::optional<std::string>& raster,
                                                                    std::optional<double> fps,
                                                                    std::optional<double> mbps) const {
    auto cards = compatibleCards(camera);
    const auto rules = m_indexes->mediaRulesByCamera.find(camera);
    if (rules == m_indexes->mediaRulesByCamera.end()) return cards;
    bool anyRule = false;
    std::vector<std::string_view> allowed;
    for (const auto* rulePointer : rules->second) {
        const auto& rule = *rulePointer;
        if (!contains(rule.codecs, codec)) continue;
        // Set before the limits are tested, so a codec whose rules all fail ends with no cards
        // instead of falling back to all of them.
        anyRule = true;
        if (rule.imagerModeIDs && imagerModeID && !contains(*rule.imagerModeIDs, *imagerModeID)) continue;
        if (rule.rasters && raster && !contains(*rule.rasters, *raster)) continue;
        // The margin keeps a rate that equals the limit but for rounding: with a limit of 30,
        // 30.0005 passes and 59.94 does not.
        if (rule.maxFPS && fps && *fps > *rule.maxFPS + 0.001) continue;
        if (rule.maxMbps && mbps && *mbps > *rule.maxMbps + 0.001) continue;
        for (const auto& medium : rule.media) {
            if (std::find(allowed.begin(), allowed.end(), medium) == allowed.end()) allowed.push_back(medium);
        }
    }
    if (!anyRule) return cards;
    std::erase_if(cards, [&](const CardwiseCard* card) {
        return std::find(allowed.begin(), allowed.end(), card->mediaType) == allowed.end();
    });
    return cards;
}

// Picks the compatible card with the largest capacity after the maker's fraction, or null when no
// card is compatible. If no data rate is found, the cards are chosen without the rules' data-rate
// limits.
const CardwiseCard* CardwiseRateTable::defaultCard(const CardwiseRateKey& key, std::optional<double> fps) const {
    std::optional<double> mbps;
    if (fps) {
        if (const auto* found = rate(key, *fps)) mbps = found->mbps;
    }
    const auto candidates = compatibleCards(key.cameraID, key.codec, key.imagerModeID, key.raster, fps, mbps);
    const bool anyUsable = std::any_of(candidates.begin(), candidates.end(),
                                       [](const CardwiseCard* card) { return card->usableGB.has_value(); });
    const CardwiseCard* best = nullptr;
    double bestValue = 0;
    for (const auto* card : candidates) {
        // Usable and labelled capacities are not compared with each other: once one candidate
        // states a usable figure, those without one drop out.
        if (anyUsable && !card->usableGB) continue;
        const auto* rule = capacityRule(*card, key);
        // The fraction can change the winner: 480 GB under a rule of 0.9 counts as 432 and loses
        // to 450 GB without a rule.
        const double value = (anyUsable ? *card->usableGB : card->labelGB) * (rule ? rule->fraction : 1.0);
        // Strictly greater, so of equal cards the one earlier in the document stays the default.
        if (!best || value > bestValue) {
            best = card;
            bestValue = value;
        }
    }
    return best;
}

std::optional<std::string> CardwiseRateTable::modeName(std::string_view camera,
                                                       const std::optional<std::string>& modeID) const {
    if (!modeID) return std::nullopt;
    const auto* model = tarsil::CameraDatabase::camera(std::string(camera));
    if (!model) return std::nullopt;
    // The camera's own modes, then each variant's, without copying them.
    auto findIn = [&](const std::vector<tarsil::ImagerMode>& modes) -> const tarsil::ImagerMode* {
        const auto it = std::find_if(modes.begin(), modes.end(), [&](const auto& m) { return m.id == *modeID; });
        return it == modes.end() ? nullptr : &*it;
    };
    const tarsil::ImagerMode* mode = findIn(model->imagerModes);
    for (const auto& variant : model->softwareVariants) {
        // The first match is kept, so a mode of the camera itself takes precedence over a
        // variant's mode with the same id.
        if (!mode) mode = findIn(variant.imagerModes);
    }
    if (!mode) return std::nullopt;
    // The variant's name is put in front only where there are several to tell apart. A mode found
    // in none of them keeps its plain name.
    if (model->softwareVariants.size() > 1) {
        for (const auto& variant : model->softwareVariants) {
            // The two escaped bytes are the middle dot in UTF-8, written so that the result does
            // not depend on the source file's encoding.
            if (findIn(variant.imagerModes)) return variant.displayName + " \xC2\xB7 " + mode->displayName;
        }
    }
    return mode->displayName;
}

} // namespace reelkit
