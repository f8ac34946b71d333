// HTTP GET through libcurl, loaded on first use, and host-name lookup through the resolver.
//
// libcurl is opened with dlopen rather than linked: linking it costs every start of the
// interpreter 15-19 ms for a library most scripts never use. Its header gives the types and
// constants only; every entry point is found with dlsym.
#include "host/net.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

// The header's type-checking macros wrap the library's own function names, which are never
// called here; the entry points are called through pointers of the right type instead.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <string>

namespace vanto::host::net {

namespace {

// --- the HTTP library ------------------------------------------------------------------------

struct CurlLibrary {
    bool ready = false;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
};

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    return out != nullptr;
}

// Opened once and kept for the life of the process, like everything else here; a library that
// cannot be loaded is not looked for again.
CurlLibrary load_curl() {
    CurlLibrary lib;
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return lib;
    CURLcode (*global_init)(long) = nullptr;
    if (!resolve(handle, "curl_global_init", global_init) || !resolve(handle, "curl_easy_init", lib.easy_init) ||
        !resolve(handle, "curl_easy_setopt", lib.easy_setopt) ||
        !resolve(handle, "curl_easy_perform", lib.easy_perform) ||
        !resolve(handle, "curl_easy_cleanup", lib.easy_cleanup))
        return lib;
    // The one global initialisation, before any handle exists: the interpreter has one thread,
    // so the library's rule that nothing else may run meanwhile holds by construction.
    lib.ready = global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return lib;
}

const CurlLibrary& curl_library() {
    static const CurlLibrary lib = load_curl();
    return lib;
}

// A dead server is given up on after this; the caller's limits bound the rest of a transfer.
constexpr long kConnectTimeoutSeconds = 30;
// What a browser allows; a loop of redirects ends as a failure instead of going round for ever.
constexpr long kMaxRedirects = 10;

struct BodySink {
    std::string* body;
    size_t max;
};

// Returning fewer bytes than were offered makes libcurl abort the transfer, which is how a body
// over the limit (or memory running out) ends as a failure. No exception may cross into C.
size_t append_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* sink = static_cast<BodySink*>(user);
    size_t n = size * count;
    if (n > sink->max - sink->body->size()) return 0;
    try {
        sink->body->append(data, n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return n;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// --- name resolution -------------------------------------------------------------------------

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

AddrInfoList lookup(const char* host, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0) return AddrInfoList();
    return AddrInfoList(list);
}

}  // namespace

bool http_get(std::string_view url, std::string& body, size_t max_body, const HttpLimits& limits) {
    body.clear();
    // Only the web's two schemes: libcurl would otherwise read file:// names, speak FTP, or
    // guess a scheme for a bare host name. A NUL would cut the url short of what the script
    // names, so such a url is refused rather than fetched as a shorter one.
    if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://")) return false;
    if (url.find('\0') != std::string_view::npos) return false;
    const CurlLibrary& lib = curl_library();
    if (!lib.ready) return false;
    std::unique_ptr<CURL, void (*)(CURL*)> handle(lib.easy_init(), lib.easy_cleanup);
    if (!handle) return false;
    CURL* h = handle.get();
    std::string target(url);
    BodySink sink{&body, max_body};
    auto set = lib.easy_setopt;
    // Variadic arguments: numbers must go as long, texts as char*, exactly as the library
    // reads them back.
    bool ok = set(h, CURLOPT_URL, target.c_str()) == CURLE_OK &&
              set(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              set(h, CURLOPT_USERAGENT, "VANTO2-clone/1.0") == CURLE_OK &&
              set(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              set(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
              set(h, CURLOPT_CONNECTTIMEOUT, std::min(kConnectTimeoutSeconds, std::max(limits.total_seconds, 1L))) == CURLE_OK &&
              set(h, CURLOPT_TIMEOUT, std::max(limits.total_seconds, 1L)) == CURLE_OK &&
              set(h, CURLOPT_LOW_SPEED_LIMIT, std::max(limits.min_bytes_per_second, 0L)) == CURLE_OK &&
              set(h, CURLOPT_LOW_SPEED_TIME, std::max(limits.min_rate_seconds, 1L)) == CURLE_OK &&
              // Time-outs by signal would interrupt the interpreter's own system calls.
              set(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              set(h, CURLOPT_WRITEFUNCTION, &append_body) == CURLE_OK &&
              set(h, CURLOPT_WRITEDATA, static_cast<void*>(&sink)) == CURLE_OK;
    if (!ok) return false;
    // Best effort: a library older than these options still refuses file:// in redirects by
    // default, and the write callback enforces the size limit whatever the server announces.
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    // A failed transfer gives nothing, even when part of a body has arrived: a cut-off page
    // would reach the script as if it were whole.
    if (lib.easy_perform(h) != CURLE_OK || body.empty()) {
        body.clear();
        return false;
    }
    return true;
}

bool dns_resolve(std::string_view host, std::string& out) {
    out.clear();
    if (host.empty()) {
        char name[512];
        if (gethostname(name, sizeof name - 1) != 0) return false;
        name[sizeof name - 1] = '\0';  // a name cut to fit is not terminated
        out = name;
        return true;
    }
    std::string name(host);
    if (name.find('\0') != std::string::npos) return false;
    // IPv4 first, as most scripts mean to reach a host through it; a host with no IPv4 address
    // (or an IPv6 literal) still resolves through the second lookup.
    AddrInfoList list = lookup(name.c_str(), AF_INET);
    if (!list) list = lookup(name.c_str(), AF_UNSPEC);
    if (!list) return false;
    char text[128];
    if (getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return false;
    out = text;
    return !out.empty();
}

}  // namespace vanto::host::net
