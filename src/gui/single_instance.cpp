/*
 * Turns the result of taking the data directory's lock into a go-ahead or a stop for the caller,
 * with a box only when another copy holds it.
 */
#include "gui/single_instance.h"

#include <QString>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/tougao/message_box.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/instance_lock.h"

ProgramInstance claim_program_instance()
{
    InstanceLock instance = take_instance_lock(app_file_manager);
    switch (instance.kind) {
    case InstanceLock::Kind::Taken: return {false, std::move(instance.lock)};
    case InstanceLock::Kind::HeldElsewhere:
        logger.info("AI邮箱客户端已在运行，本次启动不打开窗口");
        MessageBox::warning(nullptr, QStringLiteral("提示"), QStringLiteral("AI邮箱客户端已在运行，请勿重复打开"));
        return {true, nullptr};
    // Leaves the switch for the error log below; the start goes on with an empty lock.
    case InstanceLock::Kind::Unavailable: break;
    }
    logger.error("无法锁定数据目录，不能确认AI邮箱客户端是否已在运行：" + log_text(instance.error));
    return {false, nullptr};
}
