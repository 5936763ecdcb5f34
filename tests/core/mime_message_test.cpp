#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "utils/sendEmail/mime_message.h"

namespace {

MailContent sample(bool with_file)
{
    MailContent content;
    content.from_address = "author@qq.com";
    content.to_name = "张编辑";
    content.to_address = "editor@163.com";
    content.subject = "投稿：" + std::string(60, 'x') + "《长夜》全文";
    content.html = "<p>张编辑您好：</p>\n<p>.附上拙作。</p>";
    if (with_file)
        content.attachment = MailAttachment{"作品集·第一卷（修订版）终稿最终版本.docx", std::string(5000, '\x01')};
    // Fixed, so that two compositions of one mail are the same bytes.
    content.date = "Mon, 04 Jan 2027 10:02:00 +0800";
    content.message_id = "<0123456789abcdef0123456789abcdef@qq.com>";
    return content;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        // Text after the last CRLF still counts as a line, while a message that ends in CRLF gives
        // no empty line at its end.
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Names of the headers that start at `first` and end at the blank line.
std::vector<std::string> header_names(const std::vector<std::string>& lines, size_t first)
{
    std::vector<std::string> names;
    for (size_t i = first; i < lines.size() && !lines[i].empty(); ++i) {
        // A line that opens with a blank continues the folded header above it and has no name. The
        // loop condition has ruled out empty lines, so the first character exists.
        if (lines[i][0] != ' ') names.push_back(lines[i].substr(0, lines[i].find(':')));
    }
    return names;
}

}  // namespace

TEST(MimeMessage, SevenBitCrlfLinesShortHeadersAndBase64Lines)
{
    for (const bool with_file : {true, false}) {
        SCOPED_TRACE(with_file);
        const std::string message = compose_mime_message(sample(with_file));
        // The sample has Chinese text in its headers, its letter and its file name, so this holds
        // only if each of them is encoded.
        EXPECT_TRUE(
            std::all_of(message.begin(), message.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        // The two checks work as a pair: LF needs CR before it and CR needs LF after it, so
        // neither can stand alone.
        for (size_t i = 0; i < message.size(); ++i) {
            if (message[i] == '\n') {
                ASSERT_TRUE(i > 0 && message[i - 1] == '\r') << "bare LF at " << i;
            }
            if (message[i] == '\r') {
                ASSERT_TRUE(i + 1 < message.size() && message[i + 1] == '\n');
            }
        }
        // Tracks which length limit applies. The message opens with headers, a blank line leads
        // into a body, and a delimiter line leads back to the headers of the next part.
        bool in_header = true;
        for (const auto& line : split_lines(message)) {
            if (line.empty()) {
                in_header = false;
                continue;
            }
            if (line.rfind("--", 0) == 0) {
                in_header = true;
                continue;
            }
            // The RFC 2231 file name is one unbreakable token on its own line.
            if (in_header && line.rfind(" filename*=", 0) != 0) {
                EXPECT_LE(line.size(), 78u) << line;
            }
            if (!in_header) {
                EXPECT_LE(line.size(), 76u) << line;
            }
        }
    }
}

TEST(MimeMessage, HeaderOrderOfMessageAndParts)
{
    const std::string message = compose_mime_message(sample(true), "BOUNDARY");
    const auto lines = split_lines(message);
    // Date and Message-ID are the client's own additions to the layout it
    // was given: without them some servers deliver the mail as it is and
    // spam filters score it (MISSING_DATE, MISSING_MID).
    EXPECT_EQ(header_names(lines, 0), (std::vector<std::string>{"Content-Type", "MIME-Version", "Date", "Message-ID",
                                                                "From", "To", "Subject"}));
    EXPECT_EQ(lines[0], "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"");
    EXPECT_EQ(lines[2], "Date: Mon, 04 Jan 2027 10:02:00 +0800");
    EXPECT_EQ(lines[3], "Message-ID: <0123456789abcdef0123456789abcdef@qq.com>");
    EXPECT_EQ(lines[4], "From: author@qq.com");
    EXPECT_EQ(lines[5], "To: =?utf-8?b?5byg57yW6L6R?= <editor@163.com>");

    std::vector<size_t> part_starts;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "--BOUNDARY") part_starts.push_back(i + 1);
    }
    ASSERT_EQ(part_starts.size(), 2u);
    EXPECT_EQ(header_names(lines, part_starts[0]),
              (std::vector<std::string>{"Content-Type", "MIME-Version", "Content-Transfer-Encoding"}));
    EXPECT_EQ(lines[part_starts[0]], "Content-Type: text/html; charset=\"utf-8\"");
    EXPECT_EQ(
        header_names(lines, part_starts[1]),
        (std::vector<std::string>{"Content-Type", "MIME-Version", "Content-Transfer-Encoding", "Content-Disposition"}));
    EXPECT_EQ(lines[part_starts[1]], "Content-Type: application/octet-stream");
    EXPECT_EQ(lines[part_starts[1] + 2], "Content-Transfer-Encoding: base64");
    EXPECT_EQ(lines[part_starts[1] + 3], "Content-Disposition: attachment;");
    EXPECT_EQ(lines.back(), "--BOUNDARY--");
}

TEST(MimeMessage, RandomBoundaryAppearsOnlyAsTheDelimiters)
{
    const MailContent content = sample(true);
    const std::string first = compose_mime_message(content);
    const std::string second = compose_mime_message(content);
    for (const auto* message : {&first, &second}) {
        const auto lines = split_lines(*message);
        const std::string header = lines[0];
        const auto quote = header.find('"');
        ASSERT_NE(quote, std::string::npos) << header;
        // Takes what stands between the first and the last quote of the line: the start is one
        // past the first, and the length leaves out both.
        const std::string boundary = header.substr(quote + 1, header.rfind('"') - quote - 1);
        EXPECT_GE(boundary.size(), 20u);
        size_t count = 0;
        // Goes on one character after each hit, so overlapping occurrences would be counted as
        // well.
        for (size_t at = message->find(boundary); at != std::string::npos; at = message->find(boundary, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 4u);  // the parameter, two delimiters, the close delimiter
    }
    // The boundary starts at offset 41, so 80 characters take in up to 39 of it. The text before
    // it is the same in both mails, which leaves the boundary to make the difference.
    EXPECT_NE(first.substr(0, 80), second.substr(0, 80));
}

TEST(MimeMessage, ComposedIntoABufferThatHeldALargerMailAsIntoAFreshOne)
{
    MailContent large = sample(true);
    // 200000 bytes against 5000 leave the buffer far longer than the next mail needs, so a tail
    // that is not cleared would show.
    large.attachment->bytes.assign(200000, '\x7f');
    const MailContent smaller[] = {sample(true), sample(false)};
    for (const MailContent& content : smaller) {
        std::string buffer;
        compose_mime_message_into(buffer, large, "OLD");
        compose_mime_message_into(buffer, content, "NEW");
        EXPECT_EQ(buffer, compose_mime_message(content, "NEW"));
    }
}

// Mail after mail with the work file's lines kept: the same file, another
// one of the same size, the first again, and none; each message is the one
// composed afresh with its boundary.
TEST(MimeMessage, KeptWorkFileLinesGiveTheMessageComposedAfresh)
{
    MailContent other = sample(true);
    // Same length and a different last byte: a reuse that compared sizes or the first bytes would
    // send the lines of the wrong file.
    other.attachment->bytes.back() = '\x02';
    const MailContent contents[] = {sample(true), sample(true), other, sample(true), sample(false)};
    // Lives across the whole loop, as each mail has to meet the lines kept from the one before.
    EncodedWorkFile kept;
    std::string buffer;
    for (const MailContent& content : contents) {
        compose_mime_message_into(buffer, content, kept);
        const std::string header = split_lines(buffer)[0];
        const auto quote = header.find('"');
        ASSERT_NE(quote, std::string::npos) << header;
        // This overload takes no boundary, so the one it chose is read back from the message and
        // given to the fresh compose. Without that the two could not be equal.
        const std::string boundary = header.substr(quote + 1, header.rfind('"') - quote - 1);
        EXPECT_EQ(buffer, compose_mime_message(content, boundary));
    }
}

// The caller that knows the work file's bytes are untouched since the kept
// lines were made or compared (the same file at the next mail of a run)
// has them copied in without a comparison; a changed file, told as such,
// is encoded anew. Each message is the one composed afresh.
TEST(MimeMessage, AWorkFileKnownUnchangedGivesTheMessageComposedAfresh)
{
    MailContent other = sample(true);
    other.attachment->bytes.front() = '\x03';
    struct Mail {
        const MailContent* content;
        bool unchanged_since_kept;
    };
    const MailContent first = sample(true);
    const Mail mails[] = {{&first, false}, {&first, true},  {&first, true}, {&other, false},
                          {&other, true},  {&first, false}, {&first, true}};
    EncodedWorkFile kept;
    std::string buffer;
    for (size_t i = 0; i < std::size(mails); ++i) {
        SCOPED_TRACE(i);
        compose_mime_message_into(buffer, *mails[i].content, kept, mails[i].unchanged_since_kept);
        const std::string header = split_lines(buffer)[0];
        const auto quote = header.find('"');
        ASSERT_NE(quote, std::string::npos) << header;
        const std::string boundary = header.substr(quote + 1, header.rfind('"') - quote - 1);
        EXPECT_EQ(buffer, compose_mime_message(*mails[i].content, boundary));
        EXPECT_EQ(kept.bytes, mails[i].content->attachment->bytes);
    }
}

TEST(MimeMessage, LetterOnlyWithoutWorkFile)
{
    const auto lines = split_lines(compose_mime_message(sample(false), "B"));
    // A letter without a file is still multipart, with one part between a single delimiter and the
    // close.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "--B"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "--B--"), 1);
    EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("Content-Disposition", 0) == 0; }),
              lines.end());
}

TEST(MimeMessage, AMailGivenNoDateOrMessageIdGetsBothOfItsOwn)
{
    // Every mail carries both, whoever composes it.
    MailContent content = sample(false);
    content.date.clear();
    content.message_id.clear();
    const std::string first = compose_mime_message(content, "BOUNDARY");
    const std::string second = compose_mime_message(content, "BOUNDARY");
    const auto value = [](const std::string& message, const std::string& name) {
        for (const auto& line : split_lines(message)) {
            if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
            if (line.empty()) break;
        }
        return std::string();
    };
    const std::regex id("<[0-9a-f]{32}@qq\\.com>");
    EXPECT_TRUE(std::regex_match(value(first, "Message-ID"), id)) << value(first, "Message-ID");
    EXPECT_NE(value(first, "Message-ID"), value(second, "Message-ID"));
    const std::regex date(
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}");
    EXPECT_TRUE(std::regex_match(value(first, "Date"), date)) << value(first, "Date");
}
