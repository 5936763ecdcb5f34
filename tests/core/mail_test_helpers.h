// Shared by the tests of the mail operations.
#pragma once

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <ostream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/smtp_test_server.h"
#include "utils/outcome.h"
#include "utils/sendEmail/email_params.h"

inline constexpr const char* kEditor = "editor@163.com";
// The DEBUG line that opens every composed mail.
inline const LogLine kComposeLine{"DEBUG", "send_html_email：创建multipart/mixed邮件，设置发件人、收件人和主题"};
inline const LogLine kHtmlLine{"DEBUG", "send_html_email：添加html内容"};
inline const LogLine kStartLine{"DEBUG", "send_html_email：开始发送"};
inline const LogLine kAuthenticatedLine{"DEBUG", "send_html_email：连接SMTP服务器鉴权成功"};
inline const LogLine kSentLine{"INFO", "send_html_email：邮件发送成功"};

inline LogLine attachment_line(const std::string& path) { return {"DEBUG", "附件路径: " + path}; }

inline void PrintTo(const LogLine& line, std::ostream* out) { *out << line.level << " - " << line.message; }

inline void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << "(" << (outcome.ok ? "true" : "false") << ", \"" << outcome.message << "\")";
}

// A mail that passes every check before connecting.
inline EmailParams valid_mail(const std::string& attachment = {})
{
    return EmailParams{
        .u_name = "",
        .u_email = smtp_test::kSender,
        .u_email_key = smtp_test::kAuthCode,
        .r_name = "张编辑",
        .r_email = kEditor,
        .subject = "投稿：《长夜》",
        .html_content = "<p>张编辑您好：</p><p>附上拙作，请指正。</p>",
        .attachment = attachment,
    };
}

inline bool valid_utf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    (void)decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

// Captures the log of every test and checks, whatever the test does, that
// the authorization code never reaches it and that every line is UTF-8.
class MailTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        const std::string text = log_.all_text();
        EXPECT_EQ(text.find(smtp_test::kAuthCode), std::string::npos) << "the authorization code was logged";
        EXPECT_TRUE(valid_utf8(text));
    }

    // The log lines written since the previous call.
    std::vector<LogLine> new_log_lines()
    {
        const auto lines = log_.lines();
        std::vector<LogLine> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
        seen_ = lines.size();
        return fresh;
    }

    // What the mail operation just run wrote that matters for its outcome:
    // its ERROR lines, and whether it wrote the INFO line of a sent mail.
    struct OutcomeLines {
        std::vector<std::string> errors;
        bool sent_line = false;
    };
    OutcomeLines new_outcome_lines()
    {
        OutcomeLines seen;
        for (const auto& line : new_log_lines()) {
            if (line.level == "ERROR") seen.errors.push_back(line.message);
            seen.sent_line = seen.sent_line || line == kSentLine;
        }
        return seen;
    }

    LogCapture log_;

private:
    size_t seen_ = 0;
};
