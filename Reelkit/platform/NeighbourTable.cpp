#include "platform/NeighbourTable.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace reelkit {

bool NeighbourEntry::confirmed() const noexcept {
    return state && (*state & (NeighbourState::reachable | NeighbourState::permanent)) != 0;
}

bool NeighbourEntry::usable() const noexcept {
    if (hardwareAddress.empty()) return false;
    if (!state) return true;
    constexpr std::uint16_t unusable =
        NeighbourState::incomplete | NeighbourState::failed | NeighbourState::noarp;
    return *state != 0 && (*state & unusable) == 0;
}

namespace {

struct ConfirmationWindow {
    std::chrono::steady_clock::time_point earliest;
    std::chrono::steady_clock::time_point latest;
};

std::optional<ConfirmationWindow> confirmationWindow(const NeighbourTable& table,
                                                     const NeighbourEntry& entry) noexcept {
    if (!entry.confirmedAge) return std::nullopt;
    const auto answered = std::max(table.readAt, table.answeredAt);
    return ConfirmationWindow{table.readAt - *entry.confirmedAge - table.ageResolution,
                              answered - *entry.confirmedAge};
}

} // namespace

bool NeighbourTable::confirmedAfter(const NeighbourEntry& entry,
                                    const NeighbourTable& earlier) const noexcept {
    const auto now = confirmationWindow(*this, entry);
    if (!now) return false;
    const auto before = std::find_if(earlier.entries.begin(), earlier.entries.end(),
                                     [&](const NeighbourEntry& e) {
                                         return e.family == entry.family && e.address == entry.address &&
                                                e.interfaceIndex == entry.interfaceIndex &&
                                                e.interfaceName == entry.interfaceName;
                                     });
    if (before == earlier.entries.end()) return now->latest >= earlier.readAt;
    const auto then = confirmationWindow(earlier, *before);
    if (!then) return now->earliest >= std::max(earlier.readAt, earlier.answeredAt);
    return now->earliest > then->latest;
}

std::string NeighbourEntry::hardwareText() const {
    std::string out;
    for (const auto byte : hardwareAddress) {
        if (!out.empty()) out += ':';
        out += fmt::format("{:02x}", byte);
    }
    return out;
}

namespace {

std::string systemText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

[[noreturn]] void malformed(const char* what) {
    throw NeighbourTableError(
        fmt::format("the kernel's neighbour table answer is malformed ({})", what), EPROTO);
}

template <typename T> T copied(std::span<const std::byte> bytes) {
    T value{};
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

} // namespace

NeighbourDumpParser::NeighbourDumpParser(std::uint32_t sequence, std::uint32_t port,
                                         long ticksPerSecond)
    : m_sequence(sequence)
    , m_port(port)
    , m_ticksPerSecond(ticksPerSecond > 0 ? ticksPerSecond : 100) {}

std::chrono::milliseconds NeighbourDumpParser::ageResolution() const noexcept {
    return std::chrono::milliseconds((1000 + m_ticksPerSecond - 1) / m_ticksPerSecond);
}

long NeighbourDumpParser::clockTicksPerSecond() noexcept {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}

bool NeighbourDumpParser::feed(std::span<const std::byte> datagram) {
    while (!m_done && !datagram.empty()) {
        if (datagram.size() < sizeof(nlmsghdr)) malformed("a truncated message header");
        const auto header = copied<nlmsghdr>(datagram);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size())
            malformed("a message longer than its datagram");
        const auto message = datagram.first(header.nlmsg_len);
        const auto payload = message.subspan(sizeof(nlmsghdr));
        datagram =
            datagram.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));

        // Answers to another request on the same socket, or broadcasts, are
        // not part of this dump.
        if (header.nlmsg_seq != m_sequence || (m_port != 0 && header.nlmsg_pid != m_port)) continue;
        if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) m_interrupted = true;
        switch (header.nlmsg_type) {
        case NLMSG_DONE:
            m_done = true;
            break;
        case NLMSG_ERROR: {
            if (payload.size() < sizeof(int)) malformed("a truncated error message");
            const int error = -copied<int>(payload);
            if (error == 0) break; // an acknowledgement
            throw NeighbourTableError(systemText(error), error);
        }
        case NLMSG_OVERRUN:
            throw NeighbourTableError("the kernel's neighbour table answer overran its buffer",
                                      ENOBUFS);
        case RTM_NEWNEIGH:
            readNeighbour(payload);
            break;
        default:
            break;
        }
    }
    return m_done;
}

