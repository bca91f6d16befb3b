#pragma once

#include "platform/NeighbourTable.h"

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <sys/socket.h>

namespace reelkit::test {

/// A neighbour table written as `arp -an` lines ("? (10.0.0.3) at
/// 2:0:0:0:0:3 [ether] on eth0"), every row in the one state given and
/// confirmed `confirmedAge` before the table is read, which is now.
inline NeighbourTable neighbourRows(std::string_view lines,
                                    std::uint16_t state = NeighbourState::reachable,
                                    std::chrono::milliseconds confirmedAge = {}) {
    NeighbourTable table;
    table.readAt = std::chrono::steady_clock::now();
    std::istringstream in{std::string(lines)};
    for (std::string line; std::getline(in, line);) {
        const auto open = line.find('('), close = line.find(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        NeighbourEntry entry;
        entry.family = AF_INET;
        entry.address = line.substr(open + 1, close - open - 1);
        entry.state = state;
        entry.confirmedAge = confirmedAge;
        std::istringstream words(line.substr(close + 1));
        for (std::string word; words >> word;) {
            if (word == "at" && (words >> word)) {
                std::istringstream pieces(word);
                for (std::string piece; std::getline(pieces, piece, ':');)
                    entry.hardwareAddress.push_back(
                        static_cast<std::uint8_t>(std::stoul(piece, nullptr, 16)));
            } else if (word == "on" && (words >> word)) {
                entry.interfaceName = word;
            }
        }
        table.entries.push_back(std::move(entry));
    }
    return table;
}

/// The kernel's table as a sweep leaves it: the rows of `lines`, confirmed
/// by the sweep, are there only once it has probed; read before that (as a
/// scan does first, to set them against), the table holds none of them.
class SweptNeighbourRows {
public:
    explicit SweptNeighbourRows(const std::string& lines)
        : m_lines(lines) {}
    /// For a fake probe to call.
    void probed() { m_probed = true; }
    NeighbourTable read() {
        return std::exchange(m_probed, false) ? neighbourRows(m_lines) : neighbourRows("");
    }

private:
    const std::string& m_lines;
    bool m_probed = false;
};

} // namespace reelkit::test
