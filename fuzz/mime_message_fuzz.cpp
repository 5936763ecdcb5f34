// The submission mail as the composer builds it, read back by a MIME reader
// of the target's own.
//
// The content is what send_email can hand the composer: addresses that pass
// its header check, a subject and a letter that are not empty, and a file
// name that is the last component of a path on this system.
//
// Properties: 7-bit text with CRLF line ends only, no line longer than 998
// bytes; the top header fields in their order; a boundary that occurs
// nowhere in the parts; the letter and the work file in their parts with
// the promised header fields; and subject, names, addresses, letter, file
// name and file bytes read back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "support/mime_reader.h"
#include "utils/sendEmail/mail_address.h"
#include "utils/sendEmail/mime_message.h"

namespace {

// RFC 5322 2.1.1: at most 998 characters before the CRLF.
constexpr size_t kMaxLine = 998;
// The longest file name of the file systems the program runs on, in UTF-8:
// 255 bytes on Linux, 255 UTF-16 units (up to 765 bytes) on Windows, whose
// names need the continuation sections of a long file-name parameter.
constexpr size_t kMaxFileName = 765;

bool usable_file_name(const std::string& name)
{
    return !name.empty() && name.size() <= kMaxFileName && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void check_lines(const std::string& message)
{
    size_t line_start = 0;
    for (size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        FUZZ_CHECK(c < 0x80, "an 8-bit byte at " + std::to_string(i));
        if (c == '\r')
            FUZZ_CHECK(i + 1 < message.size() && message[i + 1] == '\n', "a bare CR at " + std::to_string(i));
        if (c == '\n') {
            FUZZ_CHECK(i > 0 && message[i - 1] == '\r', "a bare LF at " + std::to_string(i));
            FUZZ_CHECK(i - 1 - line_start <= kMaxLine, "a line of " + std::to_string(i - 1 - line_start) + " bytes");
            line_start = i + 1;
        }
    }
    FUZZ_CHECK(line_start == message.size(), "the message does not end with CRLF");
}

// A From or To value read back: the bare address, or encoded words and the
// address in angle brackets.
void check_mailbox(const std::string& value, const std::string& name, const std::string& address)
{
    if (name.empty()) {
        FUZZ_CHECK(value == address, "a bare address changed: " + shown(value));
        return;
    }
    const std::string bracketed = "<" + address + ">";
    FUZZ_CHECK(value.size() > bracketed.size() + 1 &&
                   value.compare(value.size() - bracketed.size() - 1, std::string::npos, " " + bracketed) == 0,
               "the address is not in brackets at the end: " + shown(value));
    std::string decoded;
    for (const std::string& word : split_blanks(value.substr(0, value.size() - bracketed.size() - 1))) {
        const auto chunk = decode_encoded_word(word);
        FUZZ_CHECK(chunk.has_value(), "a display-name token that is no encoded word: " + shown(word));
        decoded += *chunk;
    }
    FUZZ_CHECK(decoded == name, "the display name does not read back");
}

std::string subject_read_back(const std::string& value)
{
    std::string decoded;
    for (const std::string& word : split_blanks(value)) {
        const auto chunk = decode_encoded_word(word);
        FUZZ_CHECK(chunk.has_value(), "a subject token that is no encoded word: " + shown(word));
        decoded += *chunk;
    }
    return decoded;
}

void expect_fields(const MimeEntity& entity, const std::vector<std::string>& names, const char* what)
{
    std::vector<std::string> got;
    for (const auto& field : entity.fields) got.push_back(field.name);
    FUZZ_CHECK(got == names, std::string("the header fields of ") + what + " are not the promised ones");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    MailContent content;
    content.from_name = provider.ConsumeBool() ? provider.ConsumeRandomLengthString(200) : "";
    content.from_address = provider.ConsumeRandomLengthString(1200);
    content.to_name = provider.ConsumeRandomLengthString(200);
    content.to_address = provider.ConsumeRandomLengthString(1200);
    content.subject = provider.ConsumeRandomLengthString(600);
    content.html = provider.ConsumeRandomLengthString(3000);
    if (provider.ConsumeBool()) {
        MailAttachment file;
        file.file_name = provider.ConsumeRandomLengthString(kMaxFileName);
        file.bytes = provider.ConsumeRemainingBytesAsString();
        if (!usable_file_name(file.file_name)) return 0;
        content.attachment = std::move(file);
    }
    // What send_email refuses never reaches the composer.
    if (content.subject.empty() || content.html.empty() || content.from_address.empty() || content.to_address.empty() ||
        !check_header_address(content.from_address) || !check_header_address(content.to_address)) {
        return 0;
    }

    const std::string message = compose_mime_message(content);
    check_lines(message);

    MimeEntity top;
    const ReadResult read = read_entity(message, top);
    FUZZ_CHECK(read.ok, read.error);
    expect_fields(top, {"Content-Type", "MIME-Version", "Date", "Message-ID", "From", "To", "Subject"}, "the message");
    const std::string type = *field_value(top, "Content-Type");
    const std::string type_start = "multipart/mixed; boundary=\"";
    FUZZ_CHECK(type.rfind(type_start, 0) == 0 && type.back() == '"', "Content-Type " + shown(type));
    const std::string boundary = type.substr(type_start.size(), type.size() - type_start.size() - 1);
    FUZZ_CHECK(!boundary.empty() && boundary.size() <= 70, "boundary " + shown(boundary));
    FUZZ_CHECK(*field_value(top, "MIME-Version") == "1.0", "MIME-Version");
    const std::string id = *field_value(top, "Message-ID");
    size_t at_signs = 0;
    for (char c : id) at_signs += c == '@' ? 1 : 0;
    FUZZ_CHECK(id.size() > 2 && id.front() == '<' && id.back() == '>' && at_signs == 1 &&
                   id.find_first_of(" \t\r\n\"()<>", 1) == id.size() - 1,
               "Message-ID " + shown(id));
    check_mailbox(*field_value(top, "From"), content.from_name, content.from_address);
    check_mailbox(*field_value(top, "To"), content.to_name, content.to_address);
    FUZZ_CHECK(subject_read_back(*field_value(top, "Subject")) == content.subject, "the subject does not read back");

    std::vector<std::string> parts;
    const ReadResult split = read_parts(top.body, boundary, parts);
    FUZZ_CHECK(split.ok, split.error);
    FUZZ_CHECK(parts.size() == (content.attachment ? 2u : 1u), std::to_string(parts.size()) + " parts");
    for (const std::string& part : parts) {
        FUZZ_CHECK(part.find(boundary) == std::string::npos, "the boundary occurs inside a part");
    }

    MimeEntity letter;
    FUZZ_CHECK(read_entity(parts[0], letter).ok, "the letter part has no header");
    expect_fields(letter, {"Content-Type", "MIME-Version", "Content-Transfer-Encoding"}, "the letter");
    FUZZ_CHECK(*field_value(letter, "Content-Type") == "text/html; charset=\"utf-8\"", "the letter's type");
    FUZZ_CHECK(*field_value(letter, "Content-Transfer-Encoding") == "base64", "the letter's encoding");
    FUZZ_CHECK(decode_base64(letter.body) == content.html, "the letter does not read back");

    if (content.attachment) {
        MimeEntity work;
        FUZZ_CHECK(read_entity(parts[1], work).ok, "the work file's part has no header");
        expect_fields(work, {"Content-Type", "MIME-Version", "Content-Transfer-Encoding", "Content-Disposition"},
                      "the work file");
        FUZZ_CHECK(*field_value(work, "Content-Type") == "application/octet-stream", "the work file's type");
        const std::string disposition = *field_value(work, "Content-Disposition");
        const std::string start = "attachment; ";
        FUZZ_CHECK(disposition.rfind(start, 0) == 0, "Content-Disposition " + shown(disposition));
        FUZZ_CHECK(decode_filename_parameter(disposition.substr(start.size())) == content.attachment->file_name,
                   "the file name does not read back from " + shown(disposition));
        FUZZ_CHECK(decode_base64(work.body) == content.attachment->bytes, "the work file does not read back");
    }
    return 0;
}
