/*
 * Turns each notice of a damaged file into one text, used for both the activity line and the
 * warning box; loading the two mail record files early lets such notices arise before a run needs
 * those files.
 */
#include "api/tougao_api/kept_aside_announcement.h"

#include "api/tougao_api/send_record_outbox.h"
#include "api/tougao_api/sent_ledger.h"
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
    // Any other file gets this general term, so a notice for from.json would begin "数据文件 from.json
    // 无法读取".
    return "数据文件";
}

}  // namespace

std::string kept_aside_text(const KeptAsideNotice& notice)
{
    return description_of(notice.file_name) + " " + notice.file_name + " 无法读取，已另存为 " + notice.kept_path +
           "，本程序将使用新的空记录继续运行。";
}

void announce_kept_aside_files(const std::shared_ptr<TougaoHost>& host)
{
    // Without a host nobody could be told; the notices wait for one.
    if (!host) return;
    // Taken only after the host check: a notice taken with no host would be lost.
    for (const KeptAsideNotice& notice : take_kept_aside_notices()) {
        const std::string text = kept_aside_text(notice);
        update_host_logs(host, text);
        host->show_warning_box("提示", text);
    }
}

void look_over_mail_record_files()
{
    for (const char* file_name : {kPendingRecordsFile, kSentLedgerFile}) {
        // The list itself is discarded; a failure is logged and the loop still goes on to the next
        // file.
        const Result<JsonList> loaded = load_json_list(app_file_manager, file_name);
        if (!loaded) logger.error("读取数据文件 " + std::string(file_name) + " 失败: " + log_text(loaded.error()));
    }
}
