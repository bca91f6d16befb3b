#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reelkit::test {

/// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests: it answers
/// each connection with the canned response for the request's path (query
/// left out) and records every request head it read.
class LoopbackHTTPServer {
public:
    LoopbackHTTPServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackHTTPServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    /// Sets the raw response (status line, headers, blank line, body) for `path`.
    void respond(const std::string& path, std::string raw) {
        std::lock_guard lock(m_mutex);
        m_responses[path] = std::move(raw);
    }

    /// After the response for `path` the connection is held open, sending
    /// nothing more, until the client gives up and closes it.
    void stallAfter(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_stalling.insert(path);
    }

    /// A response with a status, a body and, when `withLength`, its length.
    static std::string response(int status, const std::string& body, bool withLength = true,
                                const std::string& extraHeaders = "") {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\nConnection: close\r\n" + extraHeaders;
        if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return head + "\r\n" + body;
    }

    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (true) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            std::string reply = response(404, "");
            bool stall = false;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(head);
                const auto start = head.find(' ') + 1;
                const auto end = head.find_first_of(" ?", start);
                const auto found = m_responses.find(head.substr(start, end - start));
                if (found != m_responses.end()) reply = found->second;
                stall = m_stalling.count(head.substr(start, end - start)) > 0;
            }
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const auto wrote = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) break;
                sent += static_cast<std::size_t>(wrote);
            }
            if (!stall) ::shutdown(client, SHUT_WR);
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
            ::close(client);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_responses;
    std::set<std::string> m_stalling;
    std::vector<std::string> m_requests;
};

} // namespace reelkit::test
