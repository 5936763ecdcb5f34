// A full disk never costs a data file: each of the five files, saved by the
// code that saves it in the program onto a file system with no byte left,
// keeps its bytes, and the save reports the failure to its caller.
//
// As root (CI) the data home is a real 64 KiB tmpfs filled to the brim;
// elsewhere every save's write is made to fail with ENOSPC through the
// store's seam, and the test says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/service/query_tougao_plan.h"
#include "fake_credential_store.h"
#include "gui/tougao/credentials/form_storage.h"
#include "services/tougao_service/plan_cache.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/log_capture.h"
#include "support/recording_activity_log.h"
#include "support/save_failures.h"
#include "support/small_tmpfs.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/atomic_file.h"

namespace fs = std::filesystem;

namespace {

struct DataFileCase {
    const char* file_name;
    const char* bytes;  // what the file holds before the save
    // Runs the program's save of the file; answers the failure it reported
    // (the empty text when it reported none).
    std::function<std::string()> save;
};

// The first of `lines` that starts with `prefix`, without the prefix.
std::string reported_line(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return {};
}

class FullDiskSaves : public DataHomeTest {
protected:
    // Every write fails with ENOSPC, where the test cannot fill a real file system.
    std::optional<ScopedEnvironment> full_disk_seam_;

    std::vector<DataFileCase> cases()
    {
        return {
            {kFormValuesFile, R"({"cid": "1234567890", "email": "old@qq.com", "email_key": ""})",
             [this] {
                 const Status saved = save_form_values({"1234567890", "new@qq.com", "code-1234567"}, store_);
                 return saved.error();
             }},
            {kPlanCacheFile, R"([{"id": 57, "works_name": "春天的故事", "status": 0}])",
             [this] {
                 const Json plans = Json::array({{{"id", 58},
                                                  {"works_name", "夏夜"},
                                                  {"xz_channel_ids_size", 1},
                                                  {"yt_channel_ids_size", 0},
                                                  {"tougao_pl_str", "每天1封"},
                                                  {"tougao_rx", 5},
                                                  {"status", 0}}});
                 read_plan_list_answer({ServiceAnswerKind::Success, {{"code", 200}, {"data", plans}}, {}});
                 return reported_line(log_.messages("DEBUG"), "保存用户投稿计划失败: ");
             }},
            {kPlanFileRegistryFile, R"({"57": "/home/author/投稿：《春天的故事》.docx"})",
             [this] {
                 update_plan_file_path(&activity_, 58, "/home/author/投稿：《夏夜》.docx");
                 return reported_line(activity_.messages(), "更新投稿计划文件失败: ");
             }},
            {kPendingRecordsFile, R"([{"key": "0123456789abcdef", "works_name": "春天的故事", "record": {}}])",
             [] {
                 PendingRecord entry{{}, "春天的故事", {{"planid", 57}, {"channelid", 302}}};
                 const Status added = add_pending_record(entry);
                 return added ? std::string() : added.error();
             }},
            {kSentLedgerFile,
             R"([{"planid": 57, "channelid": 301, "bianji_email": "zhang@163.com", "time": "some day", "record": {}}])",
             [] {
                 SentMail mail;
                 mail.planid = 57;
                 mail.channelid = 302;
                 mail.bianji_email = "li@163.com";
                 mail.works_name = "春天的故事";
                 mail.record = {{"planid", 57}};
                 const Status added = add_sent_mail(mail);
                 return added ? std::string() : added.error();
             }},
        };
    }

    std::set<std::string> names_in_data_dir() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(data_dir())) names.insert(entry.path().filename().string());
        return names;
    }

    FakeCredentialStore store_;
    RecordingActivityLog activity_;
    LogCapture log_;
};

}  // namespace

TEST_F(FullDiskSaves, EverySaveFailsCleanlyAndEveryFileKeepsItsBytes)
{
    SmallTmpfs disk(data_home_.root(), 64 * 1024);
    const std::vector<DataFileCase> files = cases();
    fs::create_directories(data_dir());
    for (const DataFileCase& c : files) write_data_file(c.file_name, c.bytes);
    if (disk.mounted()) {
        RecordProperty("full_disk", "tmpfs");
        ASSERT_GT(disk.fill_to_the_brim(), 0u);
    } else {
        RecordProperty("full_disk", "seam");
        std::cout << "[ NOTE     ] no tmpfs (" << disk.error() << "): every write fails with ENOSPC through the seam\n";
        full_disk_seam_.emplace(saves_failing_at(SaveStep::Write, ENOSPC));
    }
    const std::set<std::string> before = names_in_data_dir();

    for (const DataFileCase& c : files) {
        SCOPED_TRACE(c.file_name);
        const std::string reported = c.save();
        EXPECT_NE(reported.find("磁盘空间不足"), std::string::npos) << "reported: " << reported;
        EXPECT_EQ(read_data_file(c.file_name), c.bytes);
        // No temporary file left behind either.
        EXPECT_EQ(names_in_data_dir(), before);
    }
}
