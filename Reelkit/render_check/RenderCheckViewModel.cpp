#include "render_check/RenderCheckViewModel.h"

#include <ctime>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include <QMetaObject>

#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

/// A file name may hold any byte but "/" and NUL: a line feed in one would
/// start a line of its own in the log and the log file. Control characters
/// (C0, DEL, C1) and the Unicode line and paragraph separators are written
/// as escapes instead.
std::string withEscapedControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02X}", byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += fmt::format("\\u{{{:04X}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else if (byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u{2028}" : "\\u{2029}";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string localStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
    return buffer;
}

// Two slots finishing in the same second compute the same name: choosing a
// free one and writing it happen under one lock.
std::mutex& logFileMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

RenderCheckViewModel::RenderCheckViewModel(SettingsStore& store, DialogService& dialogs,
                                           std::shared_ptr<LogScheduler> logScheduler, Clock clock,
                                           QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_dialogs(dialogs)
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
    , m_settings(store.load<RenderCheckSettings>(ModuleID::renderCheck)
                     .value_or(RenderCheckSettings::defaults()))
    , m_log(std::move(logScheduler)) {
    QPointer<RenderCheckViewModel> self(this);
    store.registerModule(
        ModuleID::renderCheck,
        [self]() -> std::optional<std::string> {
            return self ? self->snapshotData() : std::nullopt;
        },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<RenderCheckSettings>());
    ensureCacheDirectories();
    m_log.append(LogSeverity::info, QStringLiteral("Render Check Tool Started."));
    m_log.append(
        LogSeverity::info,
        QStringLiteral("Select your Camera Originals folder, then your Transcodes folder, "
                       "and click 'Check Renders' to verify all dailies have been generated."));
    m_log.append(LogSeverity::info, qText("Logs will be saved to: " + m_settings.logPath));
}

RenderCheckViewModel::~RenderCheckViewModel() = default;

void RenderCheckViewModel::setSettings(const RenderCheckSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (m_store) m_store->persist(m_settings, ModuleID::renderCheck);
    ensureCacheDirectories();
}

const RenderCheckSettings::Slot& RenderCheckViewModel::slot(int number) const noexcept {
    return number == 1 ? m_settings.slot1 : m_settings.slot2;
}

void RenderCheckViewModel::setSlot(int number, const RenderCheckSettings::Slot& slot) {
    auto settings = m_settings;
    (number == 1 ? settings.slot1 : settings.slot2) = slot;
    setSettings(settings);
}

void RenderCheckViewModel::ensureCacheDirectories() const {
    // The log folder, on the Desktop by default, is made by the first log
    // written to it: a launch with logging off leaves the Desktop alone.
    std::error_code ignored;
    std::filesystem::create_directories(m_settings.renderCheckPath, ignored);
}

std::optional<std::filesystem::path> RenderCheckViewModel::chooseFolder(const std::string& title) {
    FilePanelRequest request;
    request.title = title;
    return m_dialogs.chooseFolder(request);
}

void RenderCheckViewModel::browseOriginals(int number) {
    const auto folder = chooseFolder("Select Camera Originals Directory");
    if (!folder) return;
    auto changed = slot(number);
    changed.originalsPath = folder->string();
    setSlot(number, changed);
    m_log.append(LogSeverity::info,
                 qText(fmt::format("Render Check {} Camera Originals: {}", number,
                                   withEscapedControls(folder->string()))));
}

void RenderCheckViewModel::browseTranscodes(int number) {
    const auto folder = chooseFolder("Select Transcodes Directory");
    if (!folder) return;
    auto changed = slot(number);
    changed.transcodePath = folder->string();
    setSlot(number, changed);
    m_log.append(LogSeverity::info, qText(fmt::format("Render Check {} Transcodes: {}", number,
                                                      withEscapedControls(folder->string()))));
}

void RenderCheckViewModel::chooseLogDirectory() {
    const auto folder = chooseFolder("Select Log Directory");
    if (!folder) return;
    auto settings = m_settings;
    settings.logPath = folder->string();
    setSettings(settings);
    m_log.append(LogSeverity::info,
                 qText("Logs will be saved to: " + withEscapedControls(folder->string())));
}

void RenderCheckViewModel::clearDirectories(int number) {
    auto changed = slot(number);
    changed.originalsPath.clear();
    changed.transcodePath.clear();
    changed.transcodeSuffix.clear();
    setSlot(number, changed);
    m_log.append(LogSeverity::info,
                 qText(fmt::format("Render Check {} directories cleared.", number)));
}

void RenderCheckViewModel::setChecking(int number, bool checking) {
    if (m_checking[index(number)] == checking) return;
    m_checking[index(number)] = checking;
    Q_EMIT checkingChanged(number);
}

void RenderCheckViewModel::runCheck(int number) {
    if (isChecking(number)) return;
    const auto setup = slot(number);
    if (setup.originalsPath.empty()) {
        m_log.append(LogSeverity::warning,
                     qText(fmt::format("Render Check {}: Please select Camera Originals directory.",
                                       number)));
        return;
    }
    if (setup.transcodePath.empty()) {
        m_log.append(
            LogSeverity::warning,
            qText(fmt::format("Render Check {}: Please select Transcodes directory.", number)));
        return;
    }
    const std::filesystem::path logFolder = m_settings.logPath;
    m_log.append(LogSeverity::info, QString());
    m_log.append(LogSeverity::info, qText(fmt::format("===== Render Check {} =====", number)));
    setChecking(number, true);

    LogBuffer* log = &m_log;
    const Clock clock = m_clock;
    // The model asks the check to stop when it goes (the application quits):
    // the walk ends at its next entry instead of going through the tree.
    m_workers[index(number)] = std::jthread([this, log, clock, setup, logFolder, number](std::stop_token stop) {
        const auto comparison = RenderCheckEngine::compare(setup.originalsPath, setup.transcodePath,
                                                           setup.transcodeSuffix, systemFileSystem(), stop);
        if (comparison.stopped) return;
        std::optional<GapReport> gaps;
        if (setup.gapDetection) {
            gaps = RenderCheckEngine::detectGaps(setup.originalsPath, systemFileSystem(), stop);
            if (gaps->stopped) return;
        }
        const auto lines = formatReport(comparison, setup.originalsPath, setup.transcodePath,
                                        setup.transcodeSuffix, gaps);
        for (const auto& line : lines)
            log->enqueue(qText(line.message), line.severity);
        if (setup.enableLogging) {
            const auto outcome = writeLogFile(lines, logFolder, clock());
            log->enqueue(qText(outcome.message), outcome.severity);
        }
        QMetaObject::invokeMethod(
            this, [this, number] { setChecking(number, false); }, Qt::QueuedConnection);
    });
}

std::vector<RenderCheckViewModel::ReportLine>
RenderCheckViewModel::formatReport(const ComparisonReport& report, std::string_view originalsPath,
                                   std::string_view transcodesPath, std::string_view suffix,
                                   const std::optional<GapReport>& gapReport) {
    std::vector<ReportLine> lines;
    auto add = [&](std::string message, LogSeverity severity) {
        lines.push_back({std::move(message), severity});
    };

    std::vector<std::filesystem::path> unreadable = report.unreadableOriginals;
    if (gapReport) {
        for (const auto& path : gapReport->unreadable) {
            if (std::find(unreadable.begin(), unreadable.end(), path) == unreadable.end()) {
                unreadable.push_back(path);
            }
        }
    }
    unreadable.insert(unreadable.end(), report.unreadableTranscodes.begin(),
                      report.unreadableTranscodes.end());
    auto addUnreadable = [&] {
        if (unreadable.empty()) return;
        add(fmt::format("Warning: {} folder(s) or file(s) could not be read; their clips are not "
                        "in this report:",
                        unreadable.size()),
            LogSeverity::warning);
        for (const auto& path : unreadable)
            add("  " + path.string(), LogSeverity::warning);
    };

    if (report.originalFileCount == 0) {
        add("Warning: No supported source files found in:", LogSeverity::warning);
        add("  " + std::string(originalsPath), LogSeverity::warning);
        add("Check the folder path and that the camera format is supported.", LogSeverity::warning);
        add("Supported extensions: .ari, .arx, .braw, .cine, .crm, .dng, .krw, .mov, .mp4, .mxf, "
            ".r3d",
            LogSeverity::warning);
        addUnreadable();
    } else {
        if (!report.duplicates.empty()) {
            add("Warning: Multiple source files share the same clip key.", LogSeverity::warning);
            add("Only one entry per key is compared \u2014 results may be incomplete:",
                LogSeverity::warning);
            for (const auto& [key, files] : report.duplicates) {
                add("  Key '" + key + "':", LogSeverity::warning);
                for (const auto& file : files)
                    add("    " + file.string(), LogSeverity::warning);
            }
        }
        add("Camera Originals Directory: " + std::string(originalsPath), LogSeverity::info);
        add("Transcodes Directory: " + std::string(transcodesPath), LogSeverity::info);
        add(fmt::format("Found {} original clip file(s), {} unique key(s)",
                        report.originalFileCount, report.originalKeys.size()),
            LogSeverity::info);
        if (!suffix.empty()) {
            add("Stripping suffix '" + std::string(suffix) + "' from transcode filenames",
                LogSeverity::info);
        }
        switch (report.overlap) {
        case FolderOverlap::none:
            break;
        case FolderOverlap::same:
            add("Warning: Camera Originals and Transcodes are the same folder: every original is "
                "compared with itself.",
                LogSeverity::warning);
            break;
        case FolderOverlap::transcodesInsideOriginals:
            add("Warning: The Transcodes folder is inside the Camera Originals folder: its files are "
                "also counted as originals.",
                LogSeverity::warning);
            break;
        case FolderOverlap::originalsInsideTranscodes:
            add("Warning: The Camera Originals folder is inside the Transcodes folder: originals in "
                ".mov or .mxf are also counted as transcodes.",
                LogSeverity::warning);
            break;
        }
        addUnreadable();
        if (!report.faultyTranscodes.empty()) {
            add("", LogSeverity::info);
            add(fmt::format("Transcodes that are empty or cannot be read ({}):",
                            report.faultyTranscodes.size()),
                LogSeverity::error);
            for (const auto& faulty : report.faultyTranscodes) {
                add("  " + faulty.path.string() +
                        (faulty.readError ? " (" + faulty.readError.message() + ")" : " (empty, 0 bytes)"),
                    LogSeverity::error);
            }
        }
        if (!report.missing.empty()) {
            add("", LogSeverity::info);
            add(fmt::format("Missing in transcodes ({}):", report.missing.size()),
                LogSeverity::error);
            for (const auto& key : report.missing)
                add("  " + key, LogSeverity::error);
        }
        if (!report.extra.empty()) {
            add("", LogSeverity::info);
            add(fmt::format("Extra files in transcodes ({}):", report.extra.size()),
                LogSeverity::warning);
            for (const auto& key : report.extra)
                add("  " + key, LogSeverity::warning);
        }
        if (report.missing.empty() && report.extra.empty()) {
            // A skipped folder may hold clips that were never rendered.
            // Only names were compared: the line says so, and gives way to
            // anything above that makes even the names unreliable.
            if (!unreadable.empty()) {
                add("No missing or extra files among the folders that could be read.",
                    LogSeverity::warning);
            } else if (report.overlap != FolderOverlap::none) {
                add("Names match only because the two folders overlap (see above); nothing was "
                    "checked.",
                    LogSeverity::warning);
            } else if (!report.faultyTranscodes.empty()) {
                add("Every original has a transcode with a matching name, but not every transcode "
                    "can be used (see above); contents not checked.",
                    LogSeverity::warning);
            } else {
                add("Every original has a transcode with a matching name; contents not checked.",
                    LogSeverity::success);
            }
        }
        if (gapReport) {
            add("", LogSeverity::info);
            add("===== Numbering Gap Detection (Camera Originals) =====", LogSeverity::info);
            for (const auto& gap : gapReport->gaps) {
                add("", LogSeverity::info);
                add(fmt::format("Prefix: {} (found {} clips, range {}-{}{})", gap.prefix,
                                gap.totalFound, gap.rangeMin, gap.rangeMax,
                                gap.collapsed ? ", timestamped" : ""),
                    LogSeverity::warning);
                add("Missing clip numbers:", LogSeverity::warning);
                for (const auto& name : gap.missing)
                    add("  ! " + name, LogSeverity::error);
                if (gap.missingCount > gap.missing.size()) {
                    add(fmt::format("  ! \u2026 and {} more",
                                    gap.missingCount - gap.missing.size()),
                        LogSeverity::error);
                }
            }
            if (gapReport->gaps.empty())
                add("No gaps detected in clip numbering.", LogSeverity::success);
            const auto& unparsed = gapReport->unparsed;
            if (!unparsed.empty()) {
                add("", LogSeverity::info);
                add(fmt::format("{} clip(s) skipped by gap detection (unrecognized naming):",
                                unparsed.size()),
                    LogSeverity::debug);
                std::string names = "  ";
                for (std::size_t i = 0; i < unparsed.size() && i < 5; ++i) {
                    if (i > 0) names += ", ";
                    names += unparsed[i];
                }
                if (unparsed.size() > 5) names += fmt::format(" (+{} more)", unparsed.size() - 5);
                add(std::move(names), LogSeverity::debug);
            }
            add("", LogSeverity::info);
            add(fmt::format("Numbering gaps in Camera Originals: {}",
                            gapReport->totalMissingClips()),
                LogSeverity::info);
        }
    }
    for (auto& line : lines)
        line.message = withEscapedControls(line.message);
    return lines;
}

RenderCheckViewModel::ReportLine
RenderCheckViewModel::writeLogFile(const std::vector<ReportLine>& lines,
                                   const std::filesystem::path& folder,
                                   std::chrono::system_clock::time_point now) {
    std::string content;
    for (const auto& line : lines) {
        content += line.message;
        content += '\n';
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string base = "ZoruzoRuriv_Log_" + localStamp(now);
    std::lock_guard lock(logFileMutex());
    std::filesystem::path path = folder / (base + ".txt");
    for (int n = 2; std::filesystem::exists(path, ignored); ++n) {
        path = folder / fmt::format("{} ({}).txt", base, n);
    }
    try {
        writeFileAtomically(path, content);
        return {"Log written: " + withEscapedControls(path.string()), LogSeverity::success};
    } catch (const std::exception& error) {
        return {withEscapedControls(std::string("Failed to write log: ") + error.what()),
                LogSeverity::error};
    }
}

std::optional<std::string> RenderCheckViewModel::snapshotData() const {
    return dumpSorted(m_settings.toJson());
}

bool RenderCheckViewModel::applyData(std::string_view data) {
    const auto settings = decodeRecord<RenderCheckSettings>(data);
    if (!settings) return false;
    setSettings(*settings);
    m_log.append(LogSeverity::success, QStringLiteral("Settings applied successfully."));
    return true;
}

} // namespace reelkit
