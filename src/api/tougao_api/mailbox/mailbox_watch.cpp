#include "api/tougao_api/mailbox/mailbox_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "api/tougao_api/mailbox/mailbox_mail_effects.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "config/environment.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/local_time.h"
#include "utils/readEmail/mailbox_look.h"

namespace {

using Clock = std::chrono::system_clock;

// What one watch thread and its starter share. The thread holds it by
// shared_ptr, so a watch stopped while it is in a look (or an IDLE, which
// may last half an hour) ends on its own without anyone waiting for it.
struct WatchShared {
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    // Set by mailbox_watch_mail_accepted; read and cleared by the thread.
    std::optional<TougaoTime> first_look_at;
    std::optional<TougaoTime> sent_copy_at;
};

struct Watch {
    std::string mailbox;
    std::string code;
    std::shared_ptr<TougaoHost> host;
    std::shared_ptr<WatchShared> shared;
};

struct WatchRegistry {
    std::mutex mutex;
    std::optional<Watch> current;
    // The credentials of the last refused IMAP login: not tried again by
    // themselves.
    std::string refused_mailbox;
    std::string refused_code;
    std::atomic<int> running{0};
};

WatchRegistry& registry()
{
    // Never destroyed: a watch thread may end while the process ends.
    static auto* r = new WatchRegistry;
    return *r;
}

void stop_shared(const std::shared_ptr<WatchShared>& shared)
{
    if (!shared) return;
    {
        std::lock_guard lock(shared->mutex);
        shared->stopped = true;
    }
    shared->woken.notify_all();
}

// Waits by the engine's clock until `until` or a stop; true when stopped.
// With no `until`, waits until something is asked of the thread.
bool wait_until(WatchShared& shared, const std::optional<TougaoTime>& until, bool wake_on_request = false)
{
    const auto step = environment()->mailbox_watch_pace.step;
    std::unique_lock lock(shared.mutex);
    while (!shared.stopped) {
        if (until && tougao_now() >= *until) return false;
        if (wake_on_request && (shared.first_look_at || shared.sent_copy_at)) return false;
        shared.woken.wait_for(lock, step);
    }
    return true;
}

// A first look reads the mail since the oldest mail the ledger holds of this
// mailbox: older mail cannot be about any of them.
Clock::time_point oldest_mail_of(const std::string& mailbox)
{
    const Result<std::vector<DatedSentMail>> entries = sent_mails_from(mailbox);
    std::optional<Clock::time_point> oldest;
    if (entries) {
        for (const DatedSentMail& entry : *entries) {
            const std::optional<WallTime> time = parse_local_time(entry.time);
            if (time && (!oldest || *time < *oldest)) oldest = time;
        }
    }
    // Give or take a quarter of an hour between the two clocks.
    return oldest.value_or(tougao_now()) - std::chrono::minutes(15);
}

constexpr const char* kLoginRefusedAdvice =
    "请在邮箱设置中开启IMAP服务（QQ邮箱：设置→账号；163邮箱：设置→POP3/SMTP/IMAP），"
    "或重新获取授权码后填入，再开始投稿";

// One line and one box, once for these credentials.
void tell_login_refused(const Watch& watch, const ImapFailure& failure)
{
    {
        std::lock_guard lock(registry().mutex);
        registry().refused_mailbox = watch.mailbox;
        registry().refused_code = watch.code;
    }
    logger.error("读取邮箱新邮件时登录被拒绝: " + log_text(failure.text));
    const std::string text = "读取邮箱 " + watch.mailbox +
                             " 中的退信和编辑回复时登录被拒绝，投稿照常进行，但暂时无法得知退信和编辑回复。" +
                             kLoginRefusedAdvice;
    update_host_logs(watch.host, text);
    if (watch.host) watch.host->show_warning_box("提示", text);
}

struct LookResult {
    bool go_on = true;  // false after a refused login
    bool idle_offered = false;
};

LookResult look_once(const Watch& watch, Clock::time_point since, bool with_sent)
{
    MailboxLookRequest request;
    request.mailbox = watch.mailbox;
    request.code = watch.code;
    request.since = since;
    if (with_sent) request.roles.push_back(FolderRole::Sent);
    const MailboxLook look = look_at_mailbox(request);
    // What came before a failure is acted on all the same.
    const MailboxFindings found = act_on_mailbox_mails(watch.mailbox, look.mails, watch.host);
    logger.debug("邮箱新邮件：" + std::to_string(look.mails.size()) + " 封，退信 " + std::to_string(found.bounces) +
                 "，回复 " + std::to_string(found.replies + found.letters) + "，自动回复 " +
                 std::to_string(found.auto_replies) + "，已发送副本 " + std::to_string(found.sent_copies));
    if (look.failure) {
        if (look.failure->kind == ImapFailureKind::LoginRefused) {
            tell_login_refused(watch, *look.failure);
            return {false, false};
        }
        logger.debug("读取邮箱新邮件失败，稍后再试: " + log_text(look.failure->text));
    }
    return {true, look.idle_offered};
}

bool stopped(WatchShared& shared)
{
    std::lock_guard lock(shared.mutex);
    return shared.stopped;
}

// Waits by the engine's clock until `until`, or until the look for the Sent
// copies is due if that is sooner. True when stopped.
bool wait_for_look(WatchShared& shared, TougaoTime until)
{
    const auto step = environment()->mailbox_watch_pace.step;
    std::unique_lock lock(shared.mutex);
    while (!shared.stopped) {
        const TougaoTime now = tougao_now();
        if (now >= until || (shared.sent_copy_at && now >= *shared.sent_copy_at)) return false;
        shared.woken.wait_for(lock, step);
    }
    return true;
}

bool sent_copy_due(WatchShared& shared)
{
    std::lock_guard lock(shared.mutex);
    return shared.sent_copy_at && tougao_now() >= *shared.sent_copy_at;
}

// The wait of one IDLE connection: its half hour, or less when the look for
// the Sent copies comes sooner.
std::chrono::milliseconds idle_wait(WatchShared& shared)
{
    auto wait = environment()->mailbox_watch_pace.idle_relogin;
    std::lock_guard lock(shared.mutex);
    if (shared.sent_copy_at) {
        const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(*shared.sent_copy_at - tougao_now());
        wait = std::clamp(until, std::chrono::milliseconds(0), wait);
    }
    return wait;
}

void run_watch(const Watch& watch)
{
    WatchShared& shared = *watch.shared;
    // Nothing is read before the first accepted mail of the run, and then
    // only a few minutes later.
    std::optional<TougaoTime> first;
    while (!first) {
        if (wait_until(shared, std::nullopt, true)) return;
        std::lock_guard lock(shared.mutex);
        first = shared.first_look_at;
    }
    if (wait_until(shared, *first)) return;

    std::optional<TougaoTime> last_look;
    std::optional<TougaoTime> last_idle;
    while (true) {
        // A look, never sooner than the spacing of logins allows.
        if (last_look && wait_until(shared, *last_look + environment()->mailbox_watch_pace.login_spacing)) return;
        const TougaoTime now = tougao_now();
        bool with_sent = false;
        {
            std::lock_guard lock(shared.mutex);
            if (shared.sent_copy_at && *shared.sent_copy_at <= now) {
                with_sent = true;
                shared.sent_copy_at.reset();
            }
        }
        last_look = now;
        const LookResult result = look_once(watch, oldest_mail_of(watch.mailbox), with_sent);
        if (!result.go_on) return;

        if (!result.idle_offered) {
            // 163: the next look after the poll period, or for the Sent copies.
            if (wait_for_look(shared, now + environment()->mailbox_watch_pace.poll_period)) return;
            continue;
        }
        // QQ: one IDLE connection at a time, logged in at most once per
        // half hour, until it tells of new mail; then a look.
        while (true) {
            if (last_idle && wait_for_look(shared, *last_idle + environment()->mailbox_watch_pace.idle_relogin)) return;
            if (sent_copy_due(shared)) break;
            last_idle = tougao_now();
            const NewMailWait idle = wait_for_new_mail(watch.mailbox, watch.code, idle_wait(shared));
            if (stopped(shared)) return;
            if (idle.failure && idle.failure->kind == ImapFailureKind::LoginRefused) {
                tell_login_refused(watch, *idle.failure);
                return;
            }
            if (idle.failure) logger.debug("邮箱等待新邮件失败，稍后再试: " + log_text(idle.failure->text));
            if (idle.new_mail || idle.failure || sent_copy_due(shared)) break;
        }
    }
}

void start_thread(Watch watch)
{
    ++registry().running;
    std::thread([watch = std::move(watch)] {
        try {
            run_watch(watch);
        } catch (const std::exception& e) {
            logger.error("邮箱监看出错: " + log_text(e.what()));
        } catch (...) {
            logger.error("邮箱监看出错");
        }
        --registry().running;
    }).detach();
}

}  // namespace

