// What an author reads on a bad day is Chinese: on every road a failure
// takes to the activity log or a box, the only foreign words are the
// server's own reply (quoted after "邮件服务器答复：") and names of programs
// and protocols. The English of Qt, libcurl and the C library stays in the
// diagnostic log.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <regex>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "utils/sendEmail/smtp_route.h"
#include "utils/sendEmail/smtp_transport.h"

#include "engine_test_fixture.h"
#include "support/save_failures.h"
#include "support/scripted_smtp_server.h"
#include "support/test_certificates.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

// The run's one editor; their address is data, not a text of the client.
constexpr const char* kEditorAddress = "301@163.com";

// Names an author may meet in a text of the client.
const char* const kProgramNames[] = {"SMTP", "IMAP", "Scrivora", "VPN"};

// `text` without the server's quoted reply, the addresses of the run and the
// program names: what must be Chinese.
std::string own_words(std::string text)
{
    const std::string label = "邮件服务器答复：";
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at)) {
        size_t end = text.find("。", at);
        if (end == std::string::npos) end = text.size();
        text.erase(at, end - at);
    }
    for (const std::string& data : {std::string(kEditorAddress), std::string(kSender)}) {
        for (size_t at = text.find(data); at != std::string::npos; at = text.find(data)) text.erase(at, data.size());
    }
    for (const char* name : kProgramNames) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.erase(at, std::string(name).size());
        }
    }
    return text;
}

// The first run of three or more ASCII letters, or "".
std::string english_in(const std::string& text)
{
    static const std::regex kLetters("[A-Za-z]{3,}");
    std::smatch found;
    return std::regex_search(text, found, kLetters) ? found.str() : std::string();
}

// A stream that greets and then breaks, as a connection reset by the peer
// does; a real server cannot be made to reset on cue.
class ResettingTransport : public SmtpTransport {
public:
    Status connect(const SmtpRoute&) override { return {}; }
    bool write(std::string_view) override { return true; }
    ReadStatus read(std::string& out, std::chrono::milliseconds) override
    {
        if (greeted_) return ReadStatus::Reset;
        greeted_ = true;
        out += "220 fake.test ESMTP\r\n";
        return ReadStatus::Data;
    }
    bool bytes_waiting() const override { return false; }
    void close() override {}
    std::string local_address_literal() const override { return "[127.0.0.1]"; }

private:
    bool greeted_ = false;
};

class AuthorTexts : public EngineTest {
protected:
    // One turn with the mail server at `route`; every line and box it left.
    std::vector<std::string> texts_of_a_turn(const SmtpRoute& route)
    {
        ScopedSmtpRoute routed(route);
        set_run(plan_record(12), Json::array({channel_record(301, "张编辑", 1, kEditorAddress)}), day_limit_record(),
                local_time(9, 0));
        EXPECT_TRUE(is_tougao());
        send_email_manager();
        return shown();
    }
    std::vector<std::string> shown() const
    {
        std::vector<std::string> texts = host->messages();
        for (const auto& pause : host->author_pauses()) texts.push_back(pause.second);
        return texts;
    }
    static void expect_chinese(const std::vector<std::string>& texts, const std::string& must_say)
    {
        ASSERT_FALSE(texts.empty());
        bool said = false;
        for (const std::string& text : texts) {
            EXPECT_EQ(english_in(own_words(text)), "") << text;
            said = said || text.find(must_say) != std::string::npos;
        }
        EXPECT_TRUE(said) << "none says " << must_say << ": " << texts.front();
    }
};

}  // namespace

TEST(AuthorTextsCheck, FindsEnglishOutsideTheQuotedReplyAndProgramNames)
{
    EXPECT_EQ(english_in(own_words("原因：cannot connect to 127.0.0.1:1")), "cannot");
    EXPECT_EQ(english_in(own_words("原因：邮件服务器答复：535 Error: authentication failed。请开启SMTP服务")), "");
    EXPECT_EQ(english_in(own_words("写入文件失败：No space left on device")), "space");
    EXPECT_EQ(english_in(own_words("邮箱：301@163.com，原因：无法连接")), "");
}

