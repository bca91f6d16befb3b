// Whether a history's chain file and its manifests agree: the chain half
// of MHLVerifyEngine.

#include "mhl/MHLVerifyEngine.h"
#include "mhl/MHLHistoryJudgement.h"

#include "mhl/MHLManifestParser.h"
#include "mhl/MHLScopePath.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reelkit::MHLHistoryJudgement {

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

ChainIssue ChainIssue::sequenceMismatch(std::int64_t sequence, std::string fileName, std::int64_t fileNumber) {
    ChainIssue issue;
    issue.kind = Kind::sequenceMismatch;
    issue.sequence = sequence;
    issue.fileName = std::move(fileName);
    issue.missing = {fileNumber};
    return issue;
}

ChainIssue ChainIssue::sequenceRepeated(std::int64_t sequence) {
    ChainIssue issue;
    issue.kind = Kind::sequenceRepeated;
    issue.sequence = sequence;
    return issue;
}

ChainIssue ChainIssue::sequenceBelowOne(std::int64_t sequence, std::string fileName) {
    ChainIssue issue;
    issue.kind = Kind::sequenceBelowOne;
    issue.sequence = sequence;
    issue.fileName = std::move(fileName);
    return issue;
}

ChainIssue ChainIssue::unreadableHistory(std::string reason) {
    ChainIssue issue;
    issue.kind = Kind::unreadableHistory;
    issue.fileName = std::move(reason);
    return issue;
}

ChainIssue ChainIssue::referenceMissing(std::int64_t sequence, std::string path) {
    ChainIssue issue;
    issue.kind = Kind::referenceMissing;
    issue.sequence = sequence;
    issue.fileName = std::move(path);
    return issue;
}

ChainIssue ChainIssue::referenceFailed(std::int64_t sequence, std::string path, std::string detail) {
    ChainIssue issue;
    issue.kind = Kind::referenceFailed;
    issue.sequence = sequence;
    issue.fileName = std::move(path);
    issue.detail = std::move(detail);
    return issue;
}

ChainIssue ChainIssue::noManifest() {
    ChainIssue issue;
    issue.kind = Kind::noManifest;
    return issue;
}

ChainIssue ChainIssue::enclosingHistoryBroken(std::string folder, std::string reason) {
    ChainIssue issue;
    issue.kind = Kind::enclosingHistoryBroken;
    issue.fileName = std::move(folder);
    issue.detail = std::move(reason);
    return issue;
}

ChainIssue ChainIssue::noHistory() {
    ChainIssue issue;
    issue.kind = Kind::noHistory;
    return issue;
}

std::string ChainIssue::message() const {
    switch (kind) {
    case Kind::manifestMissing:
        return fmt::format("generation {} ({}) is listed in the chain but missing from the ascmhl "
                           "folder \u2014 the history has been altered",
                           sequence, fileName);
    case Kind::sequenceGap: {
        // Runs of three or more as "4–9": a chain may claim a generation
        // numbered a million, and the text must stay one line.
        std::vector<std::string> parts;
        for (std::size_t i = 0; i < missing.size();) {
            std::size_t end = i;
            while (end + 1 < missing.size() && missing[end + 1] == missing[end] + 1) ++end;
            if (end >= i + 2) {
                parts.push_back(fmt::format("{}\u2013{}", missing[i], missing[end]));
            } else {
                for (std::size_t k = i; k <= end; ++k) parts.push_back(std::to_string(missing[k]));
            }
            i = end + 1;
        }
        return fmt::format("generation number{} {} missing \u2014 the history is not contiguous",
                           missing.size() == 1 ? "" : "s", fmt::join(parts, ", "));
    }
    case Kind::unsealedManifest:
        return fmt::format("{} is present but the chain file does not seal it", fileName);
    case Kind::sequenceMismatch:
        return fmt::format("the chain lists {} as generation {}, but its name makes it generation {} "
                           "— the history has been altered",
                           fileName, sequence, missing.empty() ? 0 : missing.front());
    case Kind::sequenceRepeated:
        return fmt::format("generation number {} is used more than once — the history has been altered",
                           sequence);
    case Kind::sequenceBelowOne:
        return fmt::format("generation {} ({}) is numbered below 1 — the history has been altered",
                           sequence, fileName);
    case Kind::unreadableHistory:
        return "the history could not be read: " + fileName;
    case Kind::referenceMissing:
        return fmt::format("generation {} references {}, which is missing \u2014 a nested history has "
                           "been removed or altered",
                           sequence, fileName);
    case Kind::referenceFailed:
        if (!detail.empty())
            return fmt::format("generation {} references {}, which cannot be read ({}) \u2014 the nested "
                               "history cannot be vouched for",
                               sequence, fileName, detail);
        return fmt::format("generation {} references {}, which does not match the C4 id recorded for it "
                           "\u2014 a nested history has been altered",
                           sequence, fileName);
    case Kind::noManifest:
        return "the ascmhl folder holds a chain file but no manifest \u2014 the history has been altered";
    case Kind::enclosingHistoryBroken:
        return fmt::format("the history of {} around this folder fails its own check ({}) \u2014 what it "
                           "recorded of the files here cannot be vouched for",
                           fileName, detail);
    case Kind::noHistory:
        return "no ASC MHL history covers the files of this folder, nor one around it \u2014 nothing vouches "
               "for them";
    }
    return {};
}

