/*
 * Holds the planner's settings, rate table, saved-project list and messages, and signals when one
 * of them changes. Edits work on a copy of the settings and hand it to setSettings, which drops
 * the cached figures, persists the record and emits; a copy that comes back unchanged stops there.
 * The rate table usually arrives later, from a worker thread by way of finishLoad, so the code
 * here has to cope with a null table. A row's cards are picked anew or checked against the table
 * when its camera, format, codec, quality or frame rate changes. The result is computed on first
 * request and kept until settings or table change.
 */
#include "planner/CardwiseViewModel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include <nlohmann/json.hpp>

#include "core/AfterFirstFrame.h"
#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "planner/core/CardwiseCameraList.h"
#include "platform/AtomicFile.h"
#include "platform/JsonRecord.h"
#include "platform/LogText.h"
#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

// Strips ASCII white space from both ends by a fixed set, so the locale has no say and a
// non-breaking space stays. Text that is all blanks comes back empty.
std::string trimmedCopy(std::string_view text) {
    const auto* begin = text.data();
    const auto* end = text.data() + text.size();
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (begin != end && space(*begin)) ++begin;
    while (end != begin && space(*(end - 1))) --end;
    return std::string(begin, end);
}

// Touches only the bytes a to z, so multi-byte UTF-8 characters pass through whole.
std::string asciiUpper(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Labels and names are lists; a cleared field has to become an empty list, not a list holding one
// empty string.
std::vector<std::string> withoutEmpty(std::string text) {
    if (text.empty()) return {};
    return {std::move(text)};
}

// Whether the table lets `id` go in a row with this set-up: an unknown id,
// or any id while the table lists no cards, is the user's to keep.
bool cardFits(const CardwiseRateTable& table, const std::string& id, const std::vector<const CardwiseCard*>& compatible) {
    if (table.cards().empty()) return true;
    const auto* card = table.card(id);
    if (!card) return true;
    // Cards are compared by value, so the table's own entry for the id need not be the same object
    // as the one in the compatible list.
    return std::any_of(compatible.begin(), compatible.end(), [&](const CardwiseCard* c) { return *c == *card; });
}

} // namespace

