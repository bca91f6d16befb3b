#pragma once

#include <cstdint>
#include <fstream>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace reelkit::test {

/// Whether the loopback `port` can be bound now (and listened on, when
/// `listen` is set); the socket is closed again at once.
inline bool loopbackPortBindable(int port, bool listen = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       (!listen || ::listen(fd, 1) == 0);
    ::close(fd);
    return bound;
}

/// A port on the loopback address that nothing listens on right now. It
/// lies outside the kernel's ephemeral range, from which every bind to port
/// 0 and every outgoing connection on this machine take theirs: a port
/// picked there can be taken by any process before the server binds it.
/// Picked at random, so that test programs running side by side rarely meet.
inline int freeLoopbackPort() {
    int ephemeralLow = 32768, ephemeralHigh = 60999;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range)
        range >> ephemeralLow >> ephemeralHigh;
    const bool below = ephemeralLow - 1024 >= 4096;
    const int low = below ? 1024 : ephemeralHigh + 1;
    const int high = below ? ephemeralLow - 1 : 65535;
    std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = pick(random);
        if (loopbackPortBindable(port)) return port;
    }
    return 0;
}

} // namespace reelkit::test
