/*
 * Drives the window's three credential fields with simulated mouse and key input, then reads back
 * their text, echo mode, rendered colour and placeholder state. The tests open a fresh window
 * through the shared fixture and move focus by clicking from field to field, since entering and
 * leaving a field is what swaps placeholder and user text. Field 2 holds the authorisation code
 * and is masked while it is being edited or holds the user's text. The last test checks the button
 * and link names and records the address the help link opens.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "config/environment.h"
#include "config/settings.h"
#include "form_window_fixture.h"
#include "gui/tougao/credentials/credential_form.h"
#include "gui/tougao/widgets/browser.h"
#include "gui/tougao/widgets/link_label.h"

namespace {

const QColor kGrey(0xAE, 0xAE, 0xAE);
const QColor kDark(0x33, 0x33, 0x33);

}  // namespace

using CredentialFormTest = FormWindowTest;

TEST_F(CredentialFormTest, FieldsStartOnTheirPlaceholdersInGreyAndUnmasked)
{
    auto window = open_window();
    const auto fields = window->entry_widgets();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fields[i]->text(), TougaoWindow::placeholders[i]) << i;
        EXPECT_EQ(rendered_text_colour(fields[i]), kGrey) << i;
        // The placeholder is the field's real text, so a Password echo mode here would show it as
        // mask characters.
        EXPECT_EQ(fields[i]->echoMode(), QLineEdit::Normal) << i;
        // Screen readers name each field by its placeholder.
        EXPECT_EQ(fields[i]->accessibleName(), TougaoWindow::placeholders[i]) << i;
    }
    // The loop compares with the same constants the form uses, so the literals here are what pins
    // the wording.
    EXPECT_EQ(TougaoWindow::placeholders[0], QStringLiteral("请输入网站右上角的ID"));
    EXPECT_EQ(TougaoWindow::placeholders[1], QStringLiteral("请输入邮箱"));
    EXPECT_EQ(TougaoWindow::placeholders[2], QStringLiteral("请输入邮箱授权码"));
}

TEST_F(CredentialFormTest, FocusSwapsThePlaceholderForTheUsersTextAndBack)
{
    auto window = open_window();
    const auto fields = window->entry_widgets();
    CredentialForm* form = window->form();

    QTest::mouseClick(fields[2], Qt::LeftButton);
    EXPECT_EQ(fields[2]->text(), QString());
    EXPECT_FALSE(form->shows_placeholder(2));
    EXPECT_EQ(fields[2]->echoMode(), QLineEdit::Password);
    type_text(fields[2], QStringLiteral("secretcode"));
    // One mask character per typed character: "secretcode" gives 10.
    EXPECT_EQ(fields[2]->displayText().size(), 10);
    EXPECT_FALSE(fields[2]->displayText().contains(QStringLiteral("secret")));

    // Leaving a field with text keeps it; leaving it empty brings the placeholder back.
    QTest::mouseClick(fields[0], Qt::LeftButton);
    EXPECT_EQ(fields[2]->text(), QStringLiteral("secretcode"));
    EXPECT_EQ(fields[2]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rendered_text_colour(fields[2]), kDark);
    // Field 0 got focus from the previous click and nothing was typed, so leaving it must restore
    // its placeholder.
    QTest::mouseClick(fields[1], Qt::LeftButton);
    EXPECT_EQ(fields[0]->text(), TougaoWindow::placeholders[0]);
    EXPECT_TRUE(form->shows_placeholder(0));
    EXPECT_EQ(rendered_text_colour(fields[0]), kGrey);

    QTest::mouseClick(fields[2], Qt::LeftButton);
    fields[2]->selectAll();
    QTest::keyClick(fields[2], Qt::Key_Backspace);
    QTest::mouseClick(fields[0], Qt::LeftButton);
    EXPECT_EQ(fields[2]->text(), TougaoWindow::placeholders[2]);
    EXPECT_EQ(fields[2]->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(rendered_text_colour(fields[2]), kGrey);
}

TEST_F(CredentialFormTest, BlanksAndPlaceholderLookalikesAreTheUsersText)
{
    auto window = open_window();
    const auto fields = window->entry_widgets();
    // Three blanks are not an empty field, so a check that trimmed the text first would wrongly
    // bring the placeholder back.
    type_into(fields[0], QStringLiteral("   "));
    // Identical to placeholders[1], so comparing texts cannot tell the two apart;
    // shows_placeholder and the colour have to come from separately kept state.
    type_into(fields[1], QStringLiteral("请输入邮箱"));
    QTest::mouseClick(fields[2], Qt::LeftButton);
    QTest::mouseClick(fields[1], Qt::LeftButton);  // in and out of the field again
    QTest::mouseClick(fields[2], Qt::LeftButton);

    EXPECT_EQ(fields[0]->text(), QStringLiteral("   "));
    EXPECT_FALSE(window->form()->shows_placeholder(0));
    EXPECT_EQ(fields[1]->text(), QStringLiteral("请输入邮箱"));
    EXPECT_FALSE(window->form()->shows_placeholder(1));
    EXPECT_EQ(rendered_text_colour(fields[1]), kDark);
}

TEST_F(CredentialFormTest, ButtonAndLinksCarryTheirNamesAndTheHelpLinkOpensTheBrowser)
{
    auto window = open_window();
    EXPECT_EQ(window->submit_button()->text(), QStringLiteral("获取投稿计划"));
    EXPECT_EQ(window->submit_button()->accessibleName(), QStringLiteral("获取投稿计划"));
    EXPECT_EQ(window->auth_code_link()->text(), QStringLiteral("获取邮箱授权码"));
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(window->auth_code_link());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("获取邮箱授权码"));

    QStringList opened;
    {
        ScopedEnvironment browser([&opened](Environment& e) {
            e.browser = [&opened](const std::string& url) { opened << QString::fromStdString(url); };
        });
        // The click has to happen inside this block, while the recording browser function is in
        // place.
        QTest::mouseClick(window->auth_code_link(), Qt::LeftButton);
    }
    EXPECT_EQ(opened, QStringList{QString::fromUtf8(AUTH_CODE_HELP_URL)});
    EXPECT_TRUE(service_.requests().empty());
}
