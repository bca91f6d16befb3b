// The Checks list: every issue the calculator found, worded as a sentence
// that names the row, the slot, the card and the set-up concerned.

#include <algorithm>

#include "planner/CardwiseViewModel.h"
#include "planner/core/CardwiseCalculator.h"
#include "planner/core/CardwiseNameClashes.h"
#include "planner/core/CardwiseReport.h"

namespace reelkit {
namespace {

// A separator goes in only once the result holds text, so {"A", "B"} with " or " gives "A or B", a
// single text stands alone and an empty list gives an empty string.
std::string joinedTexts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (const auto& text : texts) {
        if (!joined.empty()) joined += separator;
        joined += text;
    }
    return joined;
}

// Names the issue's case and payload, so different issues of one row never
// share an id.
std::string issueIDText(const CardwiseIssue& issue) {
    // Looked up by the kind's integer value, with no range check. The order has to follow the
    // declaration of CardwiseIssue::Kind, and a kind added there needs its name here at the same
    // position.
    static constexpr std::string_view kinds[] = {"noRate",       "grossRate",     "rateCaveat",     "noCard",
                                                 "wrongMedia",   "unknownCard",   "cardTooSlow",    "usableEstimated",
                                                 "slotsDontFit", "slotModeUnavailable"};
    std::string text(kinds[static_cast<int>(issue.kind)]);
    if (issue.slot) text += "-" + std::string(toString(*issue.slot));
    if (issue.slotMode) text += "-" + std::string(toString(*issue.slotMode));
    // Slot and slot mode are added for whichever kind carries them, but the card ID only here, so
    // that two unknown cards reported for one row keep separate ids.
    if (issue.kind == CardwiseIssue::Kind::unknownCard) text += "-" + issue.cardID;
    return text;
}

// Decides both the severity and the place in the list. A kind not named here counts as a problem,
// so a new kind that merely qualifies a figure has to be added.
bool isNote(CardwiseIssue::Kind kind) {
    return kind == CardwiseIssue::Kind::usableEstimated || kind == CardwiseIssue::Kind::grossRate ||
           kind == CardwiseIssue::Kind::rateCaveat;
}

} // namespace

// Gathers the media that the table's rules admit for a set-up. There are three outcomes: nullopt
// when no rule covers the camera and codec, an empty list when rules cover them but each one
// excludes this set-up, and otherwise the media names. The wrongMedia sentence words each outcome
// differently.
std::optional<std::vector<std::string>> cardwiseAllowedMedia(const CardwiseRateTable& table, std::string_view camera,
                                                             std::string_view codec,
                                                             const std::optional<std::string>& imagerModeID,
                                                             const std::optional<std::string>& raster,
                                                             std::optional<double> fps, std::optional<double> mbps) {
    bool any = false;
    std::vector<std::string> media;
    // A rule without a list restricts nothing, and a value the caller leaves out isn't tested. A
    // call with just camera and codec therefore collects the media of each rule for that pair.
    const auto lacks = [](const std::optional<std::vector<std::string>>& list, const std::optional<std::string>& value) {
        return list && value && std::find(list->begin(), list->end(), *value) == list->end();
    };
    // The margin of 0.001 absorbs rounding in fractional rates: against a limit of 30, 30.0005
    // still passes and 30.002 doesn't.
    const auto exceeds = [](std::optional<double> limit, std::optional<double> value) {
        return limit && value && *value > *limit + 0.001;
    };
    for (const auto& rule : table.mediaRules()) {
        if (rule.cameraID != camera ||
            std::find(rule.codecs.begin(), rule.codecs.end(), codec) == rule.codecs.end())
            continue;
        // Set before the limits are tested, so that a set-up ruled out by its raster or rate gives
        // an empty list and not nullopt.
        any = true;
        if (lacks(rule.imagerModeIDs, imagerModeID) || lacks(rule.rasters, raster) || exceeds(rule.maxFPS, fps) ||
            exceeds(rule.maxMbps, mbps))
            continue;
        // Several rules can match, and their media are merged in the order first met: {A, B}
        // followed by {B, C} gives A, B, C.
        for (const auto& name : rule.media)
            if (std::find(media.begin(), media.end(), name) == media.end()) media.push_back(name);
    }
    if (!any) return std::nullopt;
    return media;
}

// Builds the list on first use and hands out the cached one afterwards, so the reference holds
// only until m_checks is reset or replaced. Whatever changes the inputs or the result has to reset
// it. With no result, an empty list is cached.
const std::vector<CardwiseViewModel::Check>& CardwiseViewModel::checks() const {
    if (!m_checks) {
        const auto& planned = result();
        m_checks.emplace(planned ? checks(*planned) : std::vector<Check>{});
    }
    return *m_checks;
}