// Gives the path only when a regular file is there. The error_code overload turns a file system
// failure into "not found" instead of an exception.
std::optional<std::filesystem::path> cardwiseRatesResource() {
    const auto dir = QCoreApplication::applicationDirPath().toStdString();
    if (dir.empty()) return std::nullopt;
    auto path = std::filesystem::path(dir) / "resources" / "CardwiseRates.json";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

CardwiseViewModel::CardwiseViewModel(SettingsStore& store, std::shared_ptr<const CardwiseRateTable> table,
                                     std::optional<CardwiseProjectStore> projectStore,
                                     ProjectSettingsProvider projectSettings, Services services, QObject* parent)
    : QObject(parent), m_store(&store), m_services(std::move(services)), m_projectStore(std::move(projectStore)),
      m_projectSettings(std::move(projectSettings)), m_table(std::move(table)),
      m_listingGuard(std::make_shared<ListingGuard>()) {
    // The owner is set before any listing can start; the destructor clears it under the guard's
    // mutex.
    m_listingGuard->owner = this;
    // A stored record that does not read is kept aside by the store and
    // left in place until the first change replaces it.
    m_settings = store.load<CardwiseSettings>(ModuleID::cardwise).value_or(CardwiseSettings::defaults());

    // A library folder may hold anything: it is read off the main thread,
    // once the window is up, and the page shows the list when it arrives.
    AfterFirstFrame::run(this, [this] { reloadProjects(true); });

    // Does nothing when the model was built without a table; finishLoad repeats it once the table
    // has arrived.
    upgradeKeysWithoutMode();

    // The store keeps these callbacks and may call them after the model is gone. Through the
    // QPointer they then answer "no data" and "not applied" instead of reaching a dead object.
    QPointer<CardwiseViewModel> self(this);
    store.registerModule(
        ModuleID::cardwise,
        [self]() -> std::optional<std::string> { return self ? self->snapshotData() : std::nullopt; },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<CardwiseSettings>());
}

// Every worker is joined here, while the members are still alive. The guard's lock is released
// before the listing threads are joined, so one that is waiting for the mutex can take it, find no
// owner and finish.
CardwiseViewModel::~CardwiseViewModel() {
    {
        // From here on no listing posts to this object.
        std::lock_guard lock(m_listingGuard->mutex);
        m_listingGuard->owner = nullptr;
    }
    m_listingThreads.stopAndJoin();
    endImportWorker();
    if (m_stoppedImporter.joinable()) m_stoppedImporter.join();
    // The loader's lambda captures a bare this, so it must have ended before the object goes. It
    // checks the stop request between its steps, which means a read already under way is waited
    // for.
    if (m_loader.joinable()) {
        m_loader.request_stop();
        m_loader.join();
    }
}

// Has to run whenever settings or table change, and before the signal, or a listener asking for
// the result would get the old one.
void CardwiseViewModel::invalidate() {
    m_result.reset();
    m_checks.reset();
}

// The one path by which edits reach m_settings. Equal settings return early, so callers may pass
// an untouched copy without causing a write or a signal. The new value is in place and persisted
// before listeners hear of it.
void CardwiseViewModel::setSettings(const CardwiseSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    invalidate();
    if (m_store) m_store->persist(m_settings, ModuleID::cardwise);
    Q_EMIT settingsChanged();
}

// Emits even when handed the table it already holds, unlike the setters that compare first.
void CardwiseViewModel::setTable(std::shared_ptr<const CardwiseRateTable> table) {
    m_table = std::move(table);
    invalidate();
    Q_EMIT tableChanged();
}

void CardwiseViewModel::setLoadError(std::optional<std::string> error) {
    if (error == m_loadError) return;
    m_loadError = std::move(error);
    Q_EMIT loadErrorChanged();
}

void CardwiseViewModel::setStatusMessage(std::optional<std::string> message) {
    // One line: a quoted file or show name must not break it.
    if (message) message = escapeLogControlCharacters(*message);
    // Compared after escaping, because the stored message is the escaped form.
    if (message == m_statusMessage) return;
    m_statusMessage = std::move(message);
    Q_EMIT statusMessageChanged();
}

void CardwiseViewModel::setProjects(std::vector<CardwiseProjectStore::Listed> projects) {
    // The four-iterator form also handles lists of different length. Only project and file count:
    // if nothing else but another field of an item differs, the old list stays and no signal goes
    // out.
    const bool same = std::equal(projects.begin(), projects.end(), m_projects.begin(), m_projects.end(),
                                 [](const auto& a, const auto& b) { return a.project == b.project && a.file == b.file; });
    if (same) return;
    m_projects = std::move(projects);
    Q_EMIT projectsChanged();
}

// The cache is an optional inside an optional: the outer one is empty while nothing has been
// computed, the inner one when there is no table to compute with. "No table" is therefore cached
// too, and setTable has to invalidate it.
const std::optional<CardwiseResult>& CardwiseViewModel::result() const {
    if (!m_result) {
        if (m_table)
            m_result.emplace(CardwiseCalculator::evaluate(m_settings.project, m_settings.entries, *m_table));
        else
            m_result.emplace(std::nullopt);
    }
    return *m_result;
}

// Persistence and the universal export.

std::optional<std::string> CardwiseViewModel::snapshotData() const {
    // Dumping throws on text that is not valid UTF-8; the caller then gets no snapshot rather than
    // an exception.
    try {
        // Sorted keys: a plain json object orders its members by name.
        return nlohmann::json::parse(m_settings.toJson().dump()).dump(2);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Data that does not decode returns false and leaves the settings as they were. Data equal to the
// current settings still returns true, though nothing is emitted.
bool CardwiseViewModel::applyData(std::string_view data) {
    auto decoded = decodeRecord<CardwiseSettings>(data);
    if (!decoded) return false;
    setSettings(*decoded);
    upgradeKeysWithoutMode();
    return true;
}

// Fills in the imager mode for rows whose rate key has none. Rows that already name a mode are
// left alone, as are those whose raster matches no format of their camera.
void CardwiseViewModel::upgradeKeysWithoutMode() {
    if (!m_table) return;
    auto entries = m_settings.entries;
    for (auto& entry : entries) {
        if (entry.rate.imagerModeID) continue;
        const auto& formats = m_table->formats(entry.rate.cameraID);
        // When the table itself lists this raster without a mode, the key is already complete and
        // must stay as it is.
        const bool modeless = std::any_of(formats.begin(), formats.end(), [&](const CardwiseRecordingFormat& f) {
            return !f.imagerModeID && f.raster == entry.rate.raster;
        });
        if (modeless) continue;
        // Otherwise the first listed format with the same raster decides. If a camera lists that
        // raster under modes X and then Y, the row gets X.
        const auto found = std::find_if(formats.begin(), formats.end(), [&](const CardwiseRecordingFormat& f) {
            return f.raster == entry.rate.raster;
        });
        if (found != formats.end()) entry.rate.imagerModeID = found->imagerModeID;
    }
    // Checked here to spare the copy of the whole settings when no row needed a mode.
    if (entries == m_settings.entries) return;
    auto settings = m_settings;
    settings.entries = std::move(entries);
    setSettings(settings);
}

// The built-in table: located, read and decoded on the model's own worker,
// handed back by a queued call. Any failure, whatever throws it, ends as the
// load error rather than taking the process down.

void CardwiseViewModel::loadTable() {
    // The asked flag is not cleared on failure, so a second call does not start another load,
    // whether the first is running, done or failed.
    if (m_table || m_tableAsked) return;
    m_tableAsked = true;
    loadBundledTable();
}

void CardwiseViewModel::loadBundledTable() {
    // Copied before the thread starts, so the worker uses its own copy and does not read
    // m_services.
    auto locate = m_services.locateRates;
    if (!locate) locate = [](std::stop_token) { return cardwiseRatesResource(); };
    m_loader = std::jthread([this, locate = std::move(locate)](std::stop_token stop) {
        std::shared_ptr<const CardwiseRateTable> table;
        std::optional<std::string> error;
        try {
            const auto path = locate(stop);
            if (!path) throw CardwiseRateTable::LoadError::missingResource();
            // Stop is checked between locating, reading and decoding, so that closing waits for
            // one step at most.
            if (stop.stop_requested()) return;
            const auto bytes = readWholeFile(*path);
            if (stop.stop_requested()) return;
            table = CardwiseRateTable::read(bytes);
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "unknown error";
        }
        // A stopped load posts nothing, neither a table nor an error.
        if (stop.stop_requested()) return;
        // Posted to the model: Qt drops the call if the model is gone by the
        // time the main thread would run it.
        QMetaObject::invokeMethod(
            this, [this, table = std::move(table), error = std::move(error)]() mutable {
                finishLoad(std::move(table), std::move(error));
            },
            Qt::QueuedConnection);
    });
}

void CardwiseViewModel::finishLoad(std::shared_ptr<const CardwiseRateTable> table, std::optional<std::string> error) {
    // The posted call is the worker's last act, so this join is short.
    if (m_loader.joinable()) m_loader.join();
    if (!table) {
        setLoadError("Couldn't load the Cardwise rate table (" + error.value_or("unknown error") + ").");
        return;
    }
    // The table must be set first: the upgrade looks formats up in m_table and returns at once
    // while that is null.
    setTable(std::move(table));
    upgradeKeysWithoutMode();
}

// Camera rows.

void CardwiseViewModel::update(const Uuid& row, const std::function<void(CardwiseEntry&)>& change) {
    // The change is made to a copy, so the closures passed in may still read m_settings as it was
    // before the edit. An unknown row id changes nothing, and a closure that returns early ends in
    // setSettings finding no difference.
    auto settings = m_settings;
    const auto found = std::find_if(settings.entries.begin(), settings.entries.end(),
                                    [&](const CardwiseEntry& entry) { return entry.id == row; });
    if (found == settings.entries.end()) return;
    change(*found);
    setSettings(settings);
}

// Proposes the table's default card in slot A alone. Without a table or a default card there is no
// plan, and the row is left without cards.
std::optional<CardwiseCardPlan> CardwiseViewModel::defaultPlan(const CardwiseRateKey& key, double fps) const {
    if (!m_table) return std::nullopt;
    const auto* card = m_table->defaultCard(key, fps);
    if (!card) return std::nullopt;
    return CardwiseCardPlan{card->id, std::nullopt, CardwiseSlotMode::single};
}

// Brings a row's existing plan back within what the table allows after its key or frame rate
// changed. It alters only the entry passed in; the caller stores it. A row without a plan is not
// given one.
void CardwiseViewModel::reconcileCards(CardwiseEntry& entry, double projectFPS) const {
    if (!m_table || !entry.cardPlan) return;
    const auto& table = *m_table;
    const auto& key = entry.rate;
    // The row's own frame rate wins: with the project at 24 and an override of 60, the cards are
    // checked at 60.
    const double fps = entry.fpsOverride.value_or(projectFPS);
    const auto* rate = table.rate(key, fps);
    const auto compatible = table.compatibleCards(key.cameraID, key.codec, key.imagerModeID, key.raster, fps,
                                                  rate ? std::optional<double>(rate->mbps) : std::nullopt);
    auto plan = *entry.cardPlan;
    if (!cardFits(table, plan.slotA, compatible)) {
        // Slot A falls back to the default card. If the table has none for this key, the whole
        // plan goes, slot B included.
        const auto* replacement = table.defaultCard(key, fps);
        if (!replacement) {
            entry.cardPlan.reset();
            return;
        }
        plan.slotA = replacement->id;
    }
    // Checked after slot A, since B has to go with the card that A may just have become. B stays
    // only if it fits the set-up, the pair may share the camera and the mode is offered for this
    // key; failing any of these, the plan drops to a single slot.
    if (plan.slotB) {
        const auto* a = table.card(plan.slotA);
        const auto* b = table.card(*plan.slotB);
        // A card the table does not know cannot be judged as part of a pair, so it counts as
        // allowed.
        const bool hold = !a || !b || table.slotsHold(*a, *b, key.cameraID);
        if (!(cardFits(table, *plan.slotB, compatible) && hold && table.offers(plan.mode, key))) {
            plan.slotB.reset();
            plan.mode = CardwiseSlotMode::single;
        }
    }
    entry.cardPlan = std::move(plan);
}

// Counts the labels of all rows as taken, so a new label does not repeat one in use.
std::vector<std::string> CardwiseViewModel::nextLabels(std::int64_t count) const {
    std::set<std::string> inUse;
    for (const auto& entry : m_settings.entries) inUse.insert(entry.labels.begin(), entry.labels.end());
    return CardwiseCameraList::nextLabels(count, inUse);
}

void CardwiseViewModel::setCamera(const Uuid& row, const std::string& camera) {
    if (!m_table) return;
    const auto& formats = m_table->formats(camera);
    if (formats.empty()) return;
    // Starts from the camera's first listed format and leaves codec and quality to the table,
    // because the old row's choices belong to another camera.
    const auto key = m_table->completedKey(camera, formats.front(), std::nullopt, std::nullopt);
    if (!key) return;
    const double projectFPS = m_settings.project.projectFPS;
    update(row, [&](CardwiseEntry& entry) {
        // Choosing the same camera again must not reset the row's format, codec and cards.
        if (entry.rate.cameraID == camera) return;
        entry.rate = *key;
        // The old plan is replaced, not reconciled. The row keeps its frame rate override, and the
        // default card is picked for that rate.
        entry.cardPlan = defaultPlan(*key, entry.fpsOverride.value_or(projectFPS));
    });
}

void CardwiseViewModel::setFormat(const Uuid& row, const CardwiseRecordingFormat& format) {
    if (!m_table) return;
    const double projectFPS = m_settings.project.projectFPS;
    update(row, [&](CardwiseEntry& entry) {
        // The current codec and quality are handed over as the wished-for ones. If no key can be
        // completed, the row stays unchanged.
        auto key = m_table->completedKey(entry.rate.cameraID, format, entry.rate.codec, entry.rate.quality);
        if (!key || *key == entry.rate) return;
        entry.rate = std::move(*key);
        reconcileCards(entry, projectFPS);
    });
}

void CardwiseViewModel::setCodec(const Uuid& row, const std::string& codec) {
    if (!m_table) return;
    const double projectFPS = m_settings.project.projectFPS;
    update(row, [&](CardwiseEntry& entry) {
        // The format is rebuilt from the row's own key, so mode and raster are what the table is
        // asked to keep while the codec changes.
        const CardwiseRecordingFormat format{entry.rate.imagerModeID, entry.rate.raster};
        auto key = m_table->completedKey(entry.rate.cameraID, format, codec, entry.rate.quality);
        if (!key || *key == entry.rate) return;
        entry.rate = std::move(*key);
        reconcileCards(entry, projectFPS);
    });
}

void CardwiseViewModel::setQuality(const Uuid& row, const std::string& quality) {
    const double projectFPS = m_settings.project.projectFPS;
    update(row, [&](CardwiseEntry& entry) {
        // Stored as given, without asking the table to complete the key, so this also works before
        // the table is there; the card check then does nothing.
        entry.rate.quality = quality;
        reconcileCards(entry, projectFPS);
    });
}

void CardwiseViewModel::setFPSOverride(const Uuid& row, std::optional<double> fps) {
    const double projectFPS = m_settings.project.projectFPS;
    update(row, [&](CardwiseEntry& entry) {
        // A null value returns the row to the project's frame rate, and the cards are checked
        // against that.
        entry.fpsOverride = fps;
        reconcileCards(entry, projectFPS);
    });
}

void CardwiseViewModel::setLabel(const Uuid& row, std::string_view label) {
    // Replaces the row's whole list of labels with at most one: " b2 " is stored as "B2", and
    // blanks alone leave the row unlabelled.
    update(row, [&](CardwiseEntry& entry) { entry.labels = withoutEmpty(asciiUpper(trimmedCopy(label))); });
}

void CardwiseViewModel::setName(const Uuid& row, std::string_view name) {
    update(row, [&](CardwiseEntry& entry) { entry.names = withoutEmpty(trimmedCopy(name)); });
}

void CardwiseViewModel::setQuantity(const Uuid& row, std::int64_t quantity) {
    // The stepper adds up to 99 cameras; a group made larger by grouping
    // per-camera rows keeps its count and can still be stepped down.
    update(row, [&](CardwiseEntry& entry) {
        // The ceiling is the larger of 99 and the present count. A row of 4 asked for 500 gets 99;
        // a row of 150 may go to 149, after which 149 is its ceiling.
        entry.quantity = std::clamp<std::int64_t>(quantity, 1, std::max<std::int64_t>(99, entry.quantity));
    });
}

void CardwiseViewModel::setSpares(const Uuid& row, std::int64_t spares) {
    update(row, [&](CardwiseEntry& entry) { entry.sparesPerCamera = std::clamp<std::int64_t>(spares, 0, 99); });
}

void CardwiseViewModel::setRollPercent(const Uuid& row, double percent) {
    // NaN would slip through both comparisons below and be stored, so it is refused here, and
    // infinity with it.
    if (!std::isfinite(percent)) return;
    // Percent in, fraction stored: 45 becomes 0.45, 250 becomes 1 and -5 becomes 0.
    update(row, [&](CardwiseEntry& entry) { entry.rollFraction = percent <= 0 ? 0 : std::min(percent, 100.0) / 100; });
}

void CardwiseViewModel::setCardA(const Uuid& row, const std::optional<std::string>& card) {
    // Clearing slot A removes the whole plan, slot B with it, since a plan always has a card in A.
    // Changing A keeps slot B and the mode.
    update(row, [&](CardwiseEntry& entry) {
        if (!card)
            entry.cardPlan.reset();
        else if (entry.cardPlan)
            entry.cardPlan->slotA = *card;
        else
            entry.cardPlan = CardwiseCardPlan{*card, std::nullopt, CardwiseSlotMode::single};
    });
}

void CardwiseViewModel::setCardB(const Uuid& row, const std::optional<std::string>& card) {
    update(row, [&](CardwiseEntry& entry) {
        // Slot B cannot be filled before slot A; without a plan the call is ignored.
        if (!entry.cardPlan) return;
        auto& plan = *entry.cardPlan;
        // Card and mode move together: no second card means single, and adding one to a
        // single-slot plan switches it to relay. A mode already chosen for two cards survives a
        // change of card B.
        plan.slotB = card;
        if (!card)
            plan.mode = CardwiseSlotMode::single;
        else if (plan.mode == CardwiseSlotMode::single)
            plan.mode = CardwiseSlotMode::relay;
    });
}

void CardwiseViewModel::setSlotMode(const Uuid& row, CardwiseSlotMode mode) {
    update(row, [&](CardwiseEntry& entry) {
        if (entry.cardPlan) entry.cardPlan->mode = mode;
    });
}

void CardwiseViewModel::duplicate(const Uuid& row) {
    auto settings = m_settings;
    auto& entries = settings.entries;
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const CardwiseEntry& entry) { return entry.id == row; });
    if (found == entries.end()) return;
    auto copy = *found;
    // Rows are found by id, so the copy needs its own.
    copy.id = Uuid::random();
    const bool perCamera = settings.viewMode == CardwiseViewMode::perCamera;
    // A per-camera row takes the next free label, as two cameras must not share one. A grouped
    // copy starts unlabelled with a quantity of 1, whatever the original's count.
    copy.labels = perCamera ? nextLabels(1) : std::vector<std::string>{};
    copy.names.clear();
    if (!perCamera) copy.quantity = 1;
    entries.insert(found + 1, std::move(copy));
    setSettings(settings);
}

void CardwiseViewModel::remove(const Uuid& row) {
    auto settings = m_settings;
    std::erase_if(settings.entries, [&](const CardwiseEntry& entry) { return entry.id == row; });
    setSettings(settings);
}

void CardwiseViewModel::setViewMode(CardwiseViewMode mode) {
    if (mode == m_settings.viewMode) return;
    auto settings = m_settings;
    // Rows and mode change in one step, so listeners do not see grouped rows under the per-camera
    // mode or the reverse.
    settings.entries = mode == CardwiseViewMode::perCamera ? CardwiseCameraList::expanded(settings.entries)
                                                           : CardwiseCameraList::grouped(settings.entries);
    settings.viewMode = mode;
    setSettings(settings);
}

void CardwiseViewModel::setCameraNaming(CardwiseCameraNaming naming) {
    auto settings = m_settings;
    settings.cameraNaming = naming;
    setSettings(settings);
}

std::string CardwiseViewModel::cardModel(std::string_view id) const {
    const auto* card = m_table ? m_table->card(id) : nullptr;
    if (!card) return std::string(id);
    // Cuts a bracketed suffix for display: "Alpha 512 (v2)" becomes "Alpha 512". An id the table
    // does not know is shown as it is.
    const auto cut = card->model.find(" (");
    return cut == std::string::npos ? card->model : card->model.substr(0, cut);
}

// Builds the row's title from its listed cameras. Labels A and B plus an unlettered "Crane" give
// "Cam A, B, Crane" before the camera name; three cameras with neither label nor name give "3×"
// and the camera name.
std::string CardwiseViewModel::displayName(const CardwiseEntry& entry) const {
    std::vector<std::string> labels;
    // Cameras named but left without a letter are told by their names,
    // after the lettered ones.
    std::vector<std::string> unlettered;
    for (const auto& camera : entry.listedCameras())
        (camera.label.empty() ? unlettered : labels).push_back(camera.label.empty() ? camera.name : camera.label);
    const auto camera = m_table ? m_table->cameraName(entry.rate.cameraID) : entry.rate.cameraID;
    // A single lettered camera with a name under the current naming puts the name first, as in
    // "Crane (Cam A)". Without a name it falls through to the joined form, "Cam A".
    if (labels.size() == 1 && unlettered.empty()) {
        const auto cameras = entry.cameras(m_settings.cameraNaming);
        if (!cameras.empty() && !cameras.front().name.empty())
            return cameras.front().name + " (Cam " + labels.front() + ") \u00B7 " + camera;
    }
    if (labels.empty() && unlettered.empty()) {
        if (entry.quantity < 2) return camera;
        return std::to_string(entry.quantity) + "\u00D7 " + camera;
    }
    std::string joined = labels.empty() ? std::string() : "Cam ";
    for (std::size_t i = 0; i < labels.size(); ++i) joined += (i > 0 ? ", " : "") + labels[i];
    for (const auto& name : unlettered) joined += (joined.empty() ? "" : ", ") + name;
    return joined + " \u00B7 " + camera;
}

// Project parameters and shows.

void CardwiseViewModel::setProjectFPS(double fps) {
    auto settings = m_settings;
    settings.project.projectFPS = fps;
    // Rows with their own frame rate are not affected. The new rate is passed in because
    // m_settings still holds the old one here.
    for (auto& entry : settings.entries)
        if (!entry.fpsOverride) reconcileCards(entry, fps);
    setSettings(settings);
}

void CardwiseViewModel::setHeadroomPercent(double percent) {
    if (!std::isfinite(percent)) return;
    auto settings = m_settings;
    // Kept as a fraction between 0 and 1, so 10 is stored as 0.1.
    settings.project.headroom = percent <= 0 ? 0 : std::min(percent, 100.0) / 100;
    setSettings(settings);
}

void CardwiseViewModel::setOffloadMBPerSecond(double mbps) {
    if (!std::isfinite(mbps)) return;
    auto settings = m_settings;
    // Held to at least 1, so zero or a negative speed cannot reach a calculation that divides by
    // it.
    settings.project.offloadMBPerSecond = std::max(mbps, 1.0);
    setSettings(settings);
}

void CardwiseViewModel::setVerifyPass(bool on) {
    auto settings = m_settings;
    settings.project.verifyPass = on;
    setSettings(settings);
}

void CardwiseViewModel::renameShow(std::int64_t index, const std::string& name) {
    auto settings = m_settings;
    auto& shows = settings.project.shows;
    if (index < 0 || index >= static_cast<std::int64_t>(shows.size())) return;
    shows[static_cast<std::size_t>(index)].name = name;
    setSettings(settings);
}

void CardwiseViewModel::setShowTRT(std::int64_t index, double minutes) {
    if (!std::isfinite(minutes)) return;
    auto settings = m_settings;
    auto& shows = settings.project.shows;
    if (index < 0 || index >= static_cast<std::int64_t>(shows.size())) return;
    // A negative length becomes 0, and the longest run the format helper allows is the upper
    // limit.
    shows[static_cast<std::size_t>(index)].trtMinutes = minutes <= 0 ? 0 : std::min(minutes, CardwiseFormat::maxRunMinutes);
    setSettings(settings);
}

void CardwiseViewModel::removeShow(std::int64_t index) {
    auto settings = m_settings;
    auto& shows = settings.project.shows;
    // The last remaining show cannot be removed.
    if (index < 0 || index >= static_cast<std::int64_t>(shows.size()) || shows.size() < 2) return;
    shows.erase(shows.begin() + index);
    setSettings(settings);
}

void CardwiseViewModel::addShow() {
    auto settings = m_settings;
    auto& shows = settings.project.shows;
    // A new show takes the length of the last one, or 160 minutes when the list is empty. Its
    // number comes from the count, so after two shows it is "Show 3".
    const double minutes = shows.empty() ? 160 : shows.back().trtMinutes;
    shows.push_back(CardwiseShow{"Show " + std::to_string(shows.size() + 1), minutes});
    setSettings(settings);
}

std::int64_t CardwiseViewModel::cameraCount() const {
    std::int64_t count = 0;
    // Each row is held to what it can count as, so the sum cannot overflow.
    for (const auto& entry : m_settings.entries) count += cardwiseCameraCount(entry.quantity);
    return count;
}

} // namespace reelkit
