#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringDecoder>

#include <random>

#include "utils/sendEmail/mime_encoding.h"

namespace {

// Base64 six bits at a time, with a line break after every 76 characters:
// slow and plain, to hold the real encoder to.
std::string plain_base64_lines(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // One pass makes one character out of the next six bits. A single byte gives passes at bit 0
    // and bit 6, so two characters, and the padding below brings them to four.
    for (size_t bit = 0; bit < bytes.size() * 8; bit += 6) {
        unsigned value = 0;
        for (size_t b = bit; b < bit + 6; ++b) {
            // Bits are taken from the high end of each byte. Past the last byte they count as
            // zero, and the size test stands first so that bytes is not read out of range.
            const bool set = b / 8 < bytes.size() && (static_cast<unsigned char>(bytes[b / 8]) >> (7 - b % 8)) & 1;
            value = value << 1 | (set ? 1 : 0);
        }
        text += alphabet[value];
    }
    while (text.size() % 4 != 0) text += '=';
    std::string lines;
    // The last line gets its CRLF too, however short, while empty input gives no line at all. 57
    // bytes fill one line of 76; 58 give a second line of four characters.
    for (size_t at = 0; at < text.size(); at += 76) lines += text.substr(at, 76) + "\r\n";
    return lines;
}

// The bytes an encoded word stands for.
std::string decode_word(const std::string& word)
{
    // Ten characters of prefix and the two of the closing ?= are cut off, so =?utf-8?q?Bob?= with
    // its 15 leaves 3. The word must have at least 12.
    const std::string body = word.substr(10, word.size() - 12);
    if (word.compare(0, 10, "=?utf-8?b?") == 0) {
        return QByteArray::fromBase64(QByteArray::fromStdString(body)).toStdString();
    }
    // A word without the b prefix is read as Q: an underscore is a blank, =3D is the byte 0x3D,
    // and other characters stand for themselves.
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '_')
            out += ' ';
        else if (body[i] == '=') {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += body[i];
    }
    return out;
}

bool valid_utf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    (void)decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

// Needs CRLF after every line, the last one included. The breaks are left out of the result, and
// no empty line follows the last.
std::vector<std::string> physical_lines(const std::string& header)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < header.size()) {
        const size_t end = header.find("\r\n", at);
        lines.push_back(header.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

}  // namespace

TEST(EncodedWords, ShorterEncodingWithLowerCaseLetterQWhenEqual)
{
    struct Case {
        std::string text;
        std::string word;
    };
    // What counts is the length of the encoded text: a_b"c takes 9 characters in Q (a=5Fb=22c) but
    // 8 in base64, so b wins, while Bob takes 3 against 4.
    const std::vector<Case> cases{
        {"张三", "=?utf-8?b?5byg5LiJ?="},   {"Bob", "=?utf-8?q?Bob?="},
        {"Li Lei", "=?utf-8?q?Li_Lei?="},   {"a=", "=?utf-8?q?a=3D?="},  // Q "a=3D" and B "YT0=" are both 4 long
        {"é", "=?utf-8?b?w6k=?="},          {"hello world?", "=?utf-8?q?hello_world=3F?="},
        {"a_b\"c", "=?utf-8?b?YV9iImM=?="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encoded_words(c.text, 69), std::vector<std::string>{c.word});
    }
}

TEST(EncodedWords, LongValueSplitsIntoWordsOfWholeCharactersThatFitTheirLines)
{
    const std::vector<std::string> texts{
        std::string(40 * 3, 'x') + " and more plain words to make it long enough for three lines",
        [] {
            std::string s;
            for (int i = 0; i < 50; ++i) s += "长夜";
            return s;
        }(),
        "混合 text 与中文 mixed together, 反复 repeated " + std::string(100, 'y') + " 结尾",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // 69 is what a line of 78 leaves after "Subject: ", which takes 9. Later words stand on
        // lines of their own and may use the full 75 of an encoded word.
        const auto words = encoded_words(text, 69);
        ASSERT_GT(words.size(), 1u);
        std::string joined;
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_LE(words[i].size(), i == 0 ? 69u : 75u);
            const std::string bytes = decode_word(words[i]);
            EXPECT_TRUE(valid_utf8(bytes)) << "word " << i << " splits a character";
            joined += bytes;
        }
        // Equal bytes show that nothing is lost or doubled where one word ends and the next
        // begins.
        EXPECT_EQ(joined, text);

        const std::string header = fold_header("Subject", words);
        const auto lines = physical_lines(header);
        // Stops here on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(lines.size(), words.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), kHeaderLineLimit) << lines[i];
            if (i > 0) {
                EXPECT_EQ(lines[i], " " + words[i]);
            }
        }
        EXPECT_EQ(lines[0], "Subject: " + words[0]);
    }
}

