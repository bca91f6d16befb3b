/*
 * Builds netlink answers byte by byte and checks which neighbours, ages and errors the reader
 * makes of them. The helpers work from the inside out: attributes go into a neighbour's payload,
 * message() puts a header before it, and joined() packs several into one datagram. The bytes go
 * straight to a NeighbourDumpParser, or by way of ReplayTransport to NeighbourTableReader, which
 * sends the request and receives until the end message. Sequence number and port tie an answer to
 * its request, so helpers and parsers use the same two constants unless a test wants a mismatch.
 * The /proc text is covered as the fallback, and the last test reads the machine's real table.
 */
#include "platform/NeighbourTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <optional>

#include <fmt/format.h>

namespace reelkit {
namespace {

using Bytes = std::vector<std::byte>;
// The parser skips messages with another sequence number or port. The values here are arbitrary
// and just have to agree on both sides.
constexpr std::uint32_t sequence = 7;
constexpr std::uint32_t port = 4242;

// Copies a kernel structure as it lies in memory, which is right for netlink, since it uses the
// host's byte order.
void append(Bytes& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Messages in one datagram start on four-byte boundaries. The bytes added by resize are zero.
void pad(Bytes& out) {
    out.resize(NLMSG_ALIGN(out.size()));
}

/// One netlink message: header, then `payload`; the length is the real one
/// unless `claimedLength` says otherwise.
Bytes message(std::uint16_t type, const Bytes& payload, std::uint16_t flags = NLM_F_MULTI,
              std::uint32_t seq = sequence, std::uint32_t pid = port,
              std::uint32_t claimedLength = 0) {
    nlmsghdr header{};
    // The length covers header and payload but not the padding behind them: a payload of 2 bytes
    // gives 18, while the message takes up 20.
    header.nlmsg_len =
        claimedLength ? claimedLength : static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = seq;
    header.nlmsg_pid = pid;
    Bytes out;
    append(out, &header, sizeof header);
    out.insert(out.end(), payload.begin(), payload.end());
    pad(out);
    return out;
}

// As with messages, rta_len counts the four-byte head and the value but not the padding: a
// six-byte hardware address gives 10 and takes up 12. Rounding the whole buffer is enough, because
// the neighbour head before the attributes is 12 bytes long and so already aligned.
void attribute(Bytes& out, std::uint16_t type, const Bytes& value) {
    rtattr head{};
    head.rta_len = static_cast<std::uint16_t>(RTA_LENGTH(value.size()));
    head.rta_type = type;
    append(out, &head, sizeof head);
    out.insert(out.end(), value.begin(), value.end());
    out.resize(RTA_ALIGN(out.size()));
}

// Gives the address in network byte order, 4 or 16 bytes long. The check catches a mistyped
// address in a test, which would otherwise go on as zeroes.
Bytes addressBytes(int family, const char* text) {
    Bytes out(family == AF_INET ? 4 : 16);
    EXPECT_EQ(::inet_pton(family, text, out.data()), 1) << text;
    return out;
}

/// The kernel's cache record of a row confirmed `confirmedTicks` ago (and
/// used and updated at other times, which say nothing of its host).
Bytes cacheInfo(std::uint32_t confirmedTicks) {
    nda_cacheinfo info{};
    info.ndm_confirmed = confirmedTicks;
    // The other two times differ from the confirmed one, so reading the wrong field shows: 250
    // ticks give 125 for used and 257 for updated.
    info.ndm_used = confirmedTicks / 2;
    info.ndm_updated = confirmedTicks + 7;
    info.ndm_refcnt = 1;
    Bytes out;
    append(out, &info, sizeof info);
    return out;
}

// The payload of a neighbour message. A null address, an empty mac or an empty confirmedTicks
// leaves that attribute out altogether, which differs from sending it empty. By default a row was
// confirmed at the very moment of the dump.
Bytes neighbour(int family, const char* address, std::uint16_t state, Bytes mac = {},
                int index = 2, std::optional<std::uint32_t> confirmedTicks = 0) {
    ndmsg head{};
    head.ndm_family = static_cast<std::uint8_t>(family);
    head.ndm_ifindex = index;
    head.ndm_state = state;
    Bytes out;
    append(out, &head, sizeof head);
    pad(out);
    if (address) attribute(out, NDA_DST, addressBytes(family, address));
    if (!mac.empty()) attribute(out, NDA_LLADDR, mac);
    if (confirmedTicks) attribute(out, NDA_CACHEINFO, cacheInfo(*confirmedTicks));
    return out;
}

// Six bytes that differ in the last one alone, so a row can be told by it: mac(9) is
// 02:00:00:00:00:09.
Bytes mac(std::uint8_t last) {
    return {std::byte{2}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{last}};
}

// The message that ends a dump. Its payload is one int, a zero status.
Bytes done(std::uint32_t seq = sequence) {
    return message(NLMSG_DONE, Bytes(sizeof(int)), NLM_F_MULTI, seq);
}

// Netlink carries errors as negative errno values, hence the minus sign. A code of 0 is no error
// but an acknowledgement.
Bytes error(int code, std::uint32_t seq = sequence) {
    nlmsgerr body{};
    body.error = -code;
    Bytes payload;
    append(payload, &body, sizeof body);
    return message(NLMSG_ERROR, payload, 0, seq);
}

// The parts are already padded by message(), so each still starts on a boundary when they are
// simply put one behind the other.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(NeighbourDump, ReadsEveryStateOfBothFamilies) {
    // Just reachable and permanent rows count as confirmed. Stale, delay and probe rows can still
    // be used, as their hardware address is known, while failed, incomplete and noarp ones are
    // neither. All rows carry a confirmation age of 0, so the differences come from the state
    // alone.
    const struct {
        int family;
        const char* address;
        std::uint16_t state;
        bool confirmed;
        bool usable;
    } rows[] = {
        {AF_INET, "10.0.0.1", NUD_REACHABLE, true, true},
        {AF_INET, "10.0.0.2", NUD_STALE, false, true},
        {AF_INET, "10.0.0.3", NUD_DELAY, false, true},
        {AF_INET, "10.0.0.4", NUD_PROBE, false, true},
        {AF_INET, "10.0.0.5", NUD_FAILED, false, false},
        {AF_INET, "10.0.0.6", NUD_INCOMPLETE, false, false},
        {AF_INET, "10.0.0.7", NUD_PERMANENT, true, true},
        {AF_INET, "224.0.0.251", NUD_NOARP, false, false},
        {AF_INET6, "fe80::1", NUD_REACHABLE, true, true},
        {AF_INET6, "2001:db8::42", NUD_STALE, false, true},
        {AF_INET6, "2001:db8::43", NUD_FAILED, false, false},
    };
    // The parser's states are compared with the kernel's numbers below, which works as long as
    // both sets have the same values. A difference would stop the build here.
    static_assert(NUD_REACHABLE == NeighbourState::reachable &&
                  NUD_STALE == NeighbourState::stale && NUD_DELAY == NeighbourState::delay &&
                  NUD_PROBE == NeighbourState::probe && NUD_FAILED == NeighbourState::failed &&
                  NUD_INCOMPLETE == NeighbourState::incomplete &&
                  NUD_PERMANENT == NeighbourState::permanent && NUD_NOARP == NeighbourState::noarp);
    Bytes datagram;
    std::uint8_t n = 0;
    for (const auto& row : rows) {
        // The last byte of the hardware address counts up from 1, so it must equal i + 1 in the
        // loop that checks the entries.
        const auto part =
            message(RTM_NEWNEIGH, neighbour(row.family, row.address, row.state, mac(++n)));
        datagram.insert(datagram.end(), part.begin(), part.end());
    }
    NeighbourDumpParser parser(sequence, port);
    // feed() tells whether the dump has ended: not after the rows, but after the end message that
    // comes in a datagram of its own.
    EXPECT_FALSE(parser.feed(datagram));
    EXPECT_TRUE(parser.feed(done()));
    // Has to stop the test on a mismatch, since the loop uses the index for both lists.
    ASSERT_EQ(parser.entries().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& entry = parser.entries()[i];
        SCOPED_TRACE(rows[i].address);
        EXPECT_EQ(entry.family, rows[i].family);
        EXPECT_EQ(entry.address, rows[i].address);
        EXPECT_EQ(entry.state, rows[i].state);
        EXPECT_EQ(entry.interfaceIndex, 2);
        EXPECT_EQ(entry.hardwareText(), fmt::format("02:00:00:00:00:{:02x}", i + 1));
        EXPECT_EQ(entry.confirmed(), rows[i].confirmed);
        EXPECT_EQ(entry.usable(), rows[i].usable);
    }
}

// The kernel counts a row's last confirmation back from the dump in clock
// ticks; the table says when it asked, so that a confirmation can be set
// against a moment of the caller's (the start of a sweep).
TEST(NeighbourDump, ReadsWhenEachRowWasLastConfirmed) {
    using std::chrono::milliseconds;
    // Ages are rounded down and the resolution up, so that together they enclose the true time: at
    // 300 ticks per second one tick is 3.33 ms, which gives an age of 3 and a resolution of 4. The
    // largest count gives 42,949,672,950 ms at 100 ticks, too much for 32 bits, so the conversion
    // needs wider numbers. A row without a cache record has no age, which is not the same as age
    // 0.
    const struct {
        long ticksPerSecond;
        std::optional<std::uint32_t> ticks;
        std::optional<milliseconds> age;
        milliseconds resolution; // how much earlier the confirmation may lie
    } cases[] = {
        {100, 0, milliseconds(0), milliseconds(10)},
        {100, 1, milliseconds(10), milliseconds(10)},
        {100, 250, milliseconds(2500), milliseconds(10)},
        {100, 360'000, milliseconds(3'600'000), milliseconds(10)},
        {100, 0xffffffffu, milliseconds(42'949'672'950), milliseconds(10)},
        {250, 1, milliseconds(4), milliseconds(4)},
        {250, 1000, milliseconds(4000), milliseconds(4)},
        {300, 1, milliseconds(3), milliseconds(4)},
        {1000, 7, milliseconds(7), milliseconds(1)},
        {100, std::nullopt, std::nullopt, milliseconds(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ticks ? std::int64_t(*c.ticks) : -1) << " ticks at "
                                        << c.ticksPerSecond);
        NeighbourDumpParser parser(sequence, port, c.ticksPerSecond);
        // Rows can be read as soon as they have been fed, so no end message is needed here.
        parser.feed(message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE, mac(1), 2, c.ticks)));
        ASSERT_EQ(parser.entries().size(), 1u);
        EXPECT_EQ(parser.entries()[0].confirmedAge, c.age);
        EXPECT_EQ(parser.ageResolution(), c.resolution);
    }
    EXPECT_EQ(NeighbourDumpParser::clockTicksPerSecond(), ::sysconf(_SC_CLK_TCK));
}

TEST(NeighbourTable, AConfirmationCountsAsNewOnlyWhenItCertainlyFollowsTheEarlierTable) {
    // Two reads of the kernel's table, the second 1 s after the first; each
    // answer took 2 ms and its ages are in 10 ms ticks, rounded down.
    using namespace std::chrono;
    const auto first = steady_clock::time_point(hours(1));
    const auto tableAt = [](steady_clock::time_point asked) {
        NeighbourTable table;
        table.readAt = asked;
        table.answeredAt = asked + milliseconds(2);
        table.ageResolution = milliseconds(10);
        return table;
    };
    // Address and interface index stay the same throughout, so the case with "eth1" shows that the
    // interface's name takes part in finding the earlier row.
    const auto row = [](std::optional<milliseconds> age, std::string interfaceName = "eth0") {
        NeighbourEntry entry;
        entry.family = AF_INET;
        entry.address = "10.0.0.9";
        entry.interfaceIndex = 2;
        entry.interfaceName = std::move(interfaceName);
        entry.confirmedAge = age;
        return entry;
    };
    // Counted in ms from the first read, the earlier confirmation of age 0 may lie as late as 2,
    // when the answer was in. A row read at 1000 with age 980 was confirmed at 1000 - 980 - 10 =
    // 10 at the earliest, so it is new. With age 990 that bound is 0, so it may be the same one
    // and does not count.
    const struct {
        const char* what;
        std::optional<NeighbourEntry> before; // nothing: the earlier table had no such row
        std::optional<milliseconds> ageNow;
        bool confirmedAfter;
    } cases[] = {
        {"the same confirmation, read 1 s apart", row(milliseconds(0)), milliseconds(1000), false},
        {"the same, its ticks rounded the other way", row(milliseconds(0)), milliseconds(990), false},
        {"two ticks after the earlier one", row(milliseconds(0)), milliseconds(980), true},
        {"an hour-old row confirmed again", row(milliseconds(3'600'000)), milliseconds(500), true},
        {"no row before, confirmed during", std::nullopt, milliseconds(500), true},
        {"no row before, confirmed as it was read", std::nullopt, milliseconds(1000), true},
        {"no row before, confirmed long before it", std::nullopt, milliseconds(60'000), false},
        {"a row of another interface before", row(milliseconds(0), "eth1"), milliseconds(990), true},
        {"no age before, confirmed after", row(std::nullopt), milliseconds(500), true},
        {"no age before, confirmed around it", row(std::nullopt), milliseconds(995), false},
        {"no age now", row(milliseconds(0)), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto earlier = tableAt(first);
        // Without a row in the earlier table the test is milder: age 1000, around the moment of
        // the first read, already counts as new, while 60,000 is clearly older.
        if (c.before) earlier.entries.push_back(*c.before);
        auto later = tableAt(first + seconds(1));
        later.entries.push_back(row(c.ageNow));
        EXPECT_EQ(later.confirmedAfter(later.entries[0], earlier), c.confirmedAfter);
    }
}

TEST(NeighbourDump, SkipsWhatIsNotOneOfItsNeighbours) {
    // A bridge's forwarding entry arrives as the same message type but belongs to neither IP
    // family, so the family has to be looked at before the attributes.
    ndmsg bridge{};
    bridge.ndm_family = AF_BRIDGE;
    Bytes bridgeRow;
    append(bridgeRow, &bridge, sizeof bridge);
    attribute(bridgeRow, NDA_LLADDR, mac(9));
    NeighbourDumpParser parser(sequence, port);
    parser.feed(joined({
        message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE, mac(1)), NLM_F_MULTI,
                sequence + 1),
        message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.2", NUD_REACHABLE, mac(2)), NLM_F_MULTI,
                sequence, 99),
        message(RTM_NEWNEIGH, bridgeRow),
        message(RTM_NEWNEIGH, neighbour(AF_INET, nullptr, NUD_REACHABLE, mac(3))),
        message(NLMSG_NOOP, {}),
        message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.4", NUD_INCOMPLETE)),
        error(0), // an acknowledgement
    }));
    // One row of the seven messages is left. It has no hardware address, yet it is kept, because
    // an incomplete neighbour is still a neighbour. The others fall out for their sequence number,
    // port, family, missing address or message type.
    ASSERT_EQ(parser.entries().size(), 1u);
    EXPECT_EQ(parser.entries()[0].address, "10.0.0.4");
    EXPECT_TRUE(parser.entries()[0].hardwareAddress.empty());
    EXPECT_FALSE(parser.entries()[0].usable());
    // Neither the empty message nor the acknowledgement may pass for the end of the dump.
    EXPECT_FALSE(parser.done());
}

TEST(NeighbourDump, RefusesTruncatedAndMalformedAnswers) {
    const auto good = message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE, mac(1)));
    // Built without an address, so that the five-byte one added next is the row's single address,
    // and it fits neither family.
    Bytes wrongLength = neighbour(AF_INET, nullptr, NUD_REACHABLE);
    attribute(wrongLength, NDA_DST, Bytes(5));
    Bytes longAttribute = neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE);
    rtattr overlong{};
    // Claims 64 bytes while just the four-byte head follows, so trusting the length would read
    // past the message.
    overlong.rta_len = 64;
    overlong.rta_type = NDA_LLADDR;
    append(longAttribute, &overlong, sizeof overlong);
    ndmsg head{};
    Bytes shortNeighbour;
    append(shortNeighbour, &head, sizeof head - 2);
    // The usual cache record is left out here, so that the short one, 8 of its 16 bytes, is the
    // one the parser meets.
    Bytes shortCache = neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE, mac(1), 2, std::nullopt);
    attribute(shortCache, NDA_CACHEINFO, Bytes(8));

    const struct {
        const char* name;
        Bytes datagram;
    } cases[] = {
        {"half a header", Bytes(good.begin(), good.begin() + 8)},
        {"a message cut short", Bytes(good.begin(), good.end() - 4)},
        {"a length under a header", message(RTM_NEWNEIGH, {}, NLM_F_MULTI, sequence, port, 8)},
        {"a neighbour shorter than its head", message(RTM_NEWNEIGH, shortNeighbour)},
        {"an address of five bytes", message(RTM_NEWNEIGH, wrongLength)},
        {"an attribute past its message", message(RTM_NEWNEIGH, longAttribute)},
        {"a cache record cut short", message(RTM_NEWNEIGH, shortCache)},
        {"an error without its code", message(NLMSG_ERROR, Bytes(2), 0)},
        {"an error", joined({good, error(EPERM)})},
        {"an overrun", message(NLMSG_OVERRUN, Bytes(4))},
    };
    for (const auto& c : cases) {
        // A new parser for each case, so nothing carries over from one refused datagram to the
        // next.
        NeighbourDumpParser parser(sequence, port);
        EXPECT_THROW(parser.feed(c.datagram), NeighbourTableError) << c.name;
    }
    // The code is sent as -EACCES and must come out positive, as a plain errno value. The choice
    // between falling back to /proc and failing depends on that number.
    NeighbourDumpParser refused(sequence, port);
    try {
        refused.feed(error(EACCES));
        ADD_FAILURE();
    } catch (const NeighbourTableError& e) {
        EXPECT_EQ(e.errorNumber(), EACCES);
    }
}

