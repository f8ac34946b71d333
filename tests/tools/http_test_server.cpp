// A tiny HTTP server for the network tests: it serves a few fixed pages on 127.0.0.1 while it
// runs the command it is given, and exits with that command's status.
//
//   vanto-http-test-server command [arguments...]
//
// The command finds the server through the environment:
//   VANTO_TEST_HTTP_PORT   the port the server listens on (an ephemeral one)
//   VANTO_TEST_DEAD_PORT   a port on 127.0.0.1 on which nothing listens
// Proxies are switched off for the command, so that every request really reaches this server.
//
// Pages (anything else is a 404 with a short body):
//   /body      200, a short text
//   /bytes     200, bytes that are not plain text: a NUL, a CR LF, a byte above 127
//   /missing   404, with a body
//   /empty     200, an empty body
//   /redirect  302 to /body, with a body of its own that must not be what the client reads
//   /loop      302 to itself, for ever
//   /request   200, the request's method and User-Agent header, separated by one space
//   /large     200, kLargeSize bytes: "0123456789" repeated
//
// Connections are served one at a time on a thread of their own, each closed after one
// response, which is all a sequence of test scripts needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr size_t kLargeSize = 1000000;  // many writes on both sides, quick on any machine
constexpr int kRequestTimeoutMs = 5000;  // a client that sends nothing does not stall the rest

struct Page {
    int status;
    std::string reason;
    std::string body;
    std::string location;
};

// The value of a header of the request head, its name matched ignoring case; empty when absent.
std::string header_value(std::string_view head, std::string_view name) {
    for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
        if (line.size() <= name.size() || line[name.size()] != ':' ||
            strncasecmp(line.data(), name.data(), name.size()) != 0)
            continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        return std::string(line);
    }
    return {};
}

Page page_for(std::string_view method, std::string_view path, std::string_view head) {
    using namespace std::string_literals;
    if (path == "/request") return {200, "OK", std::string(method) + " " + header_value(head, "User-Agent"), ""};
    if (path == "/body") return {200, "OK", "hello from the test server", ""};
    if (path == "/bytes") return {200, "OK", "a\0b\r\n\xE9"s, ""};
    if (path == "/missing") return {404, "Not Found", "no such page", ""};
    if (path == "/empty") return {200, "OK", "", ""};
    if (path == "/redirect") return {302, "Found", "moved", "/body"};
    if (path == "/loop") return {302, "Found", "again", "/loop"};
    if (path == "/large") {
        std::string body;
        body.reserve(kLargeSize);
        while (body.size() < kLargeSize) body += "0123456789";
        body.resize(kLargeSize);
        return {200, "OK", body, ""};
    }
    return {404, "Not Found", "not found", ""};
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The request head, up to the blank line that ends it; empty when the client goes quiet.
std::string read_head(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kRequestTimeoutMs) <= 0) return {};
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return {};
        head.append(buf, static_cast<size_t>(n));
    }
    return head;
}

// A body of a dozen bytes sent one at a time, a fifth of a second apart: a slow server that a
// read with a short deadline gives up on, and one without waits out.
void drip(int fd) {
    constexpr int kBytes = 12;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(kBytes) +
                       "\r\nConnection: close\r\n\r\n";
    if (!send_all(fd, head)) return;
    for (int i = 0; i < kBytes; ++i) {
        poll(nullptr, 0, 200);
        if (!send_all(fd, std::string(1, static_cast<char>('a' + i)))) return;
    }
}

void serve_one(int fd) {
    std::string head = read_head(fd);
    if (head.rfind("GET /drip ", 0) == 0) return drip(fd);
    // "GET /path HTTP/1.1": the path is the second word of the first line.
    size_t a = head.find(' ');
    size_t b = a == std::string::npos ? a : head.find(' ', a + 1);
    if (b == std::string::npos) return;
    std::string_view request(head);
    Page page = page_for(request.substr(0, a), request.substr(a + 1, b - a - 1), request);
    std::string response = "HTTP/1.1 " + std::to_string(page.status) + " " + page.reason + "\r\n" +
                           "Content-Type: text/plain\r\n" +
                           "Content-Length: " + std::to_string(page.body.size()) + "\r\n" +
                           "Connection: close\r\n";
    if (!page.location.empty()) response += "Location: " + page.location + "\r\n";
    response += "\r\n";
    response += page.body;
    send_all(fd, response);
}

void serve(int listener) {
    for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        serve_one(fd);
        close(fd);
    }
}

// A socket bound to an ephemeral port of 127.0.0.1; -1 on failure.
int bind_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vanto-http-test-server command [arguments...]\n");
        return 2;
    }
    int port = 0, dead_port = 0;
    int listener = bind_loopback(port);
    // A port bound and let go at once: nothing listens there, and the kernel hands out other
    // ephemeral ports before it comes round to this one again.
    int dead = bind_loopback(dead_port);
    if (listener < 0 || dead < 0 || listen(listener, 16) != 0) {
        std::perror("vanto-http-test-server");
        return 2;
    }
    close(dead);
    setenv("VANTO_TEST_HTTP_PORT", std::to_string(port).c_str(), 1);
    setenv("VANTO_TEST_DEAD_PORT", std::to_string(dead_port).c_str(), 1);
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    std::thread(serve, listener).detach();

    pid_t pid = fork();
    if (pid < 0) {
        std::perror("vanto-http-test-server: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The serving thread is still blocked in accept: leave without waiting for it.
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    _exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}
