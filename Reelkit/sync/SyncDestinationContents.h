#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sync/SyncCardListing.h"
#include "sync/SyncDeliveryRecord.h"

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
/// reject the folder; but a file that an earlier offload of this very card
/// delivered there, which the card has since lost (a take deleted after
/// its offload), is kept where it is and named, and one whose card file
/// was replaced since (a clip rendered again under its name) is a
/// conflict: left as it is and named, while the rest is copied. Which card
/// delivered what is the application's own record (SyncDeliveryRecord),
/// kept by the card's identity, never a match of files: cards of one
/// camera share folder names and files alike.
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
    /// What an earlier offload of this very card delivered into the card
    /// folder, as the application recorded it; none when no offload of
    /// this card ended well there. A file there still as it was delivered
    /// that the card has lost since is kept; one whose card file changed
    /// since is a conflict. Nothing else there is taken for the card's.
    const SyncDeliveryRecord::Files* deliveredBefore = nullptr;
    /// The drive of the card whose offload the application recorded there,
    /// when it was another card's ("ABCD-1234"): named in the refusal.
    std::optional<std::string> deliveredByAnother;
    /// The run seals: the folder's own "ascmhl" must be a folder, which
    /// the seal writes its history into.
    bool seals = false;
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
    /// Card files whose name holds this card's own earlier copy of a file
    /// the card replaced since: left as they are, and left out of the copy.
    std::vector<NotACopy> conflicts;
    /// What stands at the card folder's "ascmhl" where a seal writes its
    /// history, when it is no folder: "a link to /elsewhere".
    std::optional<std::string> historyNotAFolder;
    /// Options::deliveredByAnother, for the refusal.
    std::optional<std::string> deliveredByAnother;
    /// The history folders below the card folder (each gets a generation
    /// of a seal there), the card's own copied ones included.
    std::int64_t histories = 0;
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
        return !notCopies.empty() || !notOnCard.empty() || !recordedNowhere.empty() || unreadable.has_value() ||
               historyNotAFolder.has_value();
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
/// "Clips/A001C003.mov (…): changed on the card since it was delivered;
/// the copy delivered then is kept, the card's file is not copied" (the
/// first ten).
std::string conflictsText(const Examination& examination);

/// "2020-01-01 10:00:00 UTC"
std::string timeText(std::int64_t seconds);

} // namespace SyncDestinationContents
} // namespace reelkit
