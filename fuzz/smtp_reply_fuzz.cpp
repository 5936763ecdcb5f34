// The mail server's replies as the client reads them: a byte stream cut into
// reads of any size, collected into replies the way the client's read loop
// does it, then the AUTH offer of an EHLO reply and the base64 challenge of
// a 334 reply.
//
// Input: four bytes seed the read sizes; the rest is what the server sends.
//
// Properties: how the stream is cut into reads never changes the replies;
// every reply has at least one and at most kMaxLines lines, a code of -1 or
// three digits, and UTF-8 text; memory stays bounded after every read; the
// mechanisms to try are offered ones, in the client's order, at most once
// each; a challenge that decodes encodes back to the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "utils/sendEmail/smtp_auth.h"
#include "utils/sendEmail/smtp_protocol.h"

namespace {

// The client reads at most this much from the socket at once.
constexpr size_t kReadSize = 16384;
// One line kept whole, the decoded text of a full reply (a bad byte decodes
// to three), and the bytes of one read waiting after a complete reply.
constexpr size_t kHeldBound =
    ReplyAssembler::kMaxLineBytes + 3 * ReplyAssembler::kMaxLineBytes * ReplyAssembler::kMaxLines + kReadSize;

bool same(const SmtpReply& a, const SmtpReply& b) { return a.code == b.code && a.lines == b.lines; }

void check_reply(const SmtpReply& reply)
{
    FUZZ_CHECK(!reply.lines.empty() && reply.lines.size() <= ReplyAssembler::kMaxLines,
               std::to_string(reply.lines.size()) + " lines");
    FUZZ_CHECK(reply.code == -1 || (reply.code >= 0 && reply.code <= 999), "code " + std::to_string(reply.code));
    for (const std::string& line : reply.lines) FUZZ_CHECK(is_utf8(line), "reply text not UTF-8: " + shown(line));
    FUZZ_CHECK(reply.describe().rfind(std::to_string(reply.code) + " ", 0) == 0, "describe() " + reply.describe());

    const AuthOffer offer = parse_auth_offer(reply.lines);
    size_t last = 0;
    for (const AuthMechanism mechanism : offer.to_try) {
        const std::string name = auth_mechanism_name(mechanism);
        FUZZ_CHECK(std::find(offer.offered.begin(), offer.offered.end(), name) != offer.offered.end(),
                   name + " tried but not offered");
        FUZZ_CHECK(static_cast<size_t>(mechanism) + 1 > last, "mechanisms out of order or twice");
        last = static_cast<size_t>(mechanism) + 1;
    }
    if (!offer.offered.empty()) FUZZ_CHECK(offer.advertised, "mechanisms without an AUTH keyword");

    if (const auto challenge = from_base64(reply.text())) {
        FUZZ_CHECK(from_base64(base64_of(*challenge)) == *challenge, "base64 does not round-trip");
    }
}

// The replies of the whole stream given in one read, then asked for one by one.
std::vector<SmtpReply> read_at_once(const std::string& stream)
{
    std::vector<SmtpReply> replies;
    ReplyAssembler assembler;
    auto reply = assembler.feed(stream);
    while (reply) {
        replies.push_back(std::move(*reply));
        reply = assembler.feed({});
    }
    return replies;
}

// The replies as the client's read loop gets them: first what is held from
// earlier reads, then one read after another until a reply is complete.
std::vector<SmtpReply> read_in_pieces(const std::string& stream, uint32_t seed)
{
    std::vector<SmtpReply> replies;
    ReplyAssembler assembler;
    size_t at = 0;
    for (;;) {
        if (auto held = assembler.feed({})) {
            replies.push_back(std::move(*held));
            continue;
        }
        bool got = false;
        while (!got && at < stream.size()) {
            seed = seed * 1103515245u + 12345u;
            // Mostly small reads, now and then a long one.
            const size_t n =
                std::min({stream.size() - at, kReadSize, size_t{1} + (seed >> 16) % ((seed & 7) == 0 ? 4096 : 24)});
            auto reply = assembler.feed(std::string_view(stream).substr(at, n));
            at += n;
            FUZZ_CHECK(assembler.held_bytes() <= kHeldBound, "held " + std::to_string(assembler.held_bytes()));
            if (reply) {
                replies.push_back(std::move(*reply));
                got = true;
            }
        }
        if (!got) break;
    }
    return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const uint32_t seed = provider.ConsumeIntegral<uint32_t>();
    const std::string stream = provider.ConsumeRemainingBytesAsString();

    const std::vector<SmtpReply> whole = read_at_once(stream);
    const std::vector<SmtpReply> pieces = read_in_pieces(stream, seed);
    FUZZ_CHECK(whole.size() == pieces.size(),
               std::to_string(whole.size()) + " replies at once, " + std::to_string(pieces.size()) + " in pieces");
    for (size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(same(whole[i], pieces[i]), "reply " + std::to_string(i) + " differs: " + shown(whole[i].describe()) +
                                                  " / " + shown(pieces[i].describe()));
        check_reply(whole[i]);
    }
    return 0;
}
