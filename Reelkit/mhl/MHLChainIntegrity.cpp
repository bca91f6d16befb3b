// Whether a history's chain file and its manifests agree: the chain half
// of MHLVerifyEngine.

#include "mhl/MHLVerifyEngine.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reelkit::MHLVerifyEngine {

ChainStatus ChainStatus::verified(std::vector<MHLHashFormat> formats) {
    ChainStatus status;
    status.kind = Kind::verified;
    status.formats = std::move(formats);
    return status;
}

ChainStatus ChainStatus::failed(MHLHashFormat format, std::string expected, std::string actual) {
    ChainStatus status;
    status.kind = Kind::failed;
    status.format = format;
    status.expected = std::move(expected);
    status.actual = std::move(actual);
    return status;
}

ChainStatus ChainStatus::manifestUnreadable(std::string message) {
    ChainStatus status;
    status.kind = Kind::manifestUnreadable;
    status.message = std::move(message);
    return status;
}

ChainStatus ChainStatus::of(Kind kind) {
    ChainStatus status;
    status.kind = kind;
    return status;
}

ChainIssue ChainIssue::manifestMissing(std::int64_t sequence, std::string fileName) {
    ChainIssue issue;
    issue.kind = Kind::manifestMissing;
    issue.sequence = sequence;
    issue.fileName = std::move(fileName);
    return issue;
}

ChainIssue ChainIssue::sequenceGap(std::vector<std::int64_t> missing) {
    ChainIssue issue;
    issue.kind = Kind::sequenceGap;
    issue.missing = std::move(missing);
    return issue;
}

ChainIssue ChainIssue::unsealedManifest(std::string fileName) {
    ChainIssue issue;
    issue.kind = Kind::unsealedManifest;
    issue.fileName = std::move(fileName);
    return issue;
}

std::string ChainIssue::message() const {
    switch (kind) {
    case Kind::manifestMissing:
        return fmt::format("generation {} ({}) is listed in the chain but missing from the ascmhl "
                           "folder \u2014 the history has been altered",
                           sequence, fileName);
    case Kind::sequenceGap:
        return fmt::format("generation number{} {} missing \u2014 the history is not contiguous",
                           missing.size() == 1 ? "" : "s", fmt::join(missing, ", "));
    case Kind::unsealedManifest:
        return fmt::format("{} is present but the chain file does not seal it", fileName);
    }
    return {};
}

std::string ChainIssue::id() const {
    switch (kind) {
    case Kind::manifestMissing: return fmt::format("M|{}|{}", sequence, fileName);
    case Kind::sequenceGap: return fmt::format("G|{}", fmt::join(missing, ","));
    case Kind::unsealedManifest: return "U|" + fileName;
    }
    return {};
}

std::vector<ChainIssue> chainIssues(const MHLHistory& history) {
    std::vector<ChainIssue> issues;
    if (!history.chainFileExists) return issues;

    std::unordered_set<std::string> manifestNames;
    for (const auto& manifest : history.manifests) manifestNames.insert(manifest.fileName);
    std::vector<const MHLChainEntry*> chain;
    for (const auto& entry : history.chain) chain.push_back(&entry);
    std::stable_sort(chain.begin(), chain.end(),
                     [](const auto* a, const auto* b) { return a->sequence < b->sequence; });
    for (const auto* entry : chain)
        if (!manifestNames.count(entry->manifestFileName))
            issues.push_back(ChainIssue::manifestMissing(entry->sequence, entry->manifestFileName));

    std::unordered_set<std::string> chainNames;
    for (const auto& entry : history.chain) chainNames.insert(entry.manifestFileName);
    for (const auto& manifest : history.manifests)
        if (!chainNames.count(manifest.fileName))
            issues.push_back(ChainIssue::unsealedManifest(manifest.fileName));

    // The reader bounds every number (MHLManifestParser::maxSequenceNumber),
    // so the list of missing numbers stays small whatever a file claims.
    std::set<std::int64_t> known;
    for (const auto& manifest : history.manifests) known.insert(manifest.sequence);
    for (const auto& entry : history.chain) known.insert(entry.sequence);
    std::vector<std::int64_t> missing;
    std::int64_t next = 1;
    for (const auto number : known) {
        if (number < next) continue;
        for (; next < number; ++next) missing.push_back(next);
        next = number + 1;
    }
    if (!missing.empty()) issues.push_back(ChainIssue::sequenceGap(std::move(missing)));
    return issues;
}

ChainStatus chainStatus(const MHLManifest& manifest, const MHLHistory& history,
                        const MHLFileHashFunction& hashFile) {
    if (!history.chainFileExists) return ChainStatus::of(ChainStatus::Kind::noChainFile);
    const auto entry = std::find_if(history.chain.begin(), history.chain.end(), [&](const auto& e) {
        return e.manifestFileName == manifest.fileName;
    });
    if (entry == history.chain.end()) return ChainStatus::of(ChainStatus::Kind::notInChain);
    if (entry->hashes.empty()) return ChainStatus::of(ChainStatus::Kind::unsupported);

    std::vector<MHLHashFormat> formats;
    for (const auto& record : entry->hashes) formats.push_back(record.format);
    MHLHashValues actual;
    try {
        actual = hashFileWith(hashFile, history.ascmhlURL / manifest.fileName, sortedByRawValue(formats));
    } catch (const std::exception& error) {
        return ChainStatus::manifestUnreadable(error.what());
    }

    auto records = entry->hashes;
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return rawValueLess(a.format, b.format); });
    std::vector<MHLHashFormat> verified;
    for (const auto& record : records) {
        const auto value = actual.find(record.format);
        if (value == actual.end()) continue;
        if (value->second != record.value)
            return ChainStatus::failed(record.format, record.value, value->second);
        verified.push_back(record.format);
    }
    if (verified.empty()) return ChainStatus::of(ChainStatus::Kind::unsupported);
    return ChainStatus::verified(std::move(verified));
}

} // namespace reelkit::MHLVerifyEngine
