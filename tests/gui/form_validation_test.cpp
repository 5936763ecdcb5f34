/*
 * Checks which form values the program accepts, both through a real window and by calling
 * check_form_values directly. The window tests type into the fields as a user would, then either
 * ask get_input_val for the values or click the submit button. ID, mailbox and code are checked in
 * that order, and the first failure shows one message box and yields no values. A strict check of
 * the code is made only on demand; the button's fetch does without it.
 */
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "form_window_fixture.h"
#include "gui/tougao/credentials/form_values_check.h"

namespace {

// The warnings have the form box_texts gives them, the box's title and its text joined by "|".
const QString kIdWarning = QStringLiteral("提示|请输入网站右上角的10-15位ID号！");
const QString kMailboxWarning = QStringLiteral("提示|请输入QQ或163邮箱！");
const QString kCodeWarning = QStringLiteral("提示|请输入正确的邮箱授权码！");

// One row of the table below. Rows that expect a warning leave out `expected`, since get_input_val
// then returns nothing to compare.
struct ValidationCase {
    const char* name;
    // What the user types into each field; nothing leaves the field on its placeholder.
    std::optional<QString> cid, email, code;
    // Passed to get_input_val: true demands a valid code, false accepts even a short or absent
    // one. So "abcde" passes with false and fails with true.
    bool key;
    QString warning;           // empty: the values pass
    FormValues expected = {};  // when they pass
};

}  // namespace

class FormValidationTest : public FormWindowTest {
protected:
    // Empties the field and types `text`; with nothing, the field is left on
    // its placeholder by moving the focus away.
    static void fill(TougaoWindow& window, int field, const std::optional<QString>& text)
    {
        // The click matters even for a field that stays empty: its focus-in clears a placeholder,
        // and the field has to have the focus before it can lose it. Selecting all and pressing
        // Backspace removes what the previous case typed.
        QLineEdit* entry = window.entry_widgets()[field];
        QTest::mouseClick(entry, Qt::LeftButton);
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Backspace);
        // An empty string types nothing, so it leaves the field in the same state as no text at
        // all.
        if (text) type_text(entry, *text);
    }
};

// The rows test both sides of each limit: IDs of 9 and 16 digits fail and 15 pass, codes of 32
// characters pass and 33 fail. The ID placeholder typed as the code has 11 characters, a length
// that would be accepted, so it is refused for being a placeholder; when no code is demanded it
// counts as an empty one. Blanks around ID and mailbox are trimmed, but full-width digits come
// back as typed.
TEST_F(FormValidationTest, ChecksRunInOrderAndShowTheFirstFailureOnly)
{
    const QString code32 = QString(32, QLatin1Char('k'));
    const ValidationCase cases[] = {
        {"blanks around the ID are trimmed",
         QStringLiteral("  1234567890  "),
         QStringLiteral(" a@qq.com "),
         {},
         false,
         {},
         {"1234567890", "a@qq.com", ""}},
        {"nine digits", QStringLiteral("123456789"), QStringLiteral("a@qq.com"), {}, false, kIdWarning},
        {"sixteen digits", QStringLiteral("1234567890123456"), QStringLiteral("a@qq.com"), {}, false, kIdWarning},
        {"fifteen digits",
         QStringLiteral("123456789012345"),
         QStringLiteral("a@163.com"),
         {},
         false,
         {},
         {"123456789012345", "a@163.com", ""}},
        {"full-width digits are decimal digits",
         QStringLiteral("１２３４５６７８９０"),
         QStringLiteral("a@qq.com"),
         {},
         false,
         {},
         {"１２３４５６７８９０", "a@qq.com", ""}},
        {"a letter in the ID", QStringLiteral("12345a7890"), QStringLiteral("a@qq.com"), {}, false, kIdWarning},
        {"ID left on its placeholder", {}, QStringLiteral("a@qq.com"), {}, false, kIdWarning},
        {"capitals in the domain",
         QStringLiteral("1234567890"),
         QStringLiteral("a@QQ.com"),
         {},
         false,
         kMailboxWarning},
        {"letters of any script in the local part",
         QStringLiteral("1234567890"),
         QStringLiteral("张三_x.y-9@163.com"),
         {},
         false,
         {},
         {"1234567890", "张三_x.y-9@163.com", ""}},
        {"the operator's own domain",
         QStringLiteral("1234567890"),
         QStringLiteral("a@scrivora.com"),
         {},
         false,
         kMailboxWarning},
        {"text after the domain",
         QStringLiteral("1234567890"),
         QStringLiteral("a@qq.com.cn"),
         {},
         false,
         kMailboxWarning},
        {"a plus sign in the local part",
         QStringLiteral("1234567890"),
         QStringLiteral("a+b@qq.com"),
         {},
         false,
         kMailboxWarning},
        {"mailbox typed as its placeholder",
         QStringLiteral("1234567890"),
         QStringLiteral("请输入邮箱"),
         {},
         false,
         kMailboxWarning},
        {"empty ID and a bad mailbox: only the ID box",
         QStringLiteral(""),
         QStringLiteral("nope"),
         {},
         false,
         kIdWarning},
        {"a five-character code passes the fetch",
         QStringLiteral("1234567890"),
         QStringLiteral("a@qq.com"),
         QStringLiteral("abcde"),
         false,
         {},
         {"1234567890", "a@qq.com", "abcde"}},
        {"a five-character code fails the key check", QStringLiteral("1234567890"), QStringLiteral("a@qq.com"),
         QStringLiteral("abcde"), true, kCodeWarning},
        {"a 32-character code",
         QStringLiteral("1234567890"),
         QStringLiteral("a@qq.com"),
         code32,
         true,
         {},
         {"1234567890", "a@qq.com", code32.toStdString()}},
        {"a 33-character code", QStringLiteral("1234567890"), QStringLiteral("a@qq.com"), code32 + QLatin1Char('k'),
         true, kCodeWarning},
        {"the ID placeholder typed as the code, demanded", QStringLiteral("1234567890"), QStringLiteral("a@qq.com"),
         QStringLiteral("请输入网站右上角的ID"), true, kCodeWarning},
        {"the ID placeholder typed as the code, not demanded",
         QStringLiteral("1234567890"),
         QStringLiteral("a@qq.com"),
         QStringLiteral("请输入网站右上角的ID"),
         false,
         {},
         {"1234567890", "a@qq.com", ""}},
        {"code left on its placeholder, demanded",
         QStringLiteral("1234567890"),
         QStringLiteral("a@qq.com"),
         {},
         true,
         kCodeWarning},
        {"a bad ID wins over a bad code", QStringLiteral("12"), QStringLiteral("a@qq.com"), QStringLiteral("x"), true,
         kIdWarning},
    };

    // All cases share one window, so each must fill all three fields; a skipped one would keep the
    // value of the case before.
    auto window = open_window();
    for (const ValidationCase& c : cases) {
        fill(*window, 0, c.cid);
        fill(*window, 1, c.email);
        fill(*window, 2, c.code);
        window->submit_button()->setFocus();  // the last field loses the focus, as on a click
        // Takes away any box shown so far, so that box_texts below reports only what this call of
        // get_input_val shows.
        MessageBox::take_shown();

        const std::optional<FormValues> got = window->get_input_val(c.key);

        const QStringList boxes = box_texts();
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty()) << c.name << ": " << boxes.join(u',').toStdString();
            // An ASSERT ends the whole test here, as the next line would otherwise read an empty
            // optional. The other checks let the remaining cases run.
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, c.expected) << c.name;
        } else {
            // Comparing the complete list also proves that a second bad field adds no second box.
            EXPECT_EQ(boxes, QStringList{c.warning}) << c.name;
            EXPECT_FALSE(got.has_value()) << c.name;
        }
    }
}

