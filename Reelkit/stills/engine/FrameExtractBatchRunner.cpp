#include "stills/engine/FrameExtractBatchRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/StillImageFile.h"
#include "platform/UTF8Text.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/engine/FrameExtractPlanner.h"
#include "stills/engine/FrameExtractRangeMapper.h"
#include "stills/engine/FrameExtractSettings.h"

namespace reelkit {

std::string_view toString(FrameExtractResult::Status status) noexcept {
    switch (status) {
    case FrameExtractResult::Status::ok: return "ok";
    case FrameExtractResult::Status::skipped: return "skipped";
    case FrameExtractResult::Status::failed: return "failed";
    }
    return "failed";
}

namespace {

/// Removes, the first time this run writes into `folder`, the temporaries
/// that stills cut short there (a batch killed mid-write) left behind: no
/// later write of theirs may come under the same name, and a hidden file
/// must not stay in the user's folder for good. Only files marked as ours
/// go.
void clearLeftTemporariesOnce(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> cleared;
    {
        std::lock_guard lock(mutex);
        if (!cleared.insert(folder).second) return;
    }
    removeOwnInterruptedWrites(folder);
}


std::string_view trimmedBlank(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string sizeText(PixelSize size) { return fmt::format("{}\u00d7{}", size.width, size.height); }

std::string rangeLabel(RangeMapMode mode) {
    return mode == RangeMapMode::fullToLimited ? "Range: Full \u2192 Limited (16\u2013235)"
                                               : "Range: Limited \u2192 Full (0\u2013255)";
}

std::string joined(const std::vector<std::string>& notes) {
    std::string text;
    for (const auto& note : notes) {
        if (!text.empty()) text += "; ";
        text += note;
    }
    return text;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool isSource(const std::filesystem::path& candidate, const std::filesystem::path& source,
              const std::optional<FileIdentity>& sourceIdentity) {
    if (candidate.lexically_normal() == source.lexically_normal()) return true;
    // On a file system that ignores case, A001.TIF and a001.tif name one file.
    const auto other = identity(candidate);
    return sourceIdentity && other && other->device == sourceIdentity->device && other->inode == sourceIdentity->inode;
}

/// The longest name `folder` takes, in bytes; never more than 255, the
/// most any file system here takes.
std::size_t longestName(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < 255 ? static_cast<std::size_t>(limit) : 255;
}

/// The longest start of `text` of at most `bytes` bytes that does not end
/// inside a UTF-8 character.
std::string cutBetweenCharacters(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return std::string(text.substr(0, bytes));
}

} // namespace

std::filesystem::path FrameExtractBatchRunner::outputFolder(const std::filesystem::path& source,
                                                            const FrameExtractSettings& settings) {
    const std::string_view chosen = trimmedBlank(settings.outputFolder);
    std::filesystem::path folder;
    if (!chosen.empty()) {
        folder = std::filesystem::path(std::string(chosen));
        // A relative folder would land wherever the process happens to run.
        if (!folder.is_absolute())
            throw FrameExtractProcessingError(FrameExtractProcessingError::Kind::writeFailed,
                                              "Output folder is not a full path: " + std::string(chosen));
    } else {
        folder = source.parent_path() / "FrameExtract_Output";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error && !std::filesystem::is_directory(folder))
        throw FrameExtractProcessingError(FrameExtractProcessingError::Kind::writeFailed,
                                          fmt::format("Could not create output folder: {} ({})", folder.string(),
                                                      error.message()));
    return folder;
}

FrameExtractBatchRunner::OutputName FrameExtractBatchRunner::outputName(const std::filesystem::path& source,
                                                                        PixelSize finalSize,
                                                                        const FrameExtractSettings& settings) {
    const std::string sourceExtension = source.has_extension() ? source.extension().string().substr(1) : std::string();
    OutputName name{source.stem().string(), fileExtension(settings.outputFormat, sourceExtension)};
    name.sourceBytes = name.base.size();
    const std::string_view suffix = trimSpacesAndTabs(settings.suffix);
    if (!suffix.empty()) {
        name.base += '_';
        name.base += suffix;
    }
    if (settings.includeDimensionsInName) name.base += fmt::format("_{}x{}", finalSize.width, finalSize.height);
    if (settings.rangeMapMarkerEnabled && settings.rangeMapMode != RangeMapMode::off)
        name.base += settings.rangeMapMode == RangeMapMode::fullToLimited ? "_limited" : "_full";
    return name;
}

std::filesystem::path FrameExtractBatchRunner::writeOutput(std::string_view bytes, const std::filesystem::path& folder,
                                                           OutputName name, const std::filesystem::path& source,
                                                           OverwritePolicy policy, std::string_view sourceMarker) {
    const auto whole = [bytes](const StillByteSink& sink) {
        if (!sink(bytes)) throw StillImageError(StillImageError::Kind::cannotWrite, "the file cannot be written");
    };
    return writeOutput(whole, folder, std::move(name), source, policy, sourceMarker);
}

std::filesystem::path FrameExtractBatchRunner::writeOutput(const OutputProducer& produce,
                                                           const std::filesystem::path& folder, OutputName name,
                                                           const std::filesystem::path& source, OverwritePolicy policy,
                                                           std::string_view sourceMarker) {
    const auto sourceIdentity = identity(source);
    const std::size_t longest = longestName(folder);
    // The source's name gives way, cut between characters, to whatever
    // follows it (the suffixes, a marker, a number and the extension).
    const std::size_t sourceBytes = std::min(name.sourceBytes, name.base.size());
    const auto pathFor = [&](const std::string& tail) {
        const std::string after = name.base.substr(sourceBytes) + tail + "." + name.extension;
        const std::size_t room = after.size() < longest ? longest - after.size() : 0;
        return folder / (cutBetweenCharacters(std::string_view(name.base).substr(0, sourceBytes), room) + after);
    };
    std::string marker;
    std::filesystem::path candidate = pathFor(marker);
    if (isSource(candidate, source, sourceIdentity)) {
        marker = sourceMarker;
        candidate = pathFor(marker);
    }
    // A fresh file that no one else can have made or linked, on the disk
    // before a rename makes it the output: a crash or a power cut must not
    // leave an empty or partial still under its name. Anything `produce`
    // throws removes it again.
    clearLeftTemporariesOnce(folder);
    std::optional<AtomicTemporaryFile> temp;
    try {
        temp.emplace(candidate, 0644);
        produce([&temp](std::string_view bytes) { return temp->tryWrite(bytes); });
        temp->sync();
    } catch (const FileError& error) {
        throw FrameExtractProcessingError::writeFailed(candidate, error.reason());
    } catch (const std::exception&) {
        throw FrameExtractProcessingError::writeFailed(candidate);
    }

    if (policy == OverwritePolicy::overwrite) {
        // Checked again at the last moment: the source is never the target.
        if (isSource(candidate, source, sourceIdentity)) throw FrameExtractProcessingError::writeFailed(candidate);
        try {
            temp->replace(candidate);
        } catch (const FileError& error) {
            throw FrameExtractProcessingError::writeFailed(candidate, error.reason());
        }
        return candidate;
    }
    // `ask` behaves as appendSuffix: no question is put to the user.
    for (std::int64_t n = 0; n < 100'000; ++n) {
        const auto target = n == 0 ? candidate : pathFor(fmt::format("{}_{}", marker, n));
        const std::error_code error = temp->placeNew(target);
        if (!error) return target;
        if (error != std::errc::file_exists) throw FrameExtractProcessingError::writeFailed(target, error.message());
    }
    throw FrameExtractProcessingError::writeFailed(candidate);
}

std::string FrameExtractBatchRunner::cropDescription(const std::optional<CropRectResult>& crop) {
    if (!crop || crop->crop.width < 1) return "\u2014";
    return fmt::format("{},{} {}x{}", crop->originX, crop->originY, crop->crop.width, crop->crop.height);
}

FrameExtractResult FrameExtractBatchRunner::unreadable(const std::filesystem::path& source,
                                                       const std::string& message) {
    FrameExtractResult result;
    result.id = Uuid::random();
    result.sourceURL = source;
    result.status = FrameExtractResult::Status::failed;
    result.cropDescription = cropDescription(std::nullopt);
    result.message = message;
    FrameExtractLogEntry& log = result.logEntry;
    log.timestamp = std::chrono::system_clock::now();
    log.sourcePath = source.string();
    log.cropRect = result.cropDescription;
    log.status = "failed";
    log.note = message;
    return result;
}

FrameExtractResult FrameExtractBatchRunner::process(const FrameExtractBatchItem& item,
                                                    const FrameExtractSettings& settings) {
    const FrameExtractPlan plan = FrameExtractPlanner::plan(item.size, settings);
    FrameExtractResult result;
    result.id = Uuid::random();
    result.sourceURL = item.url;
    result.sourceSize = item.size;
    result.cropDescription = cropDescription(plan.primaryCrop);
    result.cropModeLabel = plan.cropModeLabel;
    result.resizeModeLabel = plan.resizeModeLabel;

    FrameExtractLogEntry& log = result.logEntry;
    log.sourcePath = item.url.string();
    log.sourceSize = item.size;
    log.cropMode = plan.cropModeLabel;
    log.resizeMode = plan.resizeModeLabel;

    try {
        const auto folder = outputFolder(item.url, settings);
        const auto rendered = FrameExtractImageProcessor::render(item.url, plan.ops);
        const PixelSize finalSize{rendered.image.width(), rendered.image.height()};

        const StillImageType type = FrameExtractImageProcessor::outputType(settings.outputFormat, item.url);
        StillWriteOptions options;
        options.metadata = FrameExtractImageProcessor::sourceProperties(item.url);
        if (type == StillImageType::jpeg) options.quality = std::clamp(settings.jpegQuality, 0.0, 1.0);
        const OutputName name = outputName(item.url, finalSize, settings);
        const auto output = writeOutput(
            [&](const StillByteSink& sink) { StillImageFile::write(rendered.image, type, options, sink); }, folder,
            name, item.url, settings.overwritePolicy);

        std::vector<std::string> notes = plan.warnings;
        notes.insert(notes.end(), rendered.warnings.begin(), rendered.warnings.end());
        std::string message = joined(notes);
        if (settings.rangeMapMode != RangeMapMode::off) {
            const std::string label = rangeLabel(settings.rangeMapMode);
            message = message.empty() ? label : message + "; " + label;
        }
        if (plan.ops.empty() && message.empty()) message = "No crop/resize \u2014 re-encoded";
        if (plan.barMode != BarRemovalMode::none && !settings.barLockEnabled && finalSize == item.size &&
            message.empty())
            message = "No black bars detected";
        if (plan.barMode != BarRemovalMode::none && !plan.finalSizeKnown)
            result.cropDescription = sizeText(item.size) + " \u2192 " + sizeText(finalSize);

        result.status = FrameExtractResult::Status::ok;
        result.outputURL = output;
        result.finalSize = finalSize;
        result.message = message;
        log.outputSize = finalSize;
        log.outputPath = output.string();
        log.status = "ok";
    } catch (const std::exception& error) {
        result.status = FrameExtractResult::Status::failed;
        result.message = error.what();
        log.outputPath.clear();
        log.status = "failed";
    }
    log.timestamp = std::chrono::system_clock::now();
    log.cropRect = result.cropDescription;
    log.note = result.message;
    return result;
}

} // namespace reelkit
