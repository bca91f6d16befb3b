#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// The kernel's neighbour states, valued as the kernel numbers them.
namespace NeighbourState {
inline constexpr std::uint16_t incomplete = 0x01;
inline constexpr std::uint16_t reachable = 0x02;
inline constexpr std::uint16_t stale = 0x04;
inline constexpr std::uint16_t delay = 0x08;
inline constexpr std::uint16_t probe = 0x10;
inline constexpr std::uint16_t failed = 0x20;
inline constexpr std::uint16_t noarp = 0x40;
inline constexpr std::uint16_t permanent = 0x80;
} // namespace NeighbourState

/// One row of the kernel's neighbour (ARP and NDP) table.
struct NeighbourEntry {
    /// AF_INET or AF_INET6.
    int family = 0;
    /// Dotted IPv4 or RFC 5952 IPv6 text.
    std::string address;
    int interfaceIndex = 0;
    /// Empty when the index names no interface (any more).
    std::string interfaceName;
    /// The link-layer address bytes; empty when the kernel holds none.
    std::vector<std::uint8_t> hardwareAddress;
    /// The kernel's state; absent when the source does not say (the
    /// /proc/net/arp text knows only "complete").
    std::optional<std::uint16_t> state;
    /// How long before the table was read the kernel last confirmed the
    /// neighbour (it answered, or traffic showed it there); absent when the
    /// source does not say.
    std::optional<std::chrono::milliseconds> confirmedAge;

    /// The kernel confirmed the neighbour recently (it answered within the
    /// reachable time) or the entry is configured by hand. A stale, delayed
    /// or probed entry was seen once and may be gone.
    bool confirmed() const noexcept;
    /// The entry holds a hardware address the kernel would still use: not
    /// failed, not incomplete, not a no-ARP entry.
    bool usable() const noexcept;
    /// "aa:bb:cc:dd:ee:ff" for the hardware address, lower case.
    std::string hardwareText() const;

    friend bool operator==(const NeighbourEntry&, const NeighbourEntry&) = default;
};

struct NeighbourTable {
    std::vector<NeighbourEntry> entries;
    /// False when the table came from a source without states, so that a
    /// stale entry cannot be told from a confirmed one.
    bool statesKnown = true;
    /// When the table was asked for. The kernel counted the entries' ages a
    /// little later, so counting them back from here never places a
    /// confirmation later than it was.
    std::chrono::steady_clock::time_point readAt{};
    /// When the last of the answer was in: the kernel counted the ages
    /// between `readAt` and then. Unset: at `readAt`.
    std::chrono::steady_clock::time_point answeredAt{};
    /// The ages come in whole clock ticks, rounded down, so a confirmation
    /// may lie up to this much earlier than its age says.
    std::chrono::milliseconds ageResolution{10};

    /// Whether the kernel confirmed `entry` after it gave `earlier`, as far
    /// as the ages of both tell: a row `earlier` held counts only when its
    /// confirmation certainly moved on since; a row it did not hold, when
    /// its confirmation may fall after `earlier` was asked for (the kernel
    /// starts a row it makes with a confirmation long past). False where
    /// this table gives no age.
    bool confirmedAfter(const NeighbourEntry& entry, const NeighbourTable& earlier) const noexcept;
};

/// The neighbour table could not be read.
class NeighbourTableError : public std::runtime_error {
public:
    explicit NeighbourTableError(const std::string& what, int errorNumber = 0)
        : std::runtime_error(what)
        , m_errno(errorNumber) {}
    int errorNumber() const noexcept { return m_errno; }

private:
    int m_errno;
};

/// The messages of one RTM_GETNEIGH dump, fed as they arrive. Messages of
/// another sequence or port are ignored; a truncated or malformed message,
/// or an NLMSG_ERROR, ends the dump with a NeighbourTableError.
class NeighbourDumpParser {
public:
    /// `ticksPerSecond`: the unit of the kernel's ages (USER_HZ).
    NeighbourDumpParser(std::uint32_t sequence, std::uint32_t port,
                        long ticksPerSecond = clockTicksPerSecond());

    /// The system's clock ticks per second (sysconf(_SC_CLK_TCK)).
    static long clockTicksPerSecond() noexcept;

    /// Reads one received datagram. True once NLMSG_DONE has been read.
    /// @throws NeighbourTableError
    bool feed(std::span<const std::byte> datagram);
    bool done() const noexcept { return m_done; }
    /// The kernel changed the table during the dump (NLM_F_DUMP_INTR): the
    /// entries may be incomplete.
    bool interrupted() const noexcept { return m_interrupted; }
    std::vector<NeighbourEntry>& entries() noexcept { return m_entries; }
    /// The length of one of the kernel's ticks, which the ages round down to.
    std::chrono::milliseconds ageResolution() const noexcept;

private:
    void readNeighbour(std::span<const std::byte> payload);

    std::uint32_t m_sequence;
    std::uint32_t m_port;
    long m_ticksPerSecond;
    bool m_done = false;
    bool m_interrupted = false;
    std::vector<NeighbourEntry> m_entries;
};

/// How a dump reaches the kernel; tests replay captured answers.
class NeighbourTransport {
public:
    virtual ~NeighbourTransport() = default;
    /// @throws NeighbourTableError
    virtual void send(std::span<const std::byte> request) = 0;
    /// The next datagram. @throws NeighbourTableError
    virtual std::vector<std::byte> receive() = 0;
    /// The port the kernel gave the socket (0 where unknown: any port).
    virtual std::uint32_t port() const = 0;
};

namespace NeighbourTableReader {

using InterfaceName = std::function<std::string(int index)>;

/// The RTM_GETNEIGH dump request of every family.
std::vector<std::byte> dumpRequest(std::uint32_t sequence);

/// One dump through `transport`, repeated (up to three times) while the
/// kernel reports it interrupted. Interface names come from `names`.
/// @throws NeighbourTableError
NeighbourTable dump(NeighbourTransport& transport, const InterfaceName& names,
                    std::uint32_t sequence = 1);

/// The /proc/net/arp text as a table without states: its complete rows.
NeighbourTable fromProcARP(std::string_view text);

/// Opens a transport to the kernel. @throws NeighbourTableError
using OpenTransport = std::function<std::unique_ptr<NeighbourTransport>()>;

/// A dump through what `open` gives; where the kernel refuses it (no
/// permission, no netlink here), the ARP text at `procTable` instead
/// (statesKnown false).
/// @throws NeighbourTableError when neither can be read.
NeighbourTable read(const OpenTransport& open, const InterfaceName& names,
                    const std::filesystem::path& procTable);

/// The live table: through rtnetlink, else /proc/net/arp, as above.
NeighbourTable read();

} // namespace NeighbourTableReader

} // namespace reelkit
