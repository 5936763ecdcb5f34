// The letter with the editor's name filled in, and its 1 MiB limit.
#include <gtest/gtest.h>

#include "api/tougao_api/engine/letter.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "engine_test_fixture.h"

using namespace engine_test;

namespace {

const std::string kToken(kNamePlaceholder);

// Reserving the full size first avoids repeated regrowth, as some cases join 200000 pieces.
std::string repeated(const std::string& piece, size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace

// The limit applies to the letter after filling, not to the template: a short template can be
// refused and a very long one accepted.
TEST(Letter, FilledUpToOneMebibyteAndRefusedBeyond)
{
    struct Case {
        const char* what;
        std::string email_val;
        std::string bianji;
        std::optional<size_t> size;  // nothing: refused
    };
    const std::string one_mib_of_text(kMaxLetterBytes, 'a');
    // With a 10-byte name, the token gives way to 10 bytes and the total is 1048566 + 10 =
    // 1048576, just allowed; an 11-byte name makes 1048577 and is refused. The 50000 tokens with a
    // 100000-byte name would come to 5000000000 bytes, far too much to build first and measure
    // afterwards.
    const Case cases[] = {
        {"no placeholder, exactly 1 MiB", one_mib_of_text, "张编辑", kMaxLetterBytes},
        {"no placeholder, a byte more", one_mib_of_text + "a", "张编辑", std::nullopt},
        {"a name that makes it exactly 1 MiB", kToken + std::string(kMaxLetterBytes - 10, 'a'), std::string(10, 'n'),
         kMaxLetterBytes},
        {"a name that makes it a byte more", kToken + std::string(kMaxLetterBytes - 10, 'a'), std::string(11, 'n'),
         std::nullopt},
        {"a letter of placeholders only, no name", repeated(kToken, 200000), "", 0},
        {"a letter of placeholders and a long name", repeated(kToken, 50000), std::string(100000, 'n'), std::nullopt},
        {"a name of 4 MiB in one placeholder", kToken, std::string(4 * kMaxLetterBytes, 'n'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> letter = fill_letter(c.email_val, c.bianji);
        // This must be fatal: once both sides agree, a letter that exists also has an expected
        // size to dereference below.
        ASSERT_EQ(letter.has_value(), c.size.has_value());
        if (letter) {
            EXPECT_EQ(letter->size(), *c.size);
            EXPECT_EQ(letter->find(kToken), std::string::npos);
        }
    }
}

// Removal must not tidy up around a token: in the second case both commas stay, though nothing is
// left between them.
TEST(Letter, TheTestMailLosesEveryTokenAndNothingElse)
{
    const struct {
        std::string email_val;
        std::string expected;
    } cases[] = {
        {"<p>无占位</p>", "<p>无占位</p>"},
        {kToken + "老师您好，" + kToken + "，" + kToken, "老师您好，，"},
        {kToken + kToken + kToken, ""},
        // A token made only by removing another stays: one pass, left to right.
        {"{{AI会补全" + kToken + "昵称}}", "{{AI会补全昵称}}"},
        {repeated("<p>" + kToken + "</p>", 100000), repeated("<p></p>", 100000)},
    };
    for (const auto& c : cases) EXPECT_EQ(letter_without_name_token(c.email_val), c.expected);
}

namespace {

// The fake sender is put in place before the test body runs, so no turn reaches a mail server and
// sender.sent() holds what would have been mailed.
class LetterTooLarge : public EngineTest {
protected:
    LetterTooLarge() { use_fake_sender(); }
};

}  // namespace

// A failed send as any other: the failure line with a reason of our own, the
// channel dropped, nothing mailed, counted or reported; the next editor comes
// at the next due tick.
TEST_F(LetterTooLarge, ALetterOverOneMebibyteAfterFillingIsAFailedSend)
{
    Json plan = plan_record(11);
    // Each paragraph has 7 bytes of tags around the name. The 60-byte name gives 20000 * 67 =
    // 1340000 bytes, over the limit, while the 9-byte UTF-8 name of the second editor gives 20000
    // * 16 = 320000. The same plan therefore fails for one editor and goes out to the other.
    plan["email_val"] = repeated("<p>" + kToken + "</p>", 20000);
    const Json channels = Json::array({channel_record(301, std::string(60, 'n')), channel_record(302, "李编辑")});
    set_run(plan, channels, day_limit_record(), std::nullopt);

    send_email_manager();

    EXPECT_TRUE(sender.sent().empty());
    EXPECT_EQ(host->messages(),
              std::vector<std::string>{"《春天的故事》投稿失败，平台：起点中文网，编辑：" + std::string(60, 'n') +
                                       "，邮箱：zhang@163.com，原因：投稿信件大于1M，无法发送"});
    EXPECT_TRUE(log.has("ERROR", "投稿信件过大，无法发送: 填入编辑名后大于 1048576 字节"));
    // Dropping the refused channel matters: left first in line, it would fail again on every turn
    // and block the editors behind it.
    EXPECT_EQ(run_channels(), Json::array({channel_record(302, "李编辑")}));
    EXPECT_EQ(run_day_limit(), day_limit_record());
    EXPECT_TRUE(host->decremented().empty());
    EXPECT_EQ(pending_records(), Json::array());
    EXPECT_TRUE(service.requests().empty());

    // The second turn works on the state the first one left, so it shows that an oversized letter
    // does not stop the run.
    send_email_manager();
    ASSERT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(sender.sent()[0].html_content.size(), 20000 * (7 + std::string("李编辑").size()));
}
