#include "mhl/MHLFolderReadAhead.h"

#include <exception>
#include <utility>

namespace reelkit {

namespace {

MHLFolderReadAhead::Hashed handOver(MHLHashAhead::Outcome&& outcome) {
    if (outcome.stopped) return {{}, 0, true};
    if (outcome.error) std::rethrow_exception(outcome.error);
    return {std::move(outcome.digests), outcome.bytes, false};
}

} // namespace

MHLFolderReadAhead::MHLFolderReadAhead(int folderFd, const std::filesystem::path& folder, std::vector<File> files,
                                       std::stop_token stop, unsigned threads)
    : m_files(std::move(files)) {
    std::vector<MHLHashAhead::File> toRead;
    m_readIndex.reserve(m_files.size());
    for (const auto& file : m_files) {
        m_readIndex.push_back(file.formats.empty() ? notRead : toRead.size());
        if (!file.formats.empty()) toRead.push_back({file.name, &file.formats});
    }
    // One file alone is read as soon in its turn.
    if (toRead.size() < 2) threads = 0;
    MHLHashAheadOptions options;
    options.scopeFd = folderFd;
    options.keepIdentity = true;
    options.stopInsideFiles = true;
    // The walk learns each entry's kind in its turn: readers never open
    // what it would not.
    options.regularFilesOnly = true;
    // Whether a file changed since it was read ahead is judged here, from
    // what the walk found in its turn.
    m_ahead = std::make_unique<MHLHashAhead>(folder, std::move(toRead), MHLFileHashFunction{}, std::move(stop),
                                             threads, false, options);
}

MHLFolderReadAhead::Hashed MHLFolderReadAhead::hash(const std::string& name,
                                                    const std::vector<MHLHashFormat>& formats,
                                                    const reelkit::FileStatus& status) {
    while (m_next < m_files.size() && m_files[m_next].name != name) {
        if (m_readIndex[m_next] != notRead) m_ahead->pass(m_readIndex[m_next]);
        ++m_next;
    }
    if (m_next < m_files.size()) {
        const std::size_t at = m_next++;
        const std::size_t index = m_readIndex[at];
        if (index != notRead) {
            if (m_files[at].formats != formats) {
                m_ahead->pass(index);
            } else {
                auto outcome = m_ahead->take(index);
                // Read in its turn (no identity), or read ahead from the
                // file the walk found, settled enough for its identity to
                // tell a later write.
                if (outcome.stopped || outcome.error || outcome.opened.inode == 0 ||
                    (!outcome.unsettled && outcome.opened == FileIdentity::of(status)))
                    return handOver(std::move(outcome));
            }
        }
    }
    return handOver(m_ahead->readHere(name, formats));
}

} // namespace reelkit