void NeighbourDumpParser::readNeighbour(std::span<const std::byte> payload) {
    if (payload.size() < sizeof(ndmsg)) malformed("a truncated neighbour message");
    const auto head = copied<ndmsg>(payload);
    NeighbourEntry entry;
    entry.family = head.ndm_family;
    entry.interfaceIndex = head.ndm_ifindex;
    entry.state = head.ndm_state;
    const std::size_t addressLength = head.ndm_family == AF_INET    ? 4
                                      : head.ndm_family == AF_INET6 ? 16
                                                                    : 0;

    auto attributes =
        payload.subspan(std::min<std::size_t>(NLMSG_ALIGN(sizeof(ndmsg)), payload.size()));
    bool haveDestination = false;
    while (!attributes.empty()) {
        if (attributes.size() < sizeof(rtattr)) malformed("a truncated attribute");
        const auto attribute = copied<rtattr>(attributes);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > attributes.size())
            malformed("an attribute longer than its message");
        const auto value = attributes.subspan(RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
        attributes = attributes.subspan(
            std::min<std::size_t>(RTA_ALIGN(attribute.rta_len), attributes.size()));
        switch (attribute.rta_type & NLA_TYPE_MASK) {
        case NDA_DST: {
            if (addressLength == 0) break;
            if (value.size() != addressLength) malformed("a destination of the wrong length");
            std::array<char, INET6_ADDRSTRLEN> text{};
            if (::inet_ntop(head.ndm_family, value.data(), text.data(), text.size()) == nullptr)
                malformed("an unreadable destination");
            entry.address = text.data();
            haveDestination = true;
            break;
        }
        case NDA_LLADDR: {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
            entry.hardwareAddress.assign(bytes, bytes + value.size());
            break;
        }
        case NDA_CACHEINFO: {
            if (value.size() < sizeof(nda_cacheinfo)) malformed("a truncated cache record");
            // Ages in clock ticks, rounded down by the kernel.
            const auto info = copied<nda_cacheinfo>(value);
            entry.confirmedAge = std::chrono::milliseconds(
                std::int64_t(info.ndm_confirmed) * 1000 / m_ticksPerSecond);
            break;
        }
        default:
            break;
        }
    }
    // Bridge forwarding entries and other families share the dump; only
    // IP neighbours belong in this table.
    if (addressLength == 0 || !haveDestination) return;
    m_entries.push_back(std::move(entry));
}

namespace NeighbourTableReader {

std::vector<std::byte> dumpRequest(std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        ndmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.ndm_family = AF_UNSPEC;
    std::vector<std::byte> bytes(request.header.nlmsg_len);
    std::memcpy(bytes.data(), &request, bytes.size());
    return bytes;
}

NeighbourTable dump(NeighbourTransport& transport, const InterfaceName& names,
                    std::uint32_t sequence) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt, ++sequence) {
        // Taken before the kernel counts the ages, so that none of them is
        // read as more recent than it is.
        const auto askedAt = std::chrono::steady_clock::now();
        transport.send(dumpRequest(sequence));
        NeighbourDumpParser parser(sequence, transport.port());
        while (!parser.feed(transport.receive())) {
        }
        // A dump the kernel interrupted may miss rows; the last attempt is
        // taken as it is, since a busy table may never hold still.
        if (parser.interrupted() && attempt < attempts) continue;
        NeighbourTable table;
        table.entries = std::move(parser.entries());
        table.readAt = askedAt;
        table.answeredAt = std::chrono::steady_clock::now();
        table.ageResolution = parser.ageResolution();
        if (names) {
            std::map<int, std::string> known; // a /16 holds thousands of rows on few links
            for (auto& entry : table.entries) {
                auto [at, fresh] = known.try_emplace(entry.interfaceIndex);
                if (fresh) at->second = names(entry.interfaceIndex);
                entry.interfaceName = at->second;
            }
        }
        return table;
    }
}

