// The network as read sees it: one HTTP GET and one host-name lookup, behind this thin layer so
// that no native knows which library does the work.
//
// Both calls block until they finish and report every failure as false, never raising: to a
// script a url that cannot be read is none. Results are plain strings, not collected memory,
// so nothing here allocates collected storage and the caller builds the script value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vanto::host::net {

// The body of the response to a GET of the url, whatever the status of that response (an
// error page is a body like any other); redirects are followed. False when the url is not an
// http or https one, the transfer fails, the body is empty or longer than `max_body` bytes, or
// the HTTP library cannot be loaded. The library is loaded on the first call, not at start-up.
//
// A transfer ends as a failure when it has taken longer than `total_seconds` in all, or when it
// has averaged fewer than `min_bytes_per_second` for `min_rate_seconds` on end: a server that
// drips a byte at a time cannot hold a read for hours.
struct HttpLimits {
    long total_seconds = 300;
    long min_bytes_per_second = 1024;
    long min_rate_seconds = 30;
};
bool http_get(std::string_view url, std::string& body, size_t max_body, const HttpLimits& limits = {});

// The numeric address of a host name, IPv4 when it has one; for an empty name, the local
// host's name itself. False when the name does not resolve.
bool dns_resolve(std::string_view host, std::string& out);

}  // namespace vanto::host::net
