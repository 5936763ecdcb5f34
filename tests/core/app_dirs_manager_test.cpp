/*
 * Tests the application's data directory and the files stored in it: which path the environment
 * gives, the exact bytes a save writes, what a load makes of missing or broken files, and what a
 * clear deletes. The store tests work on the process-wide manager inside a temporary data home.
 * They plant and read files beside the store, so a mistake made alike in saving and loading cannot
 * cancel itself out. Several also compare the captured log, whose lines show the order of
 * deletions and what was masked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/log_capture.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/app_dirs_manager.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class DataStore : public DataHomeTest {
protected:
    // The shared instance rather than a fresh one, so anything it wrongly kept from an earlier
    // test could show in a later one.
    AppDirsManager& store = app_file_manager;
};

// Sets an environment variable for one scope, then puts it back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied at once, since the pointer getenv gives may not survive the
        // setenv below. A variable that was unset leaves old_ without a value, which differs from
        // one set to an empty text.
        if (const char* old = std::getenv(name)) old_ = old;
        // Null means unset; an empty string sets the variable to nothing, and the path test needs
        // both.
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the scope, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to be comparable with a fixed
    // list. Subdirectories are named but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(DataDirectory, FollowsXdgDataHomeOrHomeLocalShare)
{
    struct Case {
        const char* xdg;
        const char* expected;
    };
    // Null reaches ScopedEnv as an unset variable and "" as one set but empty; both must fall back
    // to the folder under HOME.
    const Case cases[] = {
        {"/srv/xdg", "/srv/xdg/ScrivoraClient/10"},
        {nullptr, "/home/author/.local/share/ScrivoraClient/10"},
        {"", "/home/author/.local/share/ScrivoraClient/10"},
        // Relative paths are invalid there and ignored, as the XDG rules say.
        {"relative/data", "/home/author/.local/share/ScrivoraClient/10"},
        {"./data", "/home/author/.local/share/ScrivoraClient/10"},
        {"~/data", "/home/author/.local/share/ScrivoraClient/10"},
    };
    ScopedEnv home("HOME", "/home/author");
    for (const auto& c : cases) {
        // Set anew each turn and put back at its end. The same manager is asked every time, so a
        // path remembered from the first case would fail the second.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(app_file_manager.user_data_dir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(DataDirectory, NoVersionFolderWithoutVersionAndNothingCreated)
{
    TempDataHome home;
    // Built directly rather than through get_instance, and without a version, so its path must end
    // at the application's name.
    const AppDirsManager unversioned("Other", "someone");
    EXPECT_EQ(unversioned.user_data_dir(), (home.root() / "Other").string());
    EXPECT_EQ(app_file_manager.user_data_dir(), home.data_dir().string());
    // Asking for a path must leave the disk as it was, for either manager.
    EXPECT_FALSE(fs::exists(home.root() / "Other"));
    EXPECT_FALSE(fs::exists(home.data_dir()));
}

TEST(DataDirectory, SecondGetInstanceReturnsTheFirstUnchanged)
{
    // All three arguments differ from the first instance's, so any one of them being taken over
    // would show below.
    AppDirsManager& again = AppDirsManager::get_instance("Other", "someone", "99");
    EXPECT_EQ(&again, &app_file_manager);
    EXPECT_EQ(again.app_name(), "ScrivoraClient");
    EXPECT_EQ(again.app_author(), "scrivora");
    EXPECT_EQ(again.version(), std::optional<std::string>("10"));
}

TEST_F(DataStore, EnsureDirectoryExistsMakesParentsAndAcceptsAnExistingOne)
{
    const fs::path deep = data_home_.root() / "a" / "b" / "c";
    EXPECT_TRUE(store.ensure_directory_exists(deep.string()).ok());
    EXPECT_TRUE(fs::is_directory(deep));
    // The second call finds the whole path standing, which counts as success.
    EXPECT_TRUE(store.ensure_directory_exists(deep.string()).ok());
}

TEST_F(DataStore, JsonFileIsWrittenByteForByte)
{
    // Covers what a writer might alter: Chinese text, digits that must stay a string, nested and
    // empty containers, a null, a fraction, and characters that JSON has to escape.
    const Json value = {
        {"title", "春天的故事"},
        {"cid", "123456789012"},
        {"plans", Json::array({Json{{"id", 57}, {"ok", true}, {"none", nullptr}, {"rate", 1.5}}, Json::array(),
                               Json::object()})},
        {"path", "/home/作者/稿件.docx"},
        {"quote", "a\"b\\c\nd"},
    };
    LogCapture log;
    ASSERT_TRUE(store.save_params_to_data(value, "userplan.json").ok());

    // Spelled out by hand rather than dumped, so the format itself is fixed: four spaces a level,
    // empty containers on one line, Chinese unescaped, and no newline after the last brace.
    const std::string expected =
        "{\n"
        "    \"title\": \"春天的故事\",\n"
        "    \"cid\": \"123456789012\",\n"
        "    \"plans\": [\n"
        "        {\n"
        "            \"id\": 57,\n"
        "            \"ok\": true,\n"
        "            \"none\": null,\n"
        "            \"rate\": 1.5\n"
        "        },\n"
        "        [],\n"
        "        {}\n"
        "    ],\n"
        "    \"path\": \"/home/作者/稿件.docx\",\n"
        "    \"quote\": \"a\\\"b\\\\c\\nd\"\n"
        "}";
    EXPECT_EQ(read_data_file("userplan.json"), expected);
    EXPECT_TRUE(log.has("DEBUG", "获取数据文件路径: " + (data_dir() / "userplan.json").string()));

    const Result<Json> back = store.load_params_from_data("userplan.json");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, value);
    // An object sorted by key would begin with "cid"; "title" in front shows that the order of
    // writing was kept.
    EXPECT_EQ(back->begin().key(), "title") << "member order survives the round trip";
}

TEST_F(DataStore, SmallValuesAndNullAreWrittenExactly)
{
    struct Case {
        Json value;
        std::string bytes;
    };
    // A null value gives the same bytes as an empty object, so the two cannot be told apart once
    // saved.
    const Case cases[] = {
        {Json(nullptr), "{}"},      {Json::array(), "[]"}, {Json::object(), "{}"},
        {Json("文本"), "\"文本\""}, {Json(57), "57"},      {Json::array({1, "二"}), "[\n    1,\n    \"二\"\n]"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store.save_params_to_data(c.value, "v.json").ok());
        EXPECT_EQ(read_data_file("v.json"), c.bytes) << c.value.dump();
    }
}

TEST_F(DataStore, LoadingAMissingFileGivesNoDataAndCreatesOnlyTheDirectory)
{
    LogCapture log;
    const Result<Json> r = store.load_params_from_data("userplan.json");
    ASSERT_TRUE(r.ok());
    // A missing file is a success holding an empty text. Callers tell it from an unreadable file
    // by is_no_data, since ok() is true here.
    EXPECT_EQ(*r, Json(""));
    EXPECT_TRUE(is_no_data(*r));
    EXPECT_TRUE(log.has("DEBUG", "load_params_from_data：文件 userplan.json 不存在"));
    EXPECT_TRUE(fs::is_directory(data_dir()));
    EXPECT_FALSE(fs::exists(data_dir() / "userplan.json"));
}

TEST_F(DataStore, LoadFailsOnContentThatIsNotOneJsonValue)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The s suffix keeps the bytes after a NUL. A plain literal would be cut at the first one,
    // leaving "[1]", which is valid JSON and would load.
    const Case cases[] = {
        {"zero bytes", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}"},
        {"truncated", "{\n    \"a\": [1, 2"},
        {"two values", "{} {}"},
        {"not UTF-8", "\"\xFF\xFE\""},
        {"not JSON", "hello"},
        // The JSON reader takes a NUL for the end of the text; the rest of
        // such a file would be lost at the next save.
        {"a NUL between two values", "[1]\0[2, 3]"s},
        {"a value, then a run of NULs", "{\"a\": 1}\0\0\0\0"s},
        // The fuzz target's input that led here: CRs and NULs after {} (its
        // stray byte alone already made it unreadable).
        {"fuzzed file", "{}" + std::string(35, '\r') + std::string(7, '\0') + "\x01" + std::string(8, '\r') + "\xAF" +
                            std::string(13, '\r')},
    };
    for (const auto& c : cases) {
        write_data_file("bad.json", c.bytes);
        const Result<Json> r = store.load_params_from_data("bad.json");
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_FALSE(r.error().empty()) << c.what;
    }
}

TEST_F(DataStore, EmptyFileNameFailsAndOnlyTheSaveLogsWithTheCodeMasked)
{
    LogCapture log;
    const Json params = {{"cid", "1234567890"}, {"email", "a@qq.com"}, {"email_key", "AUTHCODE-XYZ"}};
    const Status saved = store.save_params_to_data(params, "");
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "file_name 参数必须传递");
    // The whole list is compared, so a second DEBUG line would fail too. Only the value of
    // "email_key" is masked; the other members appear in full.
    EXPECT_EQ(log.messages("DEBUG"),
              std::vector<std::string>{"写入文件，params:{\"cid\":\"1234567890\",\"email\":\"a@qq.com\","
                                       "\"email_key\":\"******\"}，file_name："});
    EXPECT_EQ(log.all_text().find("AUTHCODE-XYZ"), std::string::npos);

    // Emptied so that any line found below can only come from the load.
    log.clear();
    const Result<Json> loaded = store.load_params_from_data("");
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "file_name 参数必须传递");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(fs::exists(data_dir())) << "neither call reached the data directory";
}

TEST_F(DataStore, TextModeWritesAndReadsTextUnchanged)
{
    // As JSON, these quotes and line breaks would be escaped. Text mode must leave them alone,
    // along with the leading blanks and the final newline.
    const std::string text = "第一行\n  second \"line\"\n";
    ASSERT_TRUE(store.save_params_to_data(Json(text), "note.txt", true).ok());
    EXPECT_EQ(read_data_file("note.txt"), text);
    const Result<Json> back = store.load_params_from_data("note.txt", true);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, Json(text));

    // In Latin-1 the byte 0xE9 is a whole letter; in UTF-8 it opens a three-byte sequence, which
    // the end of the file cuts short. Text mode must refuse it as well.
    write_data_file("latin1.txt", "caf\xE9");
    EXPECT_FALSE(store.load_params_from_data("latin1.txt", true).ok());
}

TEST_F(DataStore, TextModeRefusesANonTextValueWithoutTouchingTheFile)
{
    write_data_file("note.txt", "keep me");
    // An object, a number and an array. The planted text is checked after each, so a refusal that
    // came only after the file was emptied would be caught.
    for (const Json& value : {Json::object({{"a", 1}}), Json(5), Json::array()}) {
        const Status r = store.save_params_to_data(value, "note.txt", true);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "当 strs 为 True 时，params 必须是字符串");
        EXPECT_EQ(read_data_file("note.txt"), "keep me");
    }
}

TEST_F(DataStore, AFailedSaveLeavesThePreviousFileAndNoTemporaryFile)
{
    ASSERT_TRUE(store.save_params_to_data(Json{{"a", 1}}, "from.json").ok());
    const auto before = read_data_file("from.json");

    // A text that is not UTF-8 cannot be written as JSON.
    const Status r = store.save_params_to_data(Json{{"a", "\xFF"}}, "from.json");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error().find("UTF-8"), std::string::npos) << r.error();
    EXPECT_EQ(read_data_file("from.json"), before);
    // The directory is listed as well as the file read, because a leftover temporary file would
    // not change from.json.
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{"from.json"});
}

TEST_F(DataStore, SavesReplaceTheFileWholeAndLeaveNothingElseBehind)
{
    // The longer value goes first: if the second save wrote over the file in place without cutting
    // it, the tail of the first would remain.
    ASSERT_TRUE(store.save_params_to_data(Json::array({1, 2, 3, 4, 5, 6, 7, 8}), "planfile.json").ok());
    ASSERT_TRUE(store.save_params_to_data(Json::array({9}), "planfile.json").ok());
    EXPECT_EQ(read_data_file("planfile.json"), "[\n    9\n]");
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{"planfile.json"});
}

TEST_F(DataStore, ADataDirectoryThatCannotBeCreatedFailsSaveAndLoad)
{
    // A plain file where the application's folder should be.
    std::ofstream(data_home_.root() / "ScrivoraClient") << "x";
    // The data directory is ScrivoraClient/10, and no folder can be made beneath a plain file.
    // That holds for root too, whom permissions would not stop.
    const Status saved = store.save_params_to_data(Json::object(), "from.json");
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    const Result<Json> loaded = store.load_params_from_data("from.json");
    EXPECT_FALSE(loaded.ok());
    EXPECT_FALSE(loaded.error().empty());
}

TEST_F(DataStore, ClearOfADirectoryNeverCreatedAnswersFalse)
{
    LogCapture log;
    // Unlike a load, which makes the missing directory, a clear only reports it and leaves the
    // disk alone.
    EXPECT_FALSE(store.clear_user_files());
    EXPECT_TRUE(log.has("DEBUG", "目录 " + data_dir().string() + " 不存在"));
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(DataStore, ClearDeletesEveryFileSubdirectoriesFirstAndKeepsTheDirectories)
{
    write_data_file("from.json", "{}");
    fs::create_directories(data_dir() / "sub" / "deeper");
    std::ofstream(data_dir() / "sub" / "b.json") << "[]";
    std::ofstream(data_dir() / "sub" / "deeper" / "c.txt") << "c";

    LogCapture log;
    EXPECT_TRUE(store.clear_user_files());

    const std::string dir = data_dir().string();
    // Deepest first. Each folder holds just one file, so the expected order does not depend on how
    // the file system lists the entries of a folder.
    EXPECT_EQ(log.messages("DEBUG"), (std::vector<std::string>{
                                         "已删除文件: " + dir + "/sub/deeper/c.txt",
                                         "已删除文件: " + dir + "/sub/b.json",
                                         "已删除文件: " + dir + "/from.json",
                                     }));
    EXPECT_EQ(log.messages("INFO"), std::vector<std::string>{"目录 " + dir + " 下的所有文件已清除"});
    EXPECT_TRUE(fs::is_directory(data_dir() / "sub" / "deeper"));
    // Only files go: from.json has left the top level, while sub and the folder in it remain, now
    // empty.
    EXPECT_EQ(names_in(data_dir()), std::vector<std::string>{"sub"});
    EXPECT_EQ(names_in(data_dir() / "sub"), std::vector<std::string>{"deeper"});
    EXPECT_TRUE(names_in(data_dir() / "sub" / "deeper").empty());

    const Result<Json> after = store.load_params_from_data("from.json");
    EXPECT_TRUE(after.ok() && is_no_data(*after)) << "nothing is kept in memory";
}

TEST_F(DataStore, ClearStopsAtAFileThatCannotBeDeleted)
{
    // Tests run as root, so permissions cannot stop a deletion. Instead, right
    // after the first file is deleted, every other listed file is swapped for
    // a non-empty directory of the same name: the clear has already listed it
    // as a file, and the system refuses to delete it.
    const std::vector<std::string> planted = {"a.json", "b.json", "c.json"};
    for (const auto& name : planted) write_data_file(name, "{}");

    LogCapture log;
    bool swapped = false;
    // Runs as the clear logs its first deletion, which places the swap between its listing of the
    // files and its next attempt to delete one.
    log.on_line([&](const LogLine& line) {
        // rfind from position 0 asks whether the message starts with the prefix. The flag lets
        // only the first deletion act.
        if (swapped || line.message.rfind("已删除文件: ", 0) != 0) return;
        swapped = true;
        for (const auto& name : planted) {
            const fs::path p = data_dir() / name;
            // The file just deleted is the one missing here. Skipping it leaves two to swap,
            // whichever of the three the clear took first.
            if (!fs::exists(p)) continue;
            fs::remove(p);
            fs::create_directory(p);
            // The content matters: an empty directory could be removed like a file, and the clear
            // would then succeed.
            std::ofstream(p / "inside") << "x";
        }
    });
    EXPECT_FALSE(store.clear_user_files());

    const auto deleted = log.messages("DEBUG");
    ASSERT_EQ(deleted.size(), 1u) << "the clear stops at the first failure";
    const auto errors = log.messages("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    const std::string prefix = "删除文件 " + data_dir().string() + "/";
    // Which file fails depends on the listing order, so only the text around its name is compared.
    EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" 时出错: "), std::string::npos) << errors[0];
    EXPECT_TRUE(log.messages("INFO").empty());

    // The file deleted first stays deleted; the other two are still there.
    const std::string first = deleted[0].substr(deleted[0].rfind('/') + 1);
    EXPECT_FALSE(fs::exists(data_dir() / first));
    int remaining = 0;
    // Only the swapped directories hold "inside", so three planted names less the one deleted give
    // 2. It also shows that the failed deletion did not empty the directory.
    for (const auto& name : planted) remaining += fs::exists(data_dir() / name / "inside") ? 1 : 0;
    EXPECT_EQ(remaining, 2);
}