std::string ChainIssue::id() const {
    switch (kind) {
    case Kind::manifestMissing: return fmt::format("M|{}|{}", sequence, fileName);
    case Kind::sequenceGap: return fmt::format("G|{}", fmt::join(missing, ","));
    case Kind::unsealedManifest: return "U|" + fileName;
    case Kind::sequenceMismatch:
        return fmt::format("N|{}|{}", sequence, fileName);
    case Kind::sequenceRepeated: return fmt::format("D|{}", sequence);
    case Kind::sequenceBelowOne: return fmt::format("Z|{}|{}", sequence, fileName);
    case Kind::unreadableHistory: return "R|" + fileName;
    case Kind::referenceMissing: return fmt::format("X|{}|{}", sequence, fileName);
    case Kind::referenceFailed: return fmt::format("C|{}|{}", sequence, fileName);
    case Kind::noManifest: return "E|";
    case Kind::enclosingHistoryBroken: return "O|" + fileName;
    case Kind::noHistory: return "H|";
    }
    return {};
}

} // namespace reelkit::MHLHistoryJudgement

namespace reelkit::MHLVerifyEngine {

std::vector<ChainIssue> chainIssues(const MHLHistory& history) {
    std::vector<ChainIssue> issues;
    if (!history.chainFileExists) return issues;
    // Every manifest gone, and the chain emptied too: the folder still says
    // that this scope was sealed.
    if (history.manifests.empty() && history.chain.empty()) issues.push_back(ChainIssue::noManifest());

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

    // Generations run 1, 2, 3 … : each chain entry carries the number of
    // its manifest's name, no number twice, none below 1.
    for (const auto* entry : chain)
        if (const auto number = MHLManifestParser::leadingSequenceNumber(entry->manifestFileName);
            number && *number != entry->sequence)
            issues.push_back(ChainIssue::sequenceMismatch(entry->sequence, entry->manifestFileName, *number));
    std::set<std::pair<std::int64_t, std::string>> belowOne;
    for (const auto* entry : chain)
        if (entry->sequence < 1) belowOne.emplace(entry->sequence, entry->manifestFileName);
    for (const auto& manifest : history.manifests)
        if (manifest.sequence < 1) belowOne.emplace(manifest.sequence, manifest.fileName);
    for (const auto& [number, name] : belowOne) issues.push_back(ChainIssue::sequenceBelowOne(number, name));
    std::set<std::int64_t> repeated;
    {
        std::unordered_set<std::int64_t> seenInChain, seenInManifests;
        for (const auto* entry : chain)
            if (!seenInChain.insert(entry->sequence).second) repeated.insert(entry->sequence);
        for (const auto& manifest : history.manifests)
            if (!seenInManifests.insert(manifest.sequence).second) repeated.insert(manifest.sequence);
    }
    for (const auto number : repeated) issues.push_back(ChainIssue::sequenceRepeated(number));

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

std::vector<ChainIssue> referenceIssues(const MHLHistory& history, const MHLFileHashFunction& hashFile,
                                        const FileSystemAccess* fileSystem) {
    std::vector<ChainIssue> issues;
    MHLScopeLookup lookup(history.scopeURL, fileSystem ? *fileSystem : systemFileSystem());
    // A nested history left alone between two seals of its parent is
    // referenced by both: each manifest is looked at, and read, once.
    std::set<std::pair<std::string, std::string>> seen;
    std::map<std::string, std::string> c4Of;  // path → its C4 id, or "" when unreadable
    std::map<std::string, std::string> unreadable;
    for (const auto& manifest : history.manifests)
        for (const auto& reference : manifest.references) {
            if (!seen.emplace(reference.path, reference.c4).second) continue;
            if (lookup.kindAt(reference.path) != FileKind::regular) {
                issues.push_back(ChainIssue::referenceMissing(manifest.sequence, reference.path));
                continue;
            }
            // A reference without an id vouches only for the file being there.
            if (reference.c4.empty()) continue;
            auto known = c4Of.find(reference.path);
            if (known == c4Of.end()) {
                std::string actual;
                try {
                    const auto values = hashFileWith(hashFile, joinScopePath(history.scopeURL, reference.path),
                                                     std::vector{MHLHashFormat::c4});
                    if (const auto c4 = values.find(MHLHashFormat::c4); c4 != values.end()) actual = c4->second;
                } catch (const std::exception& error) {
                    unreadable.emplace(reference.path, error.what());
                }
                known = c4Of.emplace(reference.path, std::move(actual)).first;
            }
            if (const auto problem = unreadable.find(reference.path); problem != unreadable.end())
                issues.push_back(ChainIssue::referenceFailed(manifest.sequence, reference.path, problem->second));
            else if (known->second != reference.c4)
                issues.push_back(ChainIssue::referenceFailed(manifest.sequence, reference.path));
        }
    return issues;
}

ChainIndex chainIndex(const MHLHistory& history) {
    ChainIndex index;
    index.reserve(history.chain.size());
    for (const auto& entry : history.chain) index.emplace(entry.manifestFileName, &entry);
    return index;
}

ChainStatus chainStatus(const MHLManifest& manifest, const MHLHistory& history,
                        const MHLFileHashFunction& hashFile) {
    return chainStatus(manifest, history, chainIndex(history), hashFile);
}

ChainStatus chainStatus(const MHLManifest& manifest, const MHLHistory& history, const ChainIndex& index,
                        const MHLFileHashFunction& hashFile) {
    if (!history.chainFileExists) return ChainStatus::of(ChainStatus::Kind::noChainFile);
    const auto found = index.find(manifest.fileName);
    if (found == index.end()) return ChainStatus::of(ChainStatus::Kind::notInChain);
    const auto* entry = found->second;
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