TEST_F(AuthorTexts, EachFailureOfTheMailRoadIsToldInChinese)
{
    {
        SCOPED_TRACE("refused connection");
        expect_chinese(texts_of_a_turn({"127.0.0.1", 1, test_certificates().ca_cert, 2s}),
                       "无法连接邮件服务器 127.0.0.1:1（连接被拒绝）");
    }
    {
        SCOPED_TRACE("time-out");
        host = std::make_shared<RecordingTougaoHost>(journal);
        ScriptedSmtpOptions silent;
        silent.greeting = ScriptedReply::silent();
        ScriptedSmtpServer server(silent);
        expect_chinese(texts_of_a_turn(server.route(300ms)), "邮件服务器 300 毫秒内没有答复");
    }
    {
        SCOPED_TRACE("refused certificate");
        host = std::make_shared<RecordingTougaoHost>(journal);
        ScriptedSmtpOptions foreign;
        foreign.cert_file = test_certificates().foreign_server_cert;
        foreign.key_file = test_certificates().foreign_server_key;
        ScriptedSmtpServer server(foreign);
        expect_chinese(texts_of_a_turn(server.route(2s)), "的证书无法验证");
    }
    {
        SCOPED_TRACE("closed after the final dot");
        host = std::make_shared<RecordingTougaoHost>(journal);
        ScriptedSmtpOptions closing;
        closing.replies["DATA_END"] = ScriptedReply::close();
        ScriptedSmtpServer server(closing);
        expect_chinese(texts_of_a_turn(server.route(2s)), "邮件服务器在收到邮件后断开了连接");
    }
}

TEST_F(AuthorTexts, AResetConnectionIsToldInChinese)
{
    change_environment(
        [](Environment& e) { e.smtp_transport = [] { return std::make_unique<ResettingTransport>(); }; });
    expect_chinese(texts_of_a_turn({"127.0.0.1", 465, test_certificates().ca_cert, 2s}),
                   "读取邮件服务器的答复失败（连接被对方重置）");
}

TEST_F(AuthorTexts, AFullDiskIsToldInChineseWithoutFileNames)
{
    ScriptedSmtpServer server;
    ScopedSmtpRoute routed(server.route(2s));
    set_run(plan_record(12), Json::array({channel_record(301, "张编辑", 1, kEditorAddress)}), day_limit_record(),
            local_time(9, 0));
    const ScopedEnvironment full(saves_failing_at(SaveStep::Write, ENOSPC));
    send_email_manager();

    ASSERT_EQ(host->author_pauses().size(), 1u);
    expect_chinese(shown(), "投稿记录无法保存（写入文件失败：磁盘空间不足）");
    // The diagnostic log names the real cause, not an unknown error.
    for (const std::string& line : log.messages("ERROR")) {
        EXPECT_EQ(line.find("未知错误"), std::string::npos) << line;
    }
}

TEST_F(AuthorTexts, AnUnreachableServiceIsToldInChinese)
{
    // Nothing listens on port 1 of the loopback.
    const ScopedServiceEndpoint nowhere(ServiceEndpoint{"https://127.0.0.1:1", test_certificates().ca_cert, 2s});
    start_tougao_api(host, {{kCid, kSender, kAuthCode}, "57", work_file});
    expect_chinese(host->messages(), "AI自助投稿服务启动失败: 无法连接投稿服务（连接被拒绝或网络不通）");
}

// A refusal the client makes alone is not said to be the server's, and is
// said once: the box gives the cause and then only what to do.
TEST_F(AuthorTexts, AWorkFileOverOneMibIsTheClientsOwnRefusalSaidOnce)
{
    ScriptedSmtpServer server;
    ScopedSmtpRoute routed(server.route(2s));
    set_run(plan_record(12), Json::array({channel_record(301, "张编辑", 1, kEditorAddress)}), day_limit_record(),
            local_time(9, 0));
    std::ofstream(work_file, std::ios::binary | std::ios::trunc) << std::string(1024 * 1024 + 1, 'w');
    send_email_manager();

    ASSERT_EQ(host->author_pauses().size(), 1u);
    expect_chinese(shown(), "原因：作品文件大于1M，无法发送。");
    for (const std::string& text : shown()) {
        EXPECT_EQ(text.find("邮件服务器答复"), std::string::npos) << text;
        EXPECT_EQ(text.find(kEditorAddress), std::string::npos) << text;
        const size_t first = text.find("作品文件大于1M");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("作品文件大于1M", first + 1), std::string::npos) << "said twice: " << text;
    }
    EXPECT_TRUE(server.commands().empty()) << "no server was asked";
}
