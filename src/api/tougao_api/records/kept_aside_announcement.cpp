#include "api/tougao_api/records/kept_aside_announcement.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/run_state.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/json_list_file.h"

namespace {

// What the author knows the file as.
std::string description_of(const std::string& file_name)
{
    if (file_name == kSentLedgerFile) return "已投递记录文件";
    if (file_name == kPendingRecordsFile) return "待上报发送记录文件";
    return "数据文件";
}

}  // namespace

std::string kept_aside_text(const KeptAsideNotice& notice)
{
    if (notice.file_name == kSentLedgerFile) {
        return description_of(notice.file_name) + " " + notice.file_name + " 无法读取，已另存为 " + notice.kept_path +
               "，能读出的投递记录已保留，请在提示框中选择是否继续投稿。";
    }
    return description_of(notice.file_name) + " " + notice.file_name + " 无法读取，已另存为 " + notice.kept_path +
           "。AI邮箱客户端将使用新的空记录继续运行。";
}

std::string ledger_damage_question(const LedgerDamage& damage)
{
    std::string text;
    if (damage.missing || damage.emptied) {
        std::string traces;
        for (const std::string& name : damage.traces) traces += (traces.empty() ? "" : "、") + name;
        text = std::string("已投递记录文件 sentledger.json ") + (damage.missing ? "不见了" : "是空的") +
               "，但数据目录中还有 " + traces + "，说明以前发出过投稿邮件。";
        if (!damage.kept_path.empty()) text += "已从另存的 " + damage.kept_path + " 中读取能读出的内容。";
    } else {
        text = "已投递记录文件 sentledger.json 无法读取，已另存为 " + damage.kept_path + "。";
    }
    text += "能读出的投递记录 " + std::to_string(damage.entries_kept) + " 条，其余内容中提到的邮箱地址 " +
            std::to_string(damage.addresses.size()) + " 个。\n\n";
    text += "为避免编辑收到两封同样的邮件，在您选择之前不会自动投递任何编辑。\n\n";
    text +=
        "选择「是」继续投稿：读出的记录中的编辑、这些邮箱地址、待上报发送记录中的编辑，以及投稿服务已有记录的编辑，"
        "都不会再自动投递。\n选择「否」停止投稿，下次开始投稿时会再次询问。";
    return text;
}

namespace {

struct Question {
    std::mutex mutex;
    // What the question asked and not yet answered is about (see about()).
    std::optional<std::string> out;
    // The stop signal of the run whose author answered "stop": that run is
    // not asked again while it ends; the next start is.
    std::weak_ptr<StopSignal> declined_in;
};

Question& question()
{
    // Never destroyed: an answer may come while the process ends.
    static auto* q = new Question;
    return *q;
}

void question_answered()
{
    std::lock_guard lock(question().mutex);
    question().out.reset();
}

// Which damage a question is about: another one (another data directory,
// another kept copy) is asked about afresh.
std::string about(const LedgerDamage& damage)
{
    return app_file_manager.user_data_dir() + "\n" + damage.kept_path + (damage.missing ? "\nmissing" : "") +
           (damage.emptied ? "\nemptied" : "");
}

std::shared_ptr<StopSignal> current_stop_signal()
{
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    return state.fields.stop_event;
}

// The plan of the run a worker is going on with, or null.
Json running_plan_id()
{
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    const RunState& run = state.fields;
    if (!run.task_thread || run.stop_event->is_raised() || !run.user_plan.is_object()) return nullptr;
    return run.user_plan.value("id", Json());
}

void stop_the_run(const std::shared_ptr<TougaoHost>& host)
{
    const Json planid = running_plan_id();
    if (planid.is_null()) return;
    {
        std::lock_guard lock(question().mutex);
        question().declined_in = current_stop_signal();
    }
    host->click_stop_tougao(planid);
}

std::vector<Json> outbox_records()
{
    std::vector<Json> records;
    // The file's entries with those the ledger's journal holds.
    const Result<std::vector<Json>> outbox = pending_record_entries();
    if (!outbox) {
        logger.error("读取数据文件 " + std::string(kPendingRecordsFile) + " 失败: " + log_text(outbox.error()));
        return records;
    }
    for (const Json& entry : *outbox) {
        if (entry.is_object() && entry.contains("record")) records.push_back(entry["record"]);
    }
    return records;
}

void act_on_answer(const std::weak_ptr<TougaoHost>& asked, bool go_on)
{
    const std::shared_ptr<TougaoHost> host = asked.lock();
    if (!go_on) {
        logger.info("已投递记录损坏，作者选择停止投稿");
        if (host) {
            update_host_logs(host, "已按您的选择停止投稿。已投递记录文件尚未恢复，下次开始投稿时会再次询问。");
            stop_the_run(host);
        }
        question_answered();
        return;
    }
    const Status saved = go_on_after_ledger_damage(outbox_records());
    if (!saved) {
        logger.error("保存已投递记录失败: " + log_text(saved.error()));
        if (host) {
            update_host_logs(host,
                             "已投递记录无法保存（" + saved.error() + "），投稿已停止，请检查数据目录后再开始投稿。");
            stop_the_run(host);
        }
        question_answered();
        return;
    }
    logger.info("已投递记录损坏，作者选择继续投稿");
    if (host) {
        update_host_logs(host, "已按您的选择继续投稿：读出的记录中的编辑和其余内容中提到的邮箱地址不会再自动投递。");
    }
    question_answered();
}

void ask_about_damaged_ledger(const std::shared_ptr<TougaoHost>& host)
{
    const Result<std::optional<LedgerDamage>> damage = ledger_damage_awaiting_answer();
    // A ledger that cannot be read at all is the turn's to report.
    if (!damage || !*damage) return;
    {
        std::lock_guard lock(question().mutex);
        const std::string asked = about(**damage);
        if (question().out == asked) return;
        if (question().declined_in.lock() == current_stop_signal()) return;
        question().out = asked;
    }
    logger.info("已投递记录损坏或缺失，等待作者选择是否继续投稿");
    host->ask_whether_to_go_on(ledger_damage_question(**damage),
                               [asked = std::weak_ptr<TougaoHost>(host)](bool go_on) { act_on_answer(asked, go_on); });
}

}  // namespace

void announce_kept_aside_files(const std::shared_ptr<TougaoHost>& host)
{
    // Without a host nobody could be told; the notices wait for one.
    if (!host) return;
    // The ledger read first, so that a damaged one found now is told
    // before it is asked about.
    (void)ledger_damage_awaiting_answer();
    for (const KeptAsideNotice& notice : take_kept_aside_notices()) {
        const std::string text = kept_aside_text(notice);
        update_host_logs(host, text);
        // The ledger's box is the question below.
        if (notice.file_name != kSentLedgerFile) host->show_warning_box("提示", text);
    }
    ask_about_damaged_ledger(host);
}

void look_over_mail_record_files()
{
    const Result<JsonList> outbox = load_json_list(app_file_manager, kPendingRecordsFile);
    if (!outbox) {
        logger.error("读取数据文件 " + std::string(kPendingRecordsFile) + " 失败: " + log_text(outbox.error()));
    }
    // Through the ledger itself, which keeps what it can of a damaged one.
    const Result<std::optional<LedgerDamage>> ledger = ledger_damage_awaiting_answer();
    if (!ledger) logger.error("读取数据文件 " + std::string(kSentLedgerFile) + " 失败: " + log_text(ledger.error()));
}

void forget_ledger_question()
{
    std::lock_guard lock(question().mutex);
    question().out.reset();
    question().declined_in.reset();
}