/// Answers a dump with prepared datagrams, one per receive.
class ReplayTransport final : public NeighbourTransport {
public:
    // The outer list is used up by send() and the inner one by receive(), so a test lays out in
    // advance what follows each request.
    std::deque<std::deque<Bytes>> answers; // one list per request
    std::vector<Bytes> requests;
    void send(std::span<const std::byte> request) override {
        requests.emplace_back(request.begin(), request.end());
        if (answers.empty()) throw NeighbourTableError("no more answers");
        // Whatever was left unread of the answer before is dropped here, so a repeated request
        // starts with its own datagrams.
        current = std::move(answers.front());
        answers.pop_front();
    }
    std::vector<std::byte> receive() override {
        // Fails like a socket with nothing to read, so a dump that lacks its end message makes the
        // test fail instead of hang.
        if (current.empty()) throw NeighbourTableError("nothing more to read", EAGAIN);
        auto next = std::move(current.front());
        current.pop_front();
        return next;
    }
    // The full name is needed because inside this class "port" means the method and not the
    // constant.
    std::uint32_t port() const override { return ::reelkit::port; }

private:
    std::deque<Bytes> current;
};

TEST(NeighbourDump, ReadsAMultipartDumpUpToItsEnd) {
    ReplayTransport transport;
    // Rows come alone and two to a datagram, to show that both are read. The row behind the end
    // message must stay out of the table, which therefore has three entries and not four.
    transport.answers.push_back({
        message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE, mac(1), 3)),
        joined({message(RTM_NEWNEIGH, neighbour(AF_INET6, "fe80::2", NUD_STALE, mac(2), 3)),
                message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.3", NUD_FAILED, {}, 4))}),
        done(),
        message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.9", NUD_REACHABLE, mac(9))),
    });
    const auto before = std::chrono::steady_clock::now();
    // Stands in for the system's index lookup: 3 is "eth0", and 4 has no name, which leaves the
    // row in the table with an empty one.
    const auto table = NeighbourTableReader::dump(
        transport, [](int index) { return index == 3 ? std::string("eth0") : std::string(); },
        sequence);
    EXPECT_TRUE(table.statesKnown);
    // The two times must enclose the exchange, since ages are counted back from a moment somewhere
    // between them.
    EXPECT_GE(table.readAt, before);
    EXPECT_GE(table.answeredAt, table.readAt);
    EXPECT_LE(table.answeredAt, std::chrono::steady_clock::now());
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[0].interfaceName, "eth0");
    EXPECT_EQ(table.entries[1].address, "fe80::2");
    EXPECT_EQ(table.entries[2].interfaceName, "");
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0], NeighbourTableReader::dumpRequest(sequence));
    nlmsghdr header{};
    // Copied out instead of cast, as a byte vector is no nlmsghdr object to read through a
    // pointer.
    std::memcpy(&header, transport.requests[0].data(), sizeof header);
    EXPECT_EQ(header.nlmsg_type, RTM_GETNEIGH);
    EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    EXPECT_EQ(header.nlmsg_seq, sequence);

    // A dump without its end fails rather than passing for the whole table.
    ReplayTransport endless;
    // One datagram without an end message: the second receive() throws, and the row already read
    // must not be returned.
    endless.answers.push_back(
        {message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE, mac(1)))});
    EXPECT_THROW(NeighbourTableReader::dump(endless, {}, sequence), NeighbourTableError);
}

