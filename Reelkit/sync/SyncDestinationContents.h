#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sync/SyncCardListing.h"

namespace reelkit {

/// What a destination's card folder holds before a run writes anything
/// there, held against the card. Every copier replaces what stands under a
/// card file's name, and a DIT meets that folder name again with the next
/// card (cards share volume names, clip numbers restart after a format):
/// a file there is replaced only when it is an earlier copy of that very
/// card file, and a folder holding anything else is refused before a byte
/// is written, so that no run ever takes a file of the user's away.
///
/// A file the copy replaces is an earlier copy only when its bytes are the
/// card file's: a size and a time say nothing of them (a second card of the
/// same clip names and fixed-size frames meets both). A copy that a killed
/// run left short (cp writes under the final name) holds the card file's
/// first bytes and no more. Only a copy that passes over a file of the
/// card's size and time leaves it uncompared, and it then says so. Files
/// the card does not have are refused too: a seal would either vouch for
/// them as the card's or leave them out, and other ASC MHL tools then
/// reject the folder; but a file that a history of this very card there
/// records, which the card has since lost (a take deleted after its
/// offload), is kept where it is and named.
namespace SyncDestinationContents {

struct Options {
    /// The copy passes over a file of exactly the card file's size and
    /// modification second without reading it (rsync's quick check): only
    /// such a file is left uncompared. Every other copy replaces what it
    /// finds, and each file there is compared with the card's bytes first.
    bool passesOverSizeAndTime = false;
    /// Seconds two modification times may differ by and still be the same
    /// time: only where a FAT drive, which keeps them to two seconds, is on
    /// either side.
    std::int64_t timeAllowance = 0;
    /// Entries of the run's own below the card folder (relative paths): the
    /// destination log, partial files of a killed copy the run removes.
    /// Every "ascmhl" folder and ".DS_Store" file is the run's, or is left
    /// out by every ASC MHL tool, whatever this holds.
    std::set<std::string> runsOwn;
    /// Asked between the chunks of a comparison; true stops the examination.
    std::function<bool()> stop;
};

/// A card entry whose name the card folder already holds for something
/// that is not a copy of it.
struct NotACopy {
    std::string path;
    /// "1000000 bytes, modified 2020-01-01 10:00:00 UTC; the card's: …"
    std::string what;
    friend bool operator==(const NotACopy&, const NotACopy&) = default;
};

struct Examination {
    /// Card entries whose name holds something else, in path order.
    std::vector<NotACopy> notCopies;
    /// Files (links, anything but folders) the card does not have.
    std::vector<std::string> notOnCard;
    /// Files the card does not have that a history of this card there
    /// records: taken from the card since its offload, and kept.
    std::vector<std::string> keptNotOnCard;
    /// Files a history there records (relative to the card folder) that
    /// neither the card nor the folder has: another card's history.
    std::vector<std::string> recordedNowhere;
    /// Why the card folder could not be examined.
    std::optional<std::string> unreadable;
    /// Stopped by Options::stop before it was done.
    bool stopped = false;
    /// Card entries already in place as copies: folders, links, and files
    /// (earlier copies, and unfinished ones a killed copy left: short, or
    /// without the card's time).
    std::int64_t present = 0;
    std::int64_t earlierCopies = 0;
    std::int64_t unfinishedCopies = 0;
    /// Of the earlier copies, those the copy passes over uncompared.
    std::int64_t uncomparedCopies = 0;
    /// Bytes of the card read to compare.
    std::int64_t bytesCompared = 0;

    bool refuses() const {
        return !notCopies.empty() || !notOnCard.empty() || !recordedNowhere.empty() || unreadable.has_value();
    }
};

/// Examines `target`, where the copy of the card at `source` (listed as
/// `card`) lands. Nothing there yet examines as empty. Reads the card
/// folder's listing and, where a file must be told by its bytes, the
/// leading bytes of both files (and, for files the card lost, the card's
/// files a history there records, to tell whose history it is); writes
/// nothing.
Examination examine(const SyncCardListing::Entries& card, const std::filesystem::path& source,
                    const std::filesystem::path& target, const Options& options = {});

/// The destination's failure reason: "the destination holds files that are
/// not this card's: Clips/A001.mov, CARD.xml and 1 more".
std::string refusalReason(const Examination& examination);
/// The log sentence: each file (the first ten of each kind) with what is
/// not the card's about it, and what to do.
std::string refusalLine(const Examination& examination, const std::filesystem::path& target);
/// "Clips/A001C003.mov, Clips/A001C004.mov: no longer on the card, kept"
/// (the first ten).
std::string keptText(const Examination& examination);

/// "2020-01-01 10:00:00 UTC"
std::string timeText(std::int64_t seconds);

} // namespace SyncDestinationContents
} // namespace reelkit