// Pairs settings entries with result rows by index and turns each row's issues into sentences,
// sorted into problems and notes as it goes. The returned order is problems, then card name
// clashes, then notes.
std::vector<CardwiseViewModel::Check> CardwiseViewModel::checks(const CardwiseResult& result) const {
    const auto* planned = &result;
    const auto* table = m_table.get();
    const auto number = [&](double x, int places) { return CardwiseFormat::number(x, places, m_services.numberStyle); };
    std::vector<Check> problems;
    std::vector<Check> notes;
    // The shorter length bounds the loop, so neither list is read past its end if the two differ
    // in size.
    const auto count = std::min(m_settings.entries.size(), planned->entries.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = m_settings.entries[i];
        const auto& row = planned->entries[i];
        const auto& key = entry.rate;
        // The rate the row was planned at, used for the table lookups as well as the sentences, so
        // both speak of the same set-up.
        const double fps = row.effectiveFPS;
        const auto name = displayName(entry);
        const auto camera = table ? table->cameraName(key.cameraID) : key.cameraID;
        // Gives nullopt when the row has no card plan. The sentences then fall back to a general
        // word or an empty name instead of reading a missing plan.
        const auto slotCard = [&](CardwiseSlot slot) -> std::optional<std::string> {
            if (!entry.cardPlan) return std::nullopt;
            return slot == CardwiseSlot::a ? std::optional<std::string>(entry.cardPlan->slotA) : entry.cardPlan->slotB;
        };
        const auto modelOf = [&](const std::optional<std::string>& id) { return id ? cardModel(*id) : std::string(); };
        // Without a table or a matching rate this gives nullopt, which cardwiseAllowedMedia takes
        // as "don't test the data rate", so a gap in the rates doesn't rule out media.
        const auto tableMbps = [&]() -> std::optional<double> {
            const auto* rate = table ? table->rate(key, fps) : nullptr;
            return rate ? std::optional<double>(rate->mbps) : std::nullopt;
        };

        for (const auto& issue : row.issues) {
            using Kind = CardwiseIssue::Kind;
            // An issue without a slot leaves the letter empty, whereas the card lookups below fall
            // back to slot A.
            const std::string slotText = issue.slot ? (*issue.slot == CardwiseSlot::a ? "A" : "B") : "";
            std::string text;
            switch (issue.kind) {
            case Kind::wrongMedia: {
                const auto id = slotCard(issue.slot.value_or(CardwiseSlot::a));
                const auto* card = id && table ? table->card(*id) : nullptr;
                // Falls back in steps: the card's model, then the raw ID when the table doesn't
                // know the card, then the plain word "card".
                const auto label = card ? card->model : id.value_or("card");
                const auto media = card ? card->mediaType : std::string("the wrong media");
                std::optional<std::vector<std::string>> allowed;
                std::optional<std::vector<std::string>> all;
                if (table) {
                    // Asked twice, once for the full set-up and once for camera and codec alone.
                    // Comparing the answers shows whether raster, imager mode or rate narrowed the
                    // choice.
                    allowed = cardwiseAllowedMedia(*table, key.cameraID, key.codec, key.imagerModeID, key.raster, fps,
                                                   tableMbps());
                    all = cardwiseAllowedMedia(*table, key.cameraID, key.codec);
                }
                std::string mediaList = !allowed ? "other media"
                                        : allowed->empty() ? "no media Cardwise knows"
                                                           : joinedTexts(*allowed, " or ");
                std::string setup = key.codec;
                // Raster and frame rate are named only where they matter. If a codec records to A
                // and B but only to A at 120 fps, the sentence names the 120 fps; if both answers
                // agree, the codec alone explains the mismatch.
                if (allowed != all) {
                    setup += " " + key.raster + " at " + number(fps, 3) + " fps";
                    if (row.rate) setup += " (" + number(row.rate->mbps, 0) + " Mbps)";
                }
                text = name + ": " + label + " in slot " + slotText + " is " + media + ", but " + setup +
                       " records to " + mediaList + ".";
                break;
            }
            case Kind::unknownCard:
                text = name + ": card \u201C" + issue.cardID + "\u201D in slot " + slotText + " isn't in the media table.";
                break;
            case Kind::cardTooSlow: {
                const auto id = slotCard(issue.slot.value_or(CardwiseSlot::a));
                const auto* card = id && table ? table->card(*id) : nullptr;
                // A card missing from the table, or listed without a write speed, shows "?" so
                // that the sentence can still be built.
                const auto speed = card && card->writeMbps ? number(*card->writeMbps, 0) : std::string("?");
                text = name + ": " + modelOf(id) + " in slot " + slotText + " writes " + speed + " Mbps, " +
                       "below this codec's " + number(row.rate ? row.rate->mbps : 0, 0) + " Mbps.";
                break;
            }
            case Kind::usableEstimated:
                text = name + ": the rate table holds no usable capacity for " +
                       modelOf(slotCard(issue.slot.value_or(CardwiseSlot::a))) + "; planning uses " +
                       number(m_settings.project.fallbackUsableFraction * 100, 0) + "% of its label.";
                break;
            case Kind::slotModeUnavailable: {
                // Comparing the optional directly means that an issue without a slot mode is
                // worded as double slot.
                const bool relay = issue.slotMode == CardwiseSlotMode::relay;
                const auto* layout = table ? table->cardSlots(key.cameraID) : nullptr;
                bool namesQualities = false;
                if (layout) {
                    // The quality is named only if a limit for this codec lists qualities. Where
                    // the codec is limited as a whole, naming the quality would suggest that
                    // another one might work.
                    const auto& limits = relay ? layout->noRelay : layout->noDoubleSlot;
                    namesQualities = std::any_of(limits.begin(), limits.end(), [&](const CardwiseCardSlots::Limit& l) {
                        return l.codec == key.codec && l.qualities.has_value();
                    });
                }
                text = name + ": the " + camera + " doesn't offer " + (relay ? "relay" : "double slot") +
                       " recording with " + (namesQualities ? key.codec + " " + key.quality : key.codec) + ".";
                break;
            }
            case Kind::noRate: {
                // A gap in the rate table, not in what the maker publishes:
                // the sentence says what the table holds for the set-up.
                text = name + ": the rate table holds no " + key.codec + " rate for " + key.raster + " at " +
                       number(fps, 3) + " fps";
                // Lists the frame rates the table does hold for the same key, to show which change
                // would give a rate. Without a table the sentence ends after its first clause.
                if (table) {
                    std::vector<std::string> rates;
                    for (double rate : table->frameRates(key)) rates.push_back(number(rate, 3));
                    text += rates.empty() ? ", nor at any other frame rate"
                                          : "; it holds this set-up at " + CardwiseFormat::nameList(rates) + " fps";
                }
                text += ".";
                break;
            }
            case Kind::grossRate:
                text = name + ": the rate table holds no nominal rate for this setting, only a card-time figure that " +
                       "already includes overhead.";
                break;
            case Kind::rateCaveat: {
                const bool derived = row.rate && row.rate->confidence == CardwiseConfidence::derived;
                const auto caveat = row.rate && row.rate->caveat ? *row.rate->caveat : std::string();
                text = name + ": " + (derived ? "derived rate" : "rate note") + " \u2014 " + caveat;
                break;
            }
            case Kind::noCard: {
                text = name + ": no card assigned, so card counts, record time and card names are skipped.";
                // The null test comes first because the call after it needs the table. When no
                // card fits, the extra sentence tells the user that choosing a card can't settle
                // the issue.
                const bool noneFit =
                    !table ||
                    table->compatibleCards(key.cameraID, key.codec, key.imagerModeID, key.raster, fps, tableMbps())
                        .empty();
                if (noneFit) text += " Cardwise has no card data for this camera and codec yet.";
                break;
            }
            case Kind::slotsDontFit: {
                const auto* layout = table ? table->cardSlots(key.cameraID) : nullptr;
                const auto summary = layout ? layout->summary() : std::string("other slots");
                text = name + ": the " + camera + " has " + summary + ", so " + modelOf(slotCard(CardwiseSlot::a)) +
                       " and " + modelOf(slotCard(CardwiseSlot::b)) + " can't be loaded together.";
                break;
            }
            }
            // Built from the entry's id and the issue, not from the sentence, so renaming a row or
            // changing the number style leaves the check's id as it was.
            Check check{entry.id.toString() + "-" + issueIDText(issue),
                        isNote(issue.kind) ? Check::Severity::note : Check::Severity::problem, std::move(text)};
            (check.severity == Check::Severity::note ? notes : problems).push_back(std::move(check));
        }
    }
    // Letters are kept as typed; a plan that names two cards alike says so,
    // for the names the page shows and those the reports list (where
    // cameras without a letter get one).
    if (table) {
        // The report's rows can carry camera letters that the page's entries lack, so they are
        // evaluated again for a result that matches them row by row. Clashes from both sets are
        // merged before they are listed.
        const auto rows = CardwiseReport::cameraRows(m_settings.entries);
        const auto perCamera = CardwiseCalculator::evaluate(m_settings.project, rows, *table);
        const auto clashes = CardwiseNameClashes::merged(
            {CardwiseNameClashes::find(CardwiseNameClashes::pageCameras(m_settings.entries, *planned)),
             CardwiseNameClashes::find(CardwiseNameClashes::pageCameras(rows, perCamera))});
        for (const auto& clash : clashes) problems.push_back({clash.id(), Check::Severity::problem, clash.sentence()});
    }
    // Appended last, after the clashes, so that notes follow every problem whatever row they came
    // from.
    problems.insert(problems.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
    return problems;
}

} // namespace reelkit