TEST(NeighbourDump, AsksAgainWhenTheKernelInterruptedTheDump) {
    ReplayTransport transport;
    // The flag says that the table changed while it was being dumped, so these rows may be
    // incomplete. They are thrown away although an end message follows.
    transport.answers.push_back(
        {message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.1", NUD_REACHABLE, mac(1)),
                 NLM_F_MULTI | NLM_F_DUMP_INTR),
         done()});
    // The second request goes out under the next sequence number, so late datagrams of the first
    // dump cannot mix with this answer.
    transport.answers.push_back(
        {message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.2", NUD_REACHABLE, mac(2)), NLM_F_MULTI,
                 sequence + 1),
         message(NLMSG_DONE, Bytes(4), NLM_F_MULTI, sequence + 1)});
    const auto table = NeighbourTableReader::dump(transport, {}, sequence);
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].address, "10.0.0.2");
    EXPECT_EQ(transport.requests.size(), 2u);
}

TEST(NeighbourDump, ProcTableGivesCompleteRowsWithoutStates) {
    // Flag 0x2 marks a complete row. 0x0 has no hardware address yet, "zz" is no number and the
    // last line has too few columns, so all three are passed over without an error, and the
    // heading is no row either.
    const auto table = NeighbourTableReader::fromProcARP(
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.200.0.2       0x1         0x2         02:aa:bb:cc:dd:ee     *        veth0\n"
        "10.200.0.9       0x1         0x0         00:00:00:00:00:00     *        veth0\n"
        "10.200.0.4       0x1         zz          02:aa:bb:cc:dd:04     *        veth0\n"
        "short line\n");
    EXPECT_FALSE(table.statesKnown);
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].hardwareText(), "02:aa:bb:cc:dd:ee");
    EXPECT_EQ(table.entries[0].interfaceName, "veth0");
    // Without a state a complete row counts as usable, because it has an address, but not as
    // confirmed, because nothing tells when it was last heard from.
    EXPECT_FALSE(table.entries[0].state);
    EXPECT_TRUE(table.entries[0].usable());
    EXPECT_FALSE(table.entries[0].confirmed());
}

