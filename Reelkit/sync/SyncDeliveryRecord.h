#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/SyncFolderIdentity.h"

namespace reelkit {

/// What an offload delivered into a destination's card folder, kept in the
/// application's own data, never on the drive (where a copy of the folder,
/// another tool or another card's offload could leave one): which source
/// it was, by that folder's identity, and each file as it lay in the
/// destination once the run had ended well. A later run of the same source
/// knows by it its own earlier copies of files the source has since lost
/// or replaced; a run of any other source finds none of its own there.
namespace SyncDeliveryRecord {

/// A file as the run left it in the destination.
struct Delivered {
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    friend bool operator==(const Delivered&, const Delivered&) = default;
};
/// By path relative to the card folder.
using Files = std::map<std::string, Delivered>;

struct Record {
    SyncFolderIdentity destination;
    SyncFolderIdentity source;
    Files files;
    friend bool operator==(const Record&, const Record&) = default;
};

/// The record of `destination` in the records folder `folder`; nothing when
/// none was kept, it cannot be read or it is another folder's.
std::optional<Record> read(const std::filesystem::path& folder, const SyncFolderIdentity& destination);
/// Keeps `record` in `folder` (made when missing), replacing the one of
/// the same destination; the reason when it could not be kept.
std::optional<std::string> write(const std::filesystem::path& folder, const Record& record);
/// Where the record of `destination` lies in `folder`.
std::filesystem::path fileOf(const std::filesystem::path& folder, const SyncFolderIdentity& destination);

/// The regular files among `paths` (relative to `target`) as they lie
/// there; a path that is not a regular file there is left out.
Files lying(const std::filesystem::path& target, const std::vector<std::string>& paths);

} // namespace SyncDeliveryRecord
} // namespace reelkit