TEST(FormValuesCheck, CountsCharactersNotUtf16UnitsAndRefusesALineFeed)
{
    const std::array<QString, 3> base{QStringLiteral("1234567890"), QStringLiteral("a@qq.com"), {}};
    // Each call copies the valid ID and mailbox and changes only the code, so a refusal can come
    // only from the code. The `true` demands a valid one.
    auto with_code = [&](const QString& code) {
        auto texts = base;
        texts[2] = code;
        return check_form_values(texts, true);
    };
    // Ten characters outside the Basic Multilingual Plane are twenty UTF-16 units.
    EXPECT_TRUE(with_code(QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀")).ok());
    // Nine characters are one too few, though their eighteen UTF-16 units would be enough if units
    // were counted.
    EXPECT_FALSE(with_code(QString::fromUtf8("😀😀😀😀😀😀😀😀😀")).ok());
    // Both this code and the next have 14 characters, well within the limits, so the line feed
    // alone causes the refusal. A tab in the same place is accepted.
    EXPECT_FALSE(with_code(QStringLiteral("abcdefghij\nklm")).ok());
    EXPECT_TRUE(with_code(QStringLiteral("abcdefghij\tklm")).ok());
}

// Follows a click on the button through to the request and the store, with a code too short for
// the strict check.
TEST_F(FormValidationTest, TheButtonValidatesOnlyTheIdAndMailbox)
{
    serve_plans(Json::array({plan(57, "春天", 0)}));
    auto window = open_window();
    type_into(window->entry_widgets()[0], QStringLiteral(" 1234567890 "));
    type_into(window->entry_widgets()[1], QStringLiteral("author@qq.com"));
    type_into(window->entry_widgets()[2], QStringLiteral("abcde"));
    QTest::mouseClick(window->submit_button(), Qt::LeftButton);

    EXPECT_TRUE(box_texts().isEmpty());
    const auto requests = service_.requests_to(kPlanListPath);
    ASSERT_EQ(requests.size(), 1u);
    // The ID was typed with blanks around it, so this shows that the service receives the trimmed
    // value.
    EXPECT_EQ(requests[0].json()["cid"], "1234567890");
    EXPECT_EQ(requests[0].json()["email"], "author@qq.com");
    // The short code is kept as typed: only the start of a run demands a valid one.
    EXPECT_EQ(store_->secret, std::optional<std::string>("abcde"));
}

// The check comes before the save and the request. A nine-digit ID therefore leaves no from.json,
// no request and an untouched store.
TEST_F(FormValidationTest, AFailedCheckStopsTheFetchBeforeAnythingIsSavedOrSent)
{
    auto window = open_window();
    type_into(window->entry_widgets()[0], QStringLiteral("123456789"));
    type_into(window->entry_widgets()[1], QStringLiteral("author@qq.com"));
    QTest::mouseClick(window->submit_button(), Qt::LeftButton);

    EXPECT_EQ(box_texts(), QStringList{kIdWarning});
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_FALSE(read_data_file("from.json").has_value());
    // Removals count as well as writes, because saving an empty code removes the stored one; with
    // the code field unused here, a save would show up as a removal.
    EXPECT_EQ(store_->writes + store_->removes, 0);
}
