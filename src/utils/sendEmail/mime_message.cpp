/*
 * Assembles a complete mail in one string: top headers, the HTML letter in base64, the work file
 * if there is one, and the closing delimiter. The public overloads all end in write_message. Those
 * that take no boundary draw one first and test it against the work file's headers, which is why
 * these are built before anything is written. A caller that passes an EncodedWorkFile carries
 * base64 lines over from one message to the next.
 */
#include "utils/sendEmail/mime_message.h"

#include <random>

#include "utils/sendEmail/message_identity.h"
#include "utils/sendEmail/mime_encoding.h"

namespace {

constexpr std::string_view kLetterHeaders =
    "Content-Type: text/html; charset=\"utf-8\"\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n";

// The work file's headers and the blank line after them. Always
// octet-stream and no name parameter: the file name travels in
// Content-Disposition only.
std::string work_file_headers(const MailAttachment& attachment)
{
    std::string headers =
        "Content-Type: application/octet-stream\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Transfer-Encoding: base64\r\n";
    // fold_header ends the header with its own CRLF, so the CRLF added after it is the blank line
    // that closes the part's headers.
    headers += fold_header("Content-Disposition", attachment_disposition(attachment.file_name));
    headers += "\r\n";
    return headers;
}

// Writes the whole message into `out` in one pass: each body is encoded
// straight into place, so the message is never copied.
void write_message(std::string& out, const MailContent& content, std::string_view work_headers,
                   std::string_view boundary, EncodedWorkFile* kept = nullptr, bool unchanged_since_kept = false)
{
    const std::string b(boundary);
    out.clear();
    // The quotes are needed because a random boundary contains "=". With its 35 characters the
    // header comes to 77 columns and stays on one line.
    out += fold_header("Content-Type", {"multipart/mixed;", "boundary=\"" + b + "\""});
    out += "MIME-Version: 1.0\r\n";
    out += "Date: " + (content.date.empty() ? mail_date(std::chrono::system_clock::now()) : content.date) + "\r\n";
    out += "Message-ID: " + (content.message_id.empty() ? new_message_id(content.from_address) : content.message_id) +
           "\r\n";
    // The display name is written as encoded words, but the address goes in as it stands, so a
    // line break in it would end the header.
    out += fold_header("From", mailbox_tokens("From", content.from_name, content.from_address));
    out += fold_header("To", mailbox_tokens("To", content.to_name, content.to_address));
    // "Subject: " takes the first columns of the first line.
    const size_t subject_room = kHeaderLineLimit - std::string_view("Subject: ").size();
    // The first word gets 78 - 9 = 69 columns; later words start on folded lines and may reach the
    // full 75.
    out += fold_header("Subject", encoded_words(content.subject, subject_room));
    out += "\r\n";
    out += "--" + b + "\r\n";
    out += kLetterHeaders;
    append_base64_lines(out, content.html);
    if (content.attachment) {
        // The body already ends in CRLF; the one written here belongs to the delimiter, which must
        // start a line.
        out += "\r\n--" + b + "\r\n";
        out += work_headers;
        if (kept == nullptr) {
            append_base64_lines(out, content.attachment->bytes);
        } else {
            // A true flag skips the comparison and trusts `lines` blindly: if the bytes had
            // changed, the earlier file would be sent under the new name.
            if (!unchanged_since_kept && kept->bytes != content.attachment->bytes) {
                kept->bytes = content.attachment->bytes;
                // append_base64_lines only appends, so without this the previous file's lines
                // would stay in front of the new ones.
                kept->lines.clear();
                append_base64_lines(kept->lines, kept->bytes);
            }
            out += kept->lines;
        }
    }
    out += "\r\n--" + b + "--\r\n";
}

}  // namespace

std::string random_boundary()
{
    // One generator for each thread, seeded at its first use, so threads composing at once share
    // no state and need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string boundary = "----=_Part_";
    for (int i = 0; i < 24; ++i) boundary += kHexDigits[generator() & 15];
    return boundary;
}

void compose_mime_message_into(std::string& out, const MailContent& content, std::string_view boundary)
{
    // The given boundary is not compared with these headers here; that rests with the caller.
    const std::string work_headers = content.attachment ? work_file_headers(*content.attachment) : std::string();
    write_message(out, content, work_headers, boundary);
}

namespace {

void compose_with_random_boundary(std::string& out, const MailContent& content, EncodedWorkFile* kept,
                                  bool unchanged_since_kept = false)
{
    const std::string work_headers = content.attachment ? work_file_headers(*content.attachment) : std::string();
    // Base64 bodies cannot hold "=_" and the letter's headers are fixed, so
    // only the work file's headers (its name) could hold the boundary; draw
    // again then.
    std::string boundary = random_boundary();
    while (work_headers.find(boundary) != std::string::npos) boundary = random_boundary();
    write_message(out, content, work_headers, boundary, kept, unchanged_since_kept);
}

}  // namespace

void compose_mime_message_into(std::string& out, const MailContent& content)
{
    compose_with_random_boundary(out, content, nullptr);
}

void compose_mime_message_into(std::string& out, const MailContent& content, EncodedWorkFile& kept,
                               bool unchanged_since_kept)
{
    compose_with_random_boundary(out, content, &kept, unchanged_since_kept);
}

std::string compose_mime_message(const MailContent& content, std::string_view boundary)
{
    std::string message;
    compose_mime_message_into(message, content, boundary);
    return message;
}

std::string compose_mime_message(const MailContent& content)
{
    std::string message;
    compose_mime_message_into(message, content);
    return message;
}