NeighbourTable fromProcARP(std::string_view text) {
    NeighbourTable table;
    table.statesKnown = false;
    bool header = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (std::exchange(header, false)) continue;
        // IP address, HW type, Flags, HW address, Mask, Device
        std::vector<std::string_view> columns;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
                if (i > start) columns.push_back(line.substr(start, i - start));
                start = i + 1;
            }
        }
        if (columns.size() < 6) continue;
        unsigned long flags = 0;
        try {
            flags = std::stoul(std::string(columns[2]), nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        // ATF_COM: complete. An incomplete row shows an all-zero address.
        if ((flags & 0x2) == 0) continue;
        NeighbourEntry entry;
        entry.family = AF_INET;
        entry.address = std::string(columns[0]);
        entry.interfaceName = std::string(columns[5]);
        std::string_view mac = columns[3];
        bool valid = true;
        while (valid && !mac.empty()) {
            const auto colon = mac.find(':');
            const auto piece = mac.substr(0, colon);
            mac = colon == std::string_view::npos ? std::string_view{} : mac.substr(colon + 1);
            unsigned value = 0;
            valid = !piece.empty() && piece.size() <= 2;
            for (const char c : piece) {
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                if (digit < 0) valid = false;
                value = value * 16 + static_cast<unsigned>(std::max(digit, 0));
            }
            entry.hardwareAddress.push_back(static_cast<std::uint8_t>(value));
        }
        if (!valid) entry.hardwareAddress.clear();
        table.entries.push_back(std::move(entry));
    }
    return table;
}

namespace {

class NetlinkSocket final : public NeighbourTransport {
public:
    NetlinkSocket()
        : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (!m_fd) fail("open");
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        if (::bind(m_fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            fail("bind");
        socklen_t length = sizeof local;
        if (::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            fail("bind");
        m_port = local.nl_pid;
        // A kernel that stops answering must not hold the scan forever.
        const timeval wait{5, 0};
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }

    void send(std::span<const std::byte> request) override {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        ssize_t sent = -1;
        do {
            sent = ::sendto(m_fd.get(), request.data(), request.size(), 0,
                            reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) fail("send");
        if (static_cast<std::size_t>(sent) != request.size()) malformed("a request sent in part");
    }

    std::vector<std::byte> receive() override {
        while (true) {
            auto datagram = receiveOne();
            if (datagram) return std::move(*datagram);
        }
    }

    std::uint32_t port() const override { return m_port; }

private:
    /// The next datagram; nothing for one that did not come from the kernel.
    std::optional<std::vector<std::byte>> receiveOne() {
        // Sized by a peek first, so that no datagram is cut short.
        ssize_t size = -1;
        do {
            size = ::recv(m_fd.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
        } while (size < 0 && errno == EINTR);
        if (size < 0) fail("read");
        std::vector<std::byte> buffer(static_cast<std::size_t>(std::max<ssize_t>(size, 1)));
        sockaddr_nl from{};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        ssize_t got = -1;
        do {
            got = ::recvmsg(m_fd.get(), &message, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) fail("read");
        if ((message.msg_flags & MSG_TRUNC) != 0) malformed("a datagram cut short");
        if (got == 0) malformed("an empty datagram");
        // Only the kernel speaks for the table.
        if (from.nl_pid != 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }

    [[noreturn]] static void fail(const char* step) {
        const int error = errno;
        throw NeighbourTableError(
            fmt::format("cannot {} the kernel's neighbour table: {}", step, systemText(error)),
            error);
    }

    FileDescriptor m_fd;
    std::uint32_t m_port = 0;
};

bool refused(int error) {
    return error == EPERM || error == EACCES || error == EAFNOSUPPORT || error == EPROTONOSUPPORT ||
           error == EOPNOTSUPP || error == ENOSYS;
}

std::string interfaceName(int index) {
    std::array<char, IF_NAMESIZE> name{};
    if (index <= 0 || ::if_indextoname(static_cast<unsigned>(index), name.data()) == nullptr)
        return {};
    return name.data();
}

} // namespace

NeighbourTable read(const OpenTransport& open, const InterfaceName& names,
                    const std::filesystem::path& procTable) {
    try {
        const auto transport = open();
        return dump(*transport, names);
    } catch (const NeighbourTableError& error) {
        if (!refused(error.errorNumber())) throw;
    }
    try {
        return fromProcARP(readWholeFile(procTable));
    } catch (const FileError& error) {
        throw NeighbourTableError(error.what(), error.errorNumber());
    }
}

NeighbourTable read() {
    return read([] { return std::make_unique<NetlinkSocket>(); }, interfaceName, "/proc/net/arp");
}

} // namespace NeighbourTableReader

} // namespace reelkit
