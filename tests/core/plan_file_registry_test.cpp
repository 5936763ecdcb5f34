/*
 * Checks the registry in planfile.json, which maps plan ids to document paths, through its update,
 * look-up and delete calls. An update adds or replaces an entry, and a look-up answers the path
 * while that file exists. When the file has gone, the look-up itself deletes the entry, so reading
 * can also write. Failed updates are reported to the activity log passed in, while failed look-ups
 * and deletes go to the ordinary log. The last two tests check that the store's lock covers the
 * whole way from load to save.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/tougao_service/plan_file_registry.h"
#include "support/log_capture.h"
#include "support/recording_activity_log.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/app_dirs_manager.h"

namespace fs = std::filesystem;

namespace {

class PlanFileRegistry : public DataHomeTest {
protected:
    // A real file that a registry entry can point at.
    std::string existing_file(const std::string& name) const
    {
        const fs::path p = data_home_.root() / name;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is handed out.
        std::ofstream(p) << "docx";
        return p.string();
    }

    // Shared by the tests whose updates should succeed, which expect it to stay empty. The failure
    // test makes its own recorder for each case.
    RecordingActivityLog activity;
};

}  // namespace

TEST_F(PlanFileRegistry, NothingIsRecordedForAnEmptyOrZeroIdOrAnEmptyPath)
{
    LogCapture log;
    update_plan_file_path(&activity, "", "/a.docx");
    update_plan_file_path(&activity, 0, "/a.docx");
    update_plan_file_path(&activity, "0", "/a.docx");
    update_plan_file_path(&activity, 57, "");
    EXPECT_FALSE(fs::exists(data_dir() / "planfile.json"));
    EXPECT_TRUE(activity.lines().empty());
    // Reaching the store writes a path line to the log, so an empty log shows that these calls
    // return before any load.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PlanFileRegistry, FirstRecordCreatesTheFileEvenOverAnEmptyObject)
{
    // The cast gives both list elements the type const char*. With a bare nullptr the element type
    // could not be deduced and the loop would not compile.
    for (const char* before : {static_cast<const char*>(nullptr), "{}"}) {
        fs::remove(data_dir() / "planfile.json");
        if (before) write_data_file("planfile.json", before);
        LogCapture log;
        update_plan_file_path(&activity, 57, "/home/作者/春天.docx");
        EXPECT_EQ(read_data_file("planfile.json"), "{\n    \"57\": \"/home/作者/春天.docx\"\n}");
        EXPECT_TRUE(log.has("DEBUG", "创建文件，写入新计划 57 的文件路径为 /home/作者/春天.docx"));
    }
    EXPECT_TRUE(activity.lines().empty());
}

TEST_F(PlanFileRegistry, NewPlansGoLastAndARecordedPlanKeepsItsPlace)
{
    update_plan_file_path(&activity, 57, "/a.docx");
    LogCapture log;
    update_plan_file_path(&activity, "58", "/a.docx");  // two plans may share a path
    update_plan_file_path(&activity, "57", "/b.docx");  // the text 57 is plan 57
    EXPECT_EQ(read_data_file("planfile.json"), "{\n    \"57\": \"/b.docx\",\n    \"58\": \"/a.docx\"\n}");
    // Without this the loop below would also pass on an empty list of messages.
    EXPECT_TRUE(log.messages("DEBUG").size() >= 1);
    for (const auto& m : log.messages("DEBUG")) {
        EXPECT_EQ(m.find("创建文件"), std::string::npos) << "only the first record creates: " << m;
    }
}

TEST_F(PlanFileRegistry, UpdateFailuresReachTheActivityLogAndLeaveTheFile)
{
    struct Case {
        const char* what;
        const char* registry;
        std::string path;
    };
    // The first two registries parse badly or have the wrong shape. In the third the registry is
    // good but the new path holds the byte FF, which cannot occur in UTF-8, so the failure comes
    // when the JSON is turned into text.
    const Case cases[] = {
        {"malformed registry", "{\"57\": \"/a.docx\"", "/b.docx"},
        {"registry that is a list", "[1, 2]", "/b.docx"},
        {"save of a path that is not UTF-8", "{\"57\": \"/a.docx\"}", "/b\xFF.docx"},
    };
    for (const auto& c : cases) {
        write_data_file("planfile.json", c.registry);
        RecordingActivityLog log;
        update_plan_file_path(&log, 58, c.path);
        const auto messages = log.messages();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].rfind("更新投稿计划文件失败: ", 0), 0u) << messages[0];
        EXPECT_GT(messages[0].size(), std::string("更新投稿计划文件失败: ").size()) << c.what;
        // A failed update must leave the old bytes in place, even when it fails as late as the
        // save.
        EXPECT_EQ(read_data_file("planfile.json"), c.registry) << c.what;
    }
}

TEST_F(PlanFileRegistry, LookUpAnswersThePathWhileTheFileExists)
{
    const std::string file = existing_file("春天.docx");
    update_plan_file_path(&activity, 57, file);
    EXPECT_EQ(get_plan_file_path(57), file);
    EXPECT_EQ(get_plan_file_path("57"), file);

    LogCapture log;
    EXPECT_EQ(get_plan_file_path(99), "");
    EXPECT_TRUE(log.has("DEBUG", "未找到计划 99 的文件路径"));
}

TEST_F(PlanFileRegistry, AnEntryWhoseFileHasGoneIsDropped)
{
    const std::string kept = existing_file("kept.docx");
    update_plan_file_path(&activity, 56, kept);
    update_plan_file_path(&activity, 57, "/nowhere/gone.docx");

    LogCapture log;
    EXPECT_EQ(get_plan_file_path(57), "");
    // The whole sequence matters here. The three path lines come from the look-up's load, the
    // delete's own load and its save, and the line about the removed key stands between those last
    // two.
    EXPECT_EQ(log.messages("DEBUG"), (std::vector<std::string>{
                                         "获取数据文件路径: " + (data_dir() / "planfile.json").string(),
                                         "获取数据文件路径: " + (data_dir() / "planfile.json").string(),
                                         "删除计划 57 的键值对成功",
                                         "获取数据文件路径: " + (data_dir() / "planfile.json").string(),
                                         "计划文件已更新: {\"56\":\"" + kept + "\"}",
                                         "删除不存在的计划 57 的文件路径: /nowhere/gone.docx",
                                     }));
    EXPECT_EQ(read_data_file("planfile.json"), "{\n    \"56\": \"" + kept + "\"\n}");

    log.clear();
    // The first look-up saved the removal, so this one finds no entry and takes the branch for an
    // unknown plan.
    EXPECT_EQ(get_plan_file_path(57), "");
    EXPECT_TRUE(log.has("DEBUG", "未找到计划 57 的文件路径"));
}

TEST_F(PlanFileRegistry, DeletingAnAbsentEntryStillRewritesTheFile)
{
    write_data_file("planfile.json", R"({"57":"/a.docx"})");
    LogCapture log;
    delete_plan_file_path(99);
    EXPECT_TRUE(log.has("DEBUG", "计划 99 不存在，无需删除"));
    EXPECT_TRUE(log.has("DEBUG", R"(计划文件已更新: {"57":"/a.docx"})"));
    // Rewritten in the store's own form.
    EXPECT_EQ(read_data_file("planfile.json"), "{\n    \"57\": \"/a.docx\"\n}");
}

// A missing file loads as an empty registry, and the delete then stops before saving. With a
// registry that has entries, even an absent id leads to a save.
TEST_F(PlanFileRegistry, DeletingFromAnEmptyRegistryWritesNothing)
{
    LogCapture log;
    delete_plan_file_path("57");
    EXPECT_TRUE(log.has("DEBUG", "计划文件为空，无需删除计划 57"));
    EXPECT_FALSE(fs::exists(data_dir() / "planfile.json"));
}

TEST_F(PlanFileRegistry, AMalformedRegistryAnswersEmptyAndStaysAsItIs)
{
    write_data_file("planfile.json", "{\"57\": ");
    LogCapture log;
    EXPECT_EQ(get_plan_file_path(57), "");
    delete_plan_file_path(57);
    const auto errors = log.messages("ERROR");
    // One error from each call, in call order. Neither call may replace the unreadable file with a
    // fresh one, as the last check shows.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("读取计划文件路径失败: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("删除计划失败: ", 0), 0u) << errors[1];
    EXPECT_EQ(read_data_file("planfile.json"), "{\"57\": ");
}

TEST_F(PlanFileRegistry, RecordsAndLookUpsFromTwoThreadsLoseNothing)
{
    // One thread records a path for each plan and, between them, entries for
    // files that have gone; the other keeps looking all of them up, which
    // rewrites the registry each time it drops a gone entry. Without the lock
    // held from load to save, one thread's save would undo the other's.
    constexpr int kPlans = 40;
    // Filled before the threads start and just read afterwards, so both threads can use it without
    // a lock.
    std::vector<std::string> files;
    for (int i = 1; i <= kPlans; ++i) files.push_back(existing_file("work" + std::to_string(i) + ".docx"));
    // Gives 1001 to 1040, clear of the real plans 1 to 40, so a dropped entry is never one that
    // must stay.
    const auto gone_id = [](int i) { return 1000 + i; };

    LogCapture log;
    // Both threads spin on this until both exist, so that their work overlaps instead of running
    // one after the other.
    std::atomic<bool> go{false};
    std::atomic<bool> recording_done{false};
    std::atomic<int> wrong_answers{0};
    std::thread recorder([&] {
        while (!go) std::this_thread::yield();
        for (int i = 1; i <= kPlans; ++i) {
            update_plan_file_path(&activity, i, files[i - 1]);
            update_plan_file_path(&activity, gone_id(i), "/gone/" + std::to_string(i) + ".docx");
        }
        recording_done = true;
    });
    std::thread looker([&] {
        while (!go) std::this_thread::yield();
        bool last_pass = false;
        while (!last_pass) {
            // The flag is read before the pass, so the last pass begins after the final record and
            // drops every gone entry still there. Read after the pass, it could end the loop with
            // an entry such as 1040 left behind, and the final comparison would fail.
            last_pass = recording_done.load();
            for (int i = 1; i <= kPlans; ++i) {
                if (get_plan_file_path(gone_id(i)) != "") ++wrong_answers;
                const std::string got = get_plan_file_path(i);
                // An empty answer is allowed because plan i may not be recorded yet. Another
                // plan's path is not.
                if (got != "" && got != files[i - 1]) ++wrong_answers;
            }
        }
    });
    go = true;
    recorder.join();
    looker.join();

    EXPECT_EQ(wrong_answers.load(), 0);
    EXPECT_TRUE(activity.lines().empty());
    EXPECT_TRUE(log.messages("ERROR").empty()) << "no load saw a half-written registry";

    Json expected = Json::object();
    for (int i = 1; i <= kPlans; ++i) expected[std::to_string(i)] = files[i - 1];
    const auto bytes = read_data_file("planfile.json");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(Json::parse(*bytes), expected);
}

TEST_F(PlanFileRegistry, DroppingAnEntryHoldsTheStoreLockFromLoadToSave)
{
    update_plan_file_path(&activity, 57, "/nowhere/gone.docx");
    // Between its load and its save, the drop writes this line. At that
    // moment no other thread may get the store's lock.
    LogCapture log;
    int checks = 0;
    bool other_thread_got_the_lock = false;
    // The callback runs while the drop is still busy, which lets the test try the lock at exactly
    // that moment.
    log.on_line([&](const LogLine& line) {
        if (line.message != "删除计划 57 的键值对成功") return;
        ++checks;
        // The attempt needs another thread, since the current one already holds the lock and a
        // recursive mutex would let it in again. It must be try_lock, because a blocking lock
        // would wait for the drop while the drop waits in join.
        std::thread other([&] {
            if (app_file_manager.lock().try_lock()) {
                other_thread_got_the_lock = true;
                app_file_manager.lock().unlock();
            }
        });
        other.join();
    });
    EXPECT_EQ(get_plan_file_path(57), "");
    // Shows that the callback met its line once. Otherwise the test would pass without having
    // tried the lock.
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(other_thread_got_the_lock);
}
