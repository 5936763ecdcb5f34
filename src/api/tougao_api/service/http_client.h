// HTTPS POST of a JSON body, on libcurl. Every call has a request of its own;
// what calls keep for later ones is a connection to the service left open
// and its TLS sessions, never used by two calls at once, so any thread may
// post at any time.
#pragma once

#include <cstddef>
#include <string>

#include "api/tougao_api/service/service_endpoint.h"
#include "utils/result.h"

// The largest reply body taken in (4 MiB). The service's replies are a few
// kilobytes; anything beyond this ends the transfer as a failure.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{4} * 1024 * 1024;
// The largest reply header taken in (64 KiB, the status line and every
// header line together). The service's are a few hundred bytes; a longer
// one ends the transfer as a failure, as a body too large does.
inline constexpr std::size_t kMaxReplyHeaderBytes = std::size_t{64} * 1024;

// POSTs `body` (UTF-8 JSON text) to endpoint.base_url + path with
// "Content-Type: application/json". The server's certificate and host name
// are verified; the whole exchange is bounded by endpoint.timeout, the
// reply's header by kMaxReplyHeaderBytes and its body by kMaxReplyBytes.
// Answers the reply's body, or what happened instead: a transport failure
// (connection, TLS, time-out), a reply too large, an HTTP status of 400 or
// above.
Result<std::string> http_post_json(const ServiceEndpoint& endpoint, const std::string& path, const std::string& body);

// Closes the connections kept for later requests and forgets their TLS
// sessions; the next request connects anew. For a peer that is going away
// (a test's stand-in service), so it is not left waiting on a connection
// that stays idle. A request under way keeps its own.
void forget_kept_connections();
