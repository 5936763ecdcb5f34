/*
 * Settles at start-up whether this process may go on, by trying the data directory's lock and
 * turning the outcome into a ProgramInstance. An unconfirmed holder leads to a yes/no question
 * and, on yes, one takeover attempt. The first result or the takeover's then passes through the
 * same switch, which ends in a held lock, a refusal to start, or a start without a lock.
 */
#include "gui/desktop/single_instance.h"

#include <QString>

#include "api/tougao_api/records/mail_records_keepable.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/instance_lock.h"

namespace {

QString unconfirmed_question(const InstanceLock& instance)
{
    const std::string what = instance.holder.empty() ? "锁文件 " + instance.path + " 无法读取"
                                                     : "锁文件 " + instance.path + " 记录的进程无法确认是否仍在运行";
    return QString::fromStdString("无法确认AI邮箱客户端是否已在运行（" + what +
                                  "）。如果确定没有在运行，可以继续打开。是否继续？");
}

QString lock_missing_text(const InstanceLock& instance)
{
    // Falls back to the data directory when the attempt left no lock path, so the message still
    // names a place to check.
    const std::string where = instance.path.empty() ? app_file_manager.user_data_dir() : instance.path;
    return QString::fromStdString("无法创建锁文件 " + where + "（" + instance.error +
                                  "）。AI邮箱客户端仍会打开，但在数据目录可以写入之前不能开始投稿，"
                                  "以免已投递记录无法保存而重复投稿。请确认数据目录可以写入、磁盘没有写满。");
}

}  // namespace

ProgramInstance claim_program_instance()
{
    InstanceLock instance = take_instance_lock(app_file_manager);
    if (instance.kind == InstanceLock::Kind::Unconfirmed) {
        logger.info("无法确认AI邮箱客户端是否已在运行：" + log_text(instance.error));
        if (!MessageBox::question(nullptr, QStringLiteral("提示"), unconfirmed_question(instance))) {
            logger.info("AI邮箱客户端可能已在运行，本次启动不打开窗口");
            return {true, nullptr};
        }
        logger.info("接管锁文件: " + log_text(instance.path));
        // Replaces the first result whole, so the switch and the texts below report the takeover's
        // kind, path and error.
        instance = take_over_instance_lock(app_file_manager);
    }
    switch (instance.kind) {
    case InstanceLock::Kind::Taken: return {false, std::move(instance.lock)};
    case InstanceLock::Kind::HeldElsewhere:
        logger.info("AI邮箱客户端已在运行，本次启动不打开窗口");
        MessageBox::warning(nullptr, QStringLiteral("提示"), QStringLiteral("AI邮箱客户端已在运行，请勿重复打开"));
        return {true, nullptr};
    // Unconfirmed can only get here after the takeover attempt; it is not asked about again but
    // handled like a lock that cannot be created.
    case InstanceLock::Kind::Unconfirmed:
    case InstanceLock::Kind::Unavailable: break;
    }
    logger.error("无法锁定数据目录，不能确认AI邮箱客户端是否已在运行：" + log_text(instance.error));
    // The window still opens (the author can see the plans), but no run
    // starts while the records of sent mails cannot be kept.
    note_instance_lock_missing();
    MessageBox::warning(nullptr, QStringLiteral("提示"), lock_missing_text(instance));
    return {false, nullptr};
}
