// The IMAP server's responses as the client reads them: a byte stream cut
// into reads of any size, collected into responses (literals included) the
// way the client's read loop does it, then the values, status lines, body
// structures, folder names and dates inside them.
//
// Input: four bytes seed the read sizes; the rest is what the server sends.
//
// Properties: how the stream is cut into reads never changes the responses
// nor whether and where the stream breaks; memory stays bounded after every
// read; every literal is within its bound and every response within its
// own; a status text is UTF-8; a decoded folder name is UTF-8 whenever the
// wire name is ASCII; values nest no deeper than the bound; a body
// structure's parts have sections made of digits and dots.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "utils/readEmail/imap_body_structure.h"
#include "utils/readEmail/imap_response.h"
#include "utils/readEmail/imap_text.h"
#include "utils/readEmail/mailbox_look.h"

namespace {

constexpr size_t kReadSize = 16384;
// A whole response, a line being read, and one read waiting.
constexpr size_t kHeldBound = ImapResponseReader::kMaxResponseBytes + ImapResponseReader::kMaxLineBytes + kReadSize;

struct Read {
    std::vector<ImapResponse> responses;
    std::string error;
};

bool same(const ImapResponse& a, const ImapResponse& b) { return a.lines == b.lines && a.literals == b.literals; }

Read read_at_once(const std::string& stream)
{
    Read read;
    ImapResponseReader reader;
    auto response = reader.feed(stream);
    while (response) {
        read.responses.push_back(std::move(*response));
        response = reader.feed({});
    }
    read.error = reader.error();
    return read;
}

Read read_in_pieces(const std::string& stream, uint32_t seed)
{
    Read read;
    ImapResponseReader reader;
    size_t at = 0;
    for (;;) {
        if (auto held = reader.feed({})) {
            read.responses.push_back(std::move(*held));
            continue;
        }
        bool got = false;
        while (!got && at < stream.size() && reader.error().empty()) {
            seed = seed * 1103515245u + 12345u;
            const size_t n =
                std::min({stream.size() - at, kReadSize, size_t{1} + (seed >> 16) % ((seed & 7) == 0 ? 4096 : 24)});
            auto response = reader.feed(std::string_view(stream).substr(at, n));
            at += n;
            FUZZ_CHECK(reader.held_bytes() <= kHeldBound, "held " + std::to_string(reader.held_bytes()));
            if (response) {
                read.responses.push_back(std::move(*response));
                got = true;
            }
        }
        if (!got) break;
    }
    read.error = reader.error();
    return read;
}

int depth_of(const ImapValue& value)
{
    int deepest = 0;
    for (const ImapValue& item : value.items) deepest = std::max(deepest, depth_of(item));
    return value.kind == ImapValue::Kind::List ? deepest + 1 : deepest;
}

void check_structures(const ImapValue& value)
{
    if (value.kind != ImapValue::Kind::List) return;
    if (const auto parts = parse_body_structure(value)) {
        for (const MailPartInfo& part : *parts) {
            FUZZ_CHECK(std::all_of(part.section.begin(), part.section.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || c == '.'; }),
                       "section " + shown(part.section));
        }
        (void)parts_a_bounce_needs("From: postmaster@example.com\r\n", *parts);
    }
    for (const ImapValue& item : value.items) check_structures(item);
}

void check_response(const ImapResponse& response)
{
    FUZZ_CHECK(
        !response.lines.empty() && response.literals.size() + 1 == response.lines.size(),
        std::to_string(response.lines.size()) + " lines, " + std::to_string(response.literals.size()) + " literals");
    size_t bytes = 0;
    for (const std::string& literal : response.literals) {
        FUZZ_CHECK(literal.size() <= ImapResponseReader::kMaxLiteralBytes, "literal " + std::to_string(literal.size()));
        bytes += literal.size();
    }
    for (const std::string& line : response.lines) {
        FUZZ_CHECK(line.size() <= ImapResponseReader::kMaxLineBytes, "line " + std::to_string(line.size()));
        bytes += line.size();
    }
    FUZZ_CHECK(bytes <= ImapResponseReader::kMaxResponseBytes, "response " + std::to_string(bytes));

    if (const auto status = parse_status_line(response)) {
        FUZZ_CHECK(is_utf8(status->text), "status text not UTF-8: " + shown(status->text));
        (void)split_code(status->code);
    }
    for (size_t skip = 0; skip <= 3; ++skip) {
        const Result<std::vector<ImapValue>> values = parse_imap_values(response, skip);
        if (!values) {
            FUZZ_CHECK(!values.error().empty(), "a parse failure without a reason");
            continue;
        }
        for (const ImapValue& value : *values) {
            FUZZ_CHECK(depth_of(value) <= kMaxImapListDepth, "depth " + std::to_string(depth_of(value)));
            check_structures(value);
            if (value.kind != ImapValue::Kind::List) {
                const std::string name = value.string_or_empty();
                const std::string decoded = decode_modified_utf7(name);
                if (std::all_of(name.begin(), name.end(), [](char c) { return c > 0; })) {
                    FUZZ_CHECK(is_utf8(decoded), "folder name not UTF-8: " + shown(decoded));
                }
                (void)parse_internal_date(name);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const uint32_t seed = provider.ConsumeIntegral<uint32_t>();
    const std::string stream = provider.ConsumeRemainingBytesAsString();

    const Read whole = read_at_once(stream);
    const Read pieces = read_in_pieces(stream, seed);
    FUZZ_CHECK(whole.responses.size() == pieces.responses.size(),
               std::to_string(whole.responses.size()) + " responses at once, " +
                   std::to_string(pieces.responses.size()) + " in pieces");
    FUZZ_CHECK(whole.error == pieces.error, shown(whole.error) + " / " + shown(pieces.error));
    for (size_t i = 0; i < whole.responses.size(); ++i) {
        FUZZ_CHECK(same(whole.responses[i], pieces.responses[i]), "response " + std::to_string(i) + " differs");
        check_response(whole.responses[i]);
    }
    return 0;
}
