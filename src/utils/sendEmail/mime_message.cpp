#include "utils/sendEmail/mime_message.h"

#include <random>

#include "utils/sendEmail/mime_encoding.h"

namespace {

struct Parts {
    std::string letter;  // headers, blank line and body of each part
    std::string work_file;
};

Parts encode_parts(const MailContent& content)
{
    Parts parts;
    parts.letter =
        "Content-Type: text/html; charset=\"utf-8\"\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n";
    append_base64_lines(parts.letter, content.html);
    if (content.attachment) {
        // Always octet-stream and no name parameter: the file name travels in
        // Content-Disposition only.
        parts.work_file =
            "Content-Type: application/octet-stream\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Transfer-Encoding: base64\r\n";
        parts.work_file +=
            fold_header("Content-Disposition", {"attachment;", filename_parameter(content.attachment->file_name)});
        parts.work_file += "\r\n";
        append_base64_lines(parts.work_file, content.attachment->bytes);
    }
    return parts;
}

std::string assemble(const MailContent& content, const Parts& parts, std::string_view boundary)
{
    const std::string b(boundary);
    std::string message;
    message.reserve(parts.letter.size() + parts.work_file.size() + 1024);
    message += fold_header("Content-Type", {"multipart/mixed;", "boundary=\"" + b + "\""});
    message += "MIME-Version: 1.0\r\n";
    message += fold_header("From", mailbox_tokens("From", content.from_name, content.from_address));
    message += fold_header("To", mailbox_tokens("To", content.to_name, content.to_address));
    // "Subject: " takes the first columns of the first line.
    const size_t subject_room = kHeaderLineLimit - std::string_view("Subject: ").size();
    message += fold_header("Subject", encoded_words(content.subject, subject_room));
    message += "\r\n";
    message += "--" + b + "\r\n";
    message += parts.letter;
    if (content.attachment) {
        message += "\r\n--" + b + "\r\n";
        message += parts.work_file;
    }
    message += "\r\n--" + b + "--\r\n";
    return message;
}

}  // namespace

std::string random_boundary()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string boundary = "----=_Part_";
    for (int i = 0; i < 24; ++i) boundary += kHexDigits[generator() & 15];
    return boundary;
}

std::string compose_mime_message(const MailContent& content, std::string_view boundary)
{
    return assemble(content, encode_parts(content), boundary);
}

std::string compose_mime_message(const MailContent& content)
{
    const Parts parts = encode_parts(content);
    std::string boundary = random_boundary();
    // Base64 bodies cannot hold "=_", but a file name could; draw again then.
    while (parts.letter.find(boundary) != std::string::npos || parts.work_file.find(boundary) != std::string::npos) {
        boundary = random_boundary();
    }
    return assemble(content, parts, boundary);
}
