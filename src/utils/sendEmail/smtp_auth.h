// SMTP AUTH (RFC 4954): which mechanisms to try and what to answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class AuthMechanism { CramMd5, Plain, Login };

const char* auth_mechanism_name(AuthMechanism mechanism);

// What the EHLO reply says about AUTH.
struct AuthOffer {
    bool advertised = false;            // an AUTH keyword was present
    std::vector<std::string> offered;   // every mechanism named, upper case
    std::vector<AuthMechanism> to_try;  // ours among them: CRAM-MD5, PLAIN, LOGIN in that order
};

// Reads the AUTH keyword from the lines of an EHLO reply (the first line is
// the server's greeting and is skipped). Both "AUTH PLAIN LOGIN" and the old
// "AUTH=PLAIN LOGIN" form count.
AuthOffer parse_auth_offer(const std::vector<std::string>& ehlo_lines);

// Whether a login refused with `code` may go on with the next offered
// mechanism: only when the reply says that mechanism is not available here
// (504 not supported, 534 too weak, 538 needs encryption) or failed for the
// moment (454). After any other refusal, a 535 above all, the login stops: the
// same code through another mechanism is refused again, and every failed
// login brings the provider's lockout for too many failures nearer.
bool next_mechanism_may_follow(int code);

// Base64 of "\0user\0password", the PLAIN initial response (RFC 4616).
std::string plain_response(std::string_view user, std::string_view password);

// The CRAM-MD5 answer before base64 (RFC 2195): the user, a blank and the
// lower-case hex HMAC-MD5 of the decoded challenge keyed with the password.
std::string cram_md5_response(std::string_view user, std::string_view password, std::string_view challenge);

std::string base64_of(std::string_view bytes);
// nullopt when `text` is not valid base64.
std::optional<std::string> from_base64(std::string_view text);