TEST(FoldHeader, BreaksAtBlanksOnlyAndKeepsALongTokenWhole)
{
    EXPECT_EQ(fold_header("MIME-Version", {"1.0"}), "MIME-Version: 1.0\r\n");
    const std::string long_param = "filename*=utf-8''" + std::string(90, 'a');
    // The parameter alone is 107 characters, more than a line should hold, yet it may not be cut.
    // The break goes before it, and a blank opens the continuation line.
    EXPECT_EQ(fold_header("Content-Disposition", {"attachment;", long_param}),
              "Content-Disposition: attachment;\r\n " + long_param + "\r\n");
    // Both tokens fit here: 32 characters up to the semicolon, a blank and 17 more make 50, so
    // nothing is folded.
    EXPECT_EQ(fold_header("Content-Disposition", {"attachment;", "filename=\"a.docx\""}),
              "Content-Disposition: attachment; filename=\"a.docx\"\r\n");
}

TEST(MailboxTokens, BareAddressWithoutNameEncodedNameAndBracketsWithOne)
{
    EXPECT_EQ(mailbox_tokens("To", "", "editor@163.com"), std::vector<std::string>{"editor@163.com"});
    // Name and address come as two tokens, the form fold_header takes, so a line can break between
    // them.
    EXPECT_EQ(mailbox_tokens("To", "张三", "editor@163.com"),
              (std::vector<std::string>{"=?utf-8?b?5byg5LiJ?=", "<editor@163.com>"}));
    EXPECT_EQ(mailbox_tokens("From", "Bob", "a@qq.com"), (std::vector<std::string>{"=?utf-8?q?Bob?=", "<a@qq.com>"}));
}

