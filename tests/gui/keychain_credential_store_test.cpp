// Against the platform's real credential store. scripts/test.sh runs the
// tests inside a private D-Bus session with an unlocked gnome-keyring, so
// there an unreachable store fails these tests; only a run without any
// session bus at all skips them, saying why.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <regex>
#include <set>

#include "form_window_fixture.h"
#include "gui/tougao/credentials/keychain_credential_store.h"

namespace {

const QString kKey = QStringLiteral("email_key");

// An entry of each test's own: a test run never touches a real user's code,
// and tests that ctest runs side by side never touch each other's.
QString test_service()
{
    return QStringLiteral("ScrivoraClientTest-") +
           QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

const char* kind_name(CredentialOutcome::Kind kind)
{
    switch (kind) {
    case CredentialOutcome::Kind::Value: return "value";
    case CredentialOutcome::Kind::NotFound: return "not found";
    case CredentialOutcome::Kind::Error: return "error";
    }
    return "?";
}

}  // namespace

class KeychainStoreTest : public FormWindowTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no D-Bus session bus; scripts/test.sh runs these tests with one and an unlocked keyring";
        }
        // A locked keyring still answers reads; only a write shows it usable.
        const CredentialOutcome probe = keychain_->write("probe");
        ASSERT_FALSE(probe.is_error()) << "the Secret Service is unreachable or locked: " << probe.error;
        const CredentialOutcome cleared = keychain_->remove();
        ASSERT_FALSE(cleared.is_error()) << "the Secret Service cannot delete: " << cleared.error;
    }
    void TearDown() override { keychain_->remove(); }

    std::shared_ptr<KeychainCredentialStore> keychain_ =
        std::make_shared<KeychainCredentialStore>(test_service(), kKey);
};

TEST_F(KeychainStoreTest, AMissingEntryReadsAsNotFoundAndRemovingItAgainIsNoError)
{
    const CredentialOutcome read = keychain_->read();
    EXPECT_EQ(read.kind, CredentialOutcome::Kind::NotFound) << kind_name(read.kind) << " " << read.error;
    EXPECT_FALSE(keychain_->remove().is_error());
}

TEST_F(KeychainStoreTest, TheCodeIsSavedToTheKeyringAndRestoredByAFreshStart)
{
    const std::string code = "kc-授权码-0123456789";
    {
        TougaoWindow window(nullptr, keychain_);
        const Status saved = window.save_form_values({"1234567890", "author@qq.com", code});
        ASSERT_TRUE(saved.ok()) << saved.error();
    }
    EXPECT_EQ(read_data_file("from.json"),
              std::optional<std::string>(
                  "{\n    \"cid\": \"1234567890\",\n    \"email\": \"author@qq.com\",\n    \"email_key\": \"\"\n}"));

    // A new store object, as after a restart, reads the entry back.
    serve_plans(Json::array({plan(57, "春天", 0)}));
    auto fresh_store = std::make_shared<KeychainCredentialStore>(test_service(), kKey);
    TougaoWindow restarted(nullptr, fresh_store);
    EXPECT_EQ(restarted.entry_widgets()[2]->text().toStdString(), code);
    EXPECT_EQ(restarted.entry_widgets()[2]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(log_.all_text().find(code), std::string::npos) << "the code reached the diagnostic log";

    // Saving with no code removes the entry.
    ASSERT_TRUE(restarted.save_form_values({"1234567890", "author@qq.com", ""}).ok());
    const CredentialOutcome after = fresh_store->read();
    EXPECT_EQ(after.kind, CredentialOutcome::Kind::NotFound) << kind_name(after.kind) << " " << after.error;
}

// A keychain that fails tells the author why in Chinese, whatever code
// QtKeychain gives; its own English stays in the diagnostic log.
TEST(KeychainErrorText, EveryErrorCodeReadsInChinese)
{
    const std::regex english("[A-Za-z]{3,}");
    std::set<std::string> texts;
    // QKeychain::CouldNotDeleteEntry .. OtherError, and a code of a later version.
    for (const int code : {2, 3, 4, 5, 6, 7, 42}) {
        SCOPED_TRACE(code);
        const std::string text = keychain_error_text(code);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(std::regex_search(text, english)) << text;
        texts.insert(text);
    }
    // Each cause its own words; the unknown ones share theirs with their code.
    EXPECT_EQ(texts.size(), 7u);
}
