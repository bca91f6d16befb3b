#include <limits>

#include "file_tools/file_comparator/FileComparatorEngine.h"
#include "platform/ChildProcess.h"
#include "platform/UTF8Text.h"

namespace reelkit {

namespace {

// The argument rsync gets for a drive: its contents ("DIR/"), from an
// absolute path only, so that neither "host:dir" nor "-e..." can reach it.
std::string dryRunArgument(const std::string& drivePath) {
    if (drivePath.empty() || drivePath[0] != '/')
        throw RsyncPathError("not an absolute folder path: \"" + drivePath + "\"");
    std::string path = std::filesystem::path(drivePath).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path == "/" ? path : path + "/";
}

} // namespace

FileComparatorEngine::AutoReferenceResult FileComparatorEngine::autoReference(
    const std::vector<std::string>& existingDrivePaths, const AutoReferenceScanner::Filters& filters) {
    return autoReference(existingDrivePaths, filters, AutoReferenceScanner::mountedVolumes());
}

FileComparatorEngine::AutoReferenceResult FileComparatorEngine::autoReference(
    const std::vector<std::string>& existingDrivePaths, const AutoReferenceScanner::Filters& filters,
    const std::vector<std::filesystem::path>& mountedVolumes) {
    std::optional<std::filesystem::path> startup;
    if (filters.skipStartupVolume) startup = AutoReferenceScanner::resolveLinks("/");
    auto kept = AutoReferenceScanner::filterExternalVolumes(mountedVolumes, existingDrivePaths, filters, startup);
    AutoReferenceResult result;
    result.addedVolumes = std::move(kept.volumes);
    result.skippedNotes = std::move(kept.skipNotes);
    // A drive already listed wins over a newly found volume of a qualifying name.
    std::vector<std::string> candidates(existingDrivePaths);
    for (const auto& volume : result.addedVolumes) candidates.push_back(volume.string());
    result.reference = AutoReferenceScanner::pickReference(candidates);
    return result;
}

FileComparatorEngine::RsyncDryRun FileComparatorEngine::rsyncDryRun(const std::string& reference,
                                                                    const std::string& target,
                                                                    const std::filesystem::path& rsync) {
    static const char* const kOptions[] = {"-avn", "--delete"};
    ChildSpec spec;
    spec.executable = rsync;
    spec.arguments = {kOptions[0], kOptions[1], dryRunArgument(reference), dryRunArgument(target)};
    ChildRunLimits limits;
    // The whole listing is the result: a million-file drive may print a lot.
    limits.maxCapturedBytes = std::numeric_limits<std::size_t>::max();
    ChildRunResult run = runChild(spec, limits);

    RsyncDryRun result;
    result.reference = reference;
    result.target = target;
    result.command = rsync.string();
    for (const auto& argument : spec.arguments) result.command += " " + argument;
    // Names that are not UTF-8 keep their place with U+FFFD rather than
    // blanking the whole output.
    result.stdoutText = validUTF8(run.standardOutput);
    result.stderrText = validUTF8(run.standardError);
    result.exitCode = run.exit.kind == ProcessExit::Kind::exited ? run.exit.value : 128 + run.exit.value;
    return result;
}

} // namespace reelkit