TEST(FilenameParameter, QuotedForPrintableAsciiPercentEncodedOtherwise)
{
    struct Case {
        std::string name;
        std::string parameter;
    };
    // Quotes and backslashes get a backslash inside the quoted form. One character outside
    // printable ASCII moves the whole name to percent form, where a blank becomes %20 and CR LF
    // becomes %0D%0A, so a name cannot open a header line of its own.
    const std::vector<Case> cases{
        {"作品.docx", "filename*=utf-8''%E4%BD%9C%E5%93%81.docx"},
        {"work.docx", "filename=\"work.docx\""},
        {"my \"draft\" v2\\final.docx", "filename=\"my \\\"draft\\\" v2\\\\final.docx\""},
        {"稿 1_a~b-c.docx", "filename*=utf-8''%E7%A8%BF%201_a~b-c.docx"},
        {"evil\r\nBcc: x.docx", "filename*=utf-8''evil%0D%0ABcc%3A%20x.docx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filename_parameter(c.name), c.parameter);
    }
}

namespace {

std::string percent_decoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

// The parameter keeps its one piece while its folded line (a blank and the
// parameter) stays within 998 octets; one octet more and the name goes in
// RFC 2231 continuation sections of whole characters, each on a line of at
// most 78, that decode to the name.
TEST(AttachmentDisposition, OnePieceUpTo998OctetsThenContinuationSections)
{
    // 31 Chinese characters, as seen in a real run: one piece.
    const std::string usual = repeated("稿", 31) + ".docx";
    EXPECT_EQ(attachment_disposition(usual), (std::vector<std::string>{"attachment;", filename_parameter(usual)}));
    EXPECT_EQ(attachment_disposition("work.docx"), (std::vector<std::string>{"attachment;", "filename=\"work.docx\""}));

    // 17 + 100 * 9 + 75 + 5 = 997 octets of parameter, 998 with the blank.
    const std::string at_the_limit = repeated("稿", 100) + std::string(75, 'a') + ".docx";
    ASSERT_EQ(1 + filename_parameter(at_the_limit).size(), 998u);
    EXPECT_EQ(attachment_disposition(at_the_limit).size(), 2u);

    const std::string past_the_limit = repeated("稿", 100) + std::string(76, 'a') + ".docx";
    const std::string emoji_and_ascii = repeated("稿a😀 ", 60) + ".docx";
    for (const std::string& name : {past_the_limit, emoji_and_ascii}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> tokens = attachment_disposition(name);
        ASSERT_GT(tokens.size(), 3u);
        EXPECT_EQ(tokens[0], "attachment;");
        std::string joined;
        for (size_t i = 1; i < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            const std::string head = "filename*" + std::to_string(i - 1) + "*=" + (i == 1 ? "utf-8''" : "");
            ASSERT_EQ(t.rfind(head, 0), 0u) << t;
            const bool last = i + 1 == tokens.size();
            EXPECT_EQ(t.back() == ';', !last) << t;
            EXPECT_LE(1 + t.size(), 78u) << t;
            const std::string value = t.substr(head.size(), t.size() - head.size() - (last ? 0 : 1));
            // Each section decodes to whole UTF-8 characters.
            EXPECT_TRUE(valid_utf8(percent_decoded(value))) << t;
            joined += percent_decoded(value);
        }
        EXPECT_EQ(joined, name);
        const std::string header = fold_header("Content-Disposition", tokens);
        for (size_t at = 0, end = 0; (end = header.find("\r\n", at)) != std::string::npos; at = end + 2) {
            EXPECT_LE(end - at, 78u);
        }
    }
}

TEST(Base64Lines, SameTextAsAPlainEncoderForEveryLengthAfterWhatTheOutputHeld)
{
    std::mt19937 random(11);
    std::vector<size_t> sizes;
    // Lengths 0 to 200 meet each remainder of 3 bytes, which decides the padding, and of 57 bytes,
    // which decides the line breaks.
    for (size_t size = 0; size <= 200; ++size) sizes.push_back(size);
    sizes.push_back(1048576);
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        // Text already in the output must stay in front, as the encoder appends.
        std::string out = "earlier text\r\n";
        append_base64_lines(out, bytes);
        ASSERT_EQ(out, "earlier text\r\n" + plain_base64_lines(bytes));
    }
}

TEST(Base64Lines, SeventySixCharacterLinesThatDecodeToTheInput)
{
    std::mt19937 random(7);
    // 56 and 57 bytes both fill one line of 76, the first with padding; 58 need a second line.
    for (const size_t size : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 1000u, 1048576u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        std::string out;
        append_base64_lines(out, bytes);
        std::string joined;
        size_t at = 0;
        while (at < out.size()) {
            const size_t end = out.find("\r\n", at);
            // A missing break would make end the largest size_t, and the sums below would wrap
            // round.
            ASSERT_NE(end, std::string::npos);
            const size_t length = end - at;
            // The last line is the one whose break ends the output; it alone may be shorter than
            // 76.
            const bool last = end + 2 == out.size();
            if (!last) {
                ASSERT_EQ(length, 76u);
            } else
                ASSERT_LE(length, 76u);
            joined += out.substr(at, length);
            at = end + 2;
        }
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(joined)).toStdString(), bytes);
    }
}