TEST(NeighbourDump, FallsBackToTheProcTableOnlyWhereNetlinkIsRefused) {
    constexpr std::uint32_t first = 1; // the live reader's first request
    test::TempDir dir;
    const auto proc = dir.write("arp", "IP address HW type Flags HW address Mask Device\n"
                                       "10.0.0.9 0x1 0x2 02:00:00:00:00:09 * eth0\n");
    // Makes a factory that fails as if the netlink socket could not be opened, with the given
    // errno value.
    const auto refusing = [](int error) {
        return [error]() -> std::unique_ptr<NeighbourTransport> {
            throw NeighbourTableError("cannot open", error);
        };
    };
    // Makes a factory whose transport opens and then gives one prepared datagram. The answer is
    // held by copy, so the factory outlives the argument it was made from.
    const auto answering = [](Bytes answer) {
        return [answer]() -> std::unique_ptr<NeighbourTransport> {
            auto transport = std::make_unique<ReplayTransport>();
            transport->answers.push_back({answer});
            return transport;
        };
    };
    // These four say that netlink is forbidden or unsupported here, so asking again would not
    // help, and the poorer /proc table is better than none.
    for (const int error : {EPERM, EACCES, EAFNOSUPPORT, EPROTONOSUPPORT}) {
        const auto table = NeighbourTableReader::read(refusing(error), {}, proc);
        EXPECT_FALSE(table.statesKnown) << error;
        ASSERT_EQ(table.entries.size(), 1u);
        EXPECT_EQ(table.entries[0].address, "10.0.0.9");
    }
    // The kernel's own refusal of the dump.
    EXPECT_FALSE(NeighbourTableReader::read(answering(error(EPERM, first)), {}, proc).statesKnown);
    // Any other failure is not papered over with a table without states.
    EXPECT_THROW(NeighbourTableReader::read(refusing(EAGAIN), {}, proc), NeighbourTableError);
    // An overrun on the way says nothing against netlink itself, so it must reach the caller as an
    // error.
    EXPECT_THROW(NeighbourTableReader::read(answering(error(ENOBUFS, first)), {}, proc),
                 NeighbourTableError);
    // Where the fallback cannot be read either, the call throws, since an empty table would claim
    // that there are no neighbours.
    EXPECT_THROW(NeighbourTableReader::read(refusing(EPERM), {}, dir / "missing"),
                 NeighbourTableError);
    const auto table = NeighbourTableReader::read(
        answering(joined({message(RTM_NEWNEIGH, neighbour(AF_INET, "10.0.0.1", NUD_STALE, mac(1)),
                                  NLM_F_MULTI, first),
                          done(first)})),
        {}, proc);
    EXPECT_TRUE(table.statesKnown);
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].state, NUD_STALE);
}

TEST(NeighbourDump, TheLiveTableReads) {
    // This machine's own table (loopback at least): it must read, with
    // states unless the kernel refuses netlink here.
    NeighbourTable table;
    ASSERT_NO_THROW(table = NeighbourTableReader::read());
    // What the table holds depends on the machine, so no number of rows is expected, just what
    // must be true of any row. An empty table passes.
    for (const auto& entry : table.entries) {
        EXPECT_TRUE(entry.family == AF_INET || entry.family == AF_INET6) << entry.address;
        EXPECT_FALSE(entry.address.empty());
        // States come for the whole table or not at all, depending on which source was read.
        EXPECT_EQ(entry.state.has_value(), table.statesKnown) << entry.address;
    }
}

} // namespace
} // namespace reelkit
