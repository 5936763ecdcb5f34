/*
 * Checks save_form_values and load_form_values directly, without a window. A save splits the form:
 * ID and mailbox go to from.json with an empty email_key, then the code goes to the credential
 * store; a load puts the two halves together again. A load has three outcomes: values, nothing
 * stored, or an error.
 */
#include <gtest/gtest.h>

#include "form_window_fixture.h"
#include "gui/tougao/credentials/form_storage.h"

using FormStorageTest = FormWindowTest;

TEST_F(FormStorageTest, SavingWritesFromJsonWithoutTheCodeAndTheCodeToTheStore)
{
    ASSERT_TRUE(save_form_values({"1234567890", "author@qq.com", "thecode1234"}, *store_).ok());
    EXPECT_EQ(read_data_file("from.json"),
              std::optional<std::string>(
                  "{\n    \"cid\": \"1234567890\",\n    \"email\": \"author@qq.com\",\n    \"email_key\": \"\"\n}"));
    EXPECT_EQ(store_->secret, std::optional<std::string>("thecode1234"));

    const FormValuesLoad loaded = load_form_values(*store_);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->cid, std::optional<std::string>("1234567890"));
    EXPECT_EQ((*loaded)->email, std::optional<std::string>("author@qq.com"));
    EXPECT_EQ((*loaded)->email_key, "thecode1234");
}

// An empty code means "forget it": the save removes the stored entry instead of keeping the old
// one or storing an empty string.
TEST_F(FormStorageTest, AnEmptyCodeRemovesTheStoredOne)
{
    store_->secret = "old-code-1234";
    ASSERT_TRUE(save_form_values({"1234567890", "author@qq.com", ""}, *store_).ok());
    EXPECT_FALSE(store_->secret.has_value());
    // Removing a code that is not there is no failure either.
    EXPECT_TRUE(save_form_values({"1234567890", "author@qq.com", ""}, *store_).ok());
}

// The file is written first, so ID and mailbox survive a store failure. The code must not fall
// back into from.json, even though it is then saved nowhere.
TEST_F(FormStorageTest, AnUnreachableStoreFailsTheSaveAfterFromJsonIsWritten)
{
    store_->unreachable = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    const Status saved = save_form_values({"1234567890", "author@qq.com", "thecode1234"}, *store_);
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "系统凭据存储：Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_TRUE(read_data_file("from.json").has_value());
    EXPECT_EQ(read_data_file("from.json")->find("thecode1234"), std::string::npos);
}

// A missing file and an empty object both count as nothing stored, while valid JSON of another
// type, here an array, is an error. In all three cases the load ends before it reads the store.
TEST_F(FormStorageTest, LoadingGivesNothingForNoDataAndReportsAFileThatIsNotAnObject)
{
    EXPECT_EQ(load_form_values(*store_), FormValuesLoad(std::nullopt));
    write_data_file("from.json", "{}");
    EXPECT_EQ(load_form_values(*store_), FormValuesLoad(std::nullopt));
    write_data_file("from.json", "[1]");
    EXPECT_FALSE(load_form_values(*store_).ok());
    EXPECT_EQ(store_->reads, 0);
}
