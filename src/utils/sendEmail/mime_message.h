// Builds the submission mail: a multipart/mixed message of 7-bit text with
// CRLF line ends, holding the HTML letter and, when there is one, the work file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct MailAttachment {
    std::string file_name;  // last component of the path, UTF-8
    std::string bytes;
};

struct MailContent {
    std::string from_name;
    std::string from_address;  // ASCII, checked by the caller
    std::string to_name;
    std::string to_address;  // ASCII, checked by the caller
    std::string subject;
    std::string html;
    std::optional<MailAttachment> attachment;
    // The Date and Message-ID headers (utils/sendEmail/message_identity.h),
    // Message-ID with its angle brackets. Empty: the time of composing, and
    // a fresh Message-ID at the sender's domain.
    std::string date;
    std::string message_id;
};

// The message with the given boundary, which the caller has made sure occurs
// in none of the parts.
std::string compose_mime_message(const MailContent& content, std::string_view boundary);

// The message with a random boundary that occurs in none of its parts.
std::string compose_mime_message(const MailContent& content);

// The same messages, written into `out` in place of what it held. Its
// memory is kept, so a buffer used for mail after mail is not allocated
// afresh each time (a mail with a 1 MiB work file is about 1.4 MB).
void compose_mime_message_into(std::string& out, const MailContent& content, std::string_view boundary);
void compose_mime_message_into(std::string& out, const MailContent& content);

// The base64 lines of the last work file composed, kept for the next
// message: a run mails the same file to editor after editor, so a file whose
// bytes are the same as last time is copied in as encoded then instead of
// being encoded again.
struct EncodedWorkFile {
    std::string bytes;  // the file the lines were made of
    std::string lines;
};

// compose_mime_message_into(out, content), taking the work file's lines
// from `kept` when its bytes are those of `content`, and keeping them there
// otherwise. `unchanged_since_kept`: the caller knows the work file's bytes
// are the very bytes `kept` last took or compared, untouched since, so they
// are not compared again (1 MiB at every mail of a run).
void compose_mime_message_into(std::string& out, const MailContent& content, EncodedWorkFile& kept,
                               bool unchanged_since_kept = false);

// A fresh random boundary. It holds "=_", which base64 text never does.
std::string random_boundary();