void mailbox_watch_login_accepted(const std::string& mailbox, const std::string& code,
                                  const std::shared_ptr<TougaoHost>& host)
{
    if (mailbox.empty() || code.empty()) return;
    std::shared_ptr<WatchShared> old;
    Watch watch{mailbox, code, host, std::make_shared<WatchShared>()};
    {
        std::lock_guard lock(registry().mutex);
        // A refused login is not tried again with the same credentials.
        if (mailbox == registry().refused_mailbox && code == registry().refused_code) return;
        registry().refused_mailbox.clear();
        registry().refused_code.clear();
        if (registry().current) old = registry().current->shared;
        registry().current = watch;
    }
    stop_shared(old);
    start_thread(std::move(watch));
}

void mailbox_watch_mail_accepted()
{
    std::shared_ptr<WatchShared> shared;
    {
        std::lock_guard lock(registry().mutex);
        if (registry().current) shared = registry().current->shared;
    }
    if (!shared) return;
    const MailboxWatchPace pace = environment()->mailbox_watch_pace;
    const TougaoTime now = tougao_now();
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->first_look_at) shared->first_look_at = now + pace.first_look_after;
        // One look for the copies of the mails accepted meanwhile.
        if (!shared->sent_copy_at) shared->sent_copy_at = now + pace.sent_copy_after;
    }
    shared->woken.notify_all();
}

void stop_mailbox_watch()
{
    std::shared_ptr<WatchShared> shared;
    {
        std::lock_guard lock(registry().mutex);
        if (registry().current) shared = registry().current->shared;
        registry().current.reset();
    }
    stop_shared(shared);
}

void retry_mailbox_watch()
{
    std::lock_guard lock(registry().mutex);
    registry().refused_mailbox.clear();
    registry().refused_code.clear();
}

bool mailbox_watch_running() { return registry().running.load() > 0; }

void forget_mailbox_watch_state()
{
    stop_mailbox_watch();
    retry_mailbox_watch();
}
