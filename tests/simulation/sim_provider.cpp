#include "sim_provider.h"

#include <algorithm>
#include <string_view>

namespace {

struct Reply {
    std::string text;  // whole reply lines with CRLF
    bool own = false;  // a failure of the editor's own
    std::string klass;
};

Reply line(std::string text, std::string klass = "ok", bool own = false)
{
    return {std::move(text) + "\r\n", own, std::move(klass)};
}

class ProviderSession : public SmtpTransport {
public:
    explicit ProviderSession(World& world) : world_(world) {}

    Status connect(const SmtpRoute&) override
    {
        if (world_.dead) return fail("the network is unreachable");
        world_.session_open = true;
        choose_fault();
        world_.reach("session");
        if (at(Stage::Greeting)) {
            switch (fault_) {
            case FaultKind::Temporary:
                reply(line(world_.qq ? "421 Service not available, closing transmission channel"
                                     : "421 HL:ICC connection limit exceeded",
                           "temporary"));
                closed_ = true;
                break;
            case FaultKind::Reset: reset_ = true; break;
            case FaultKind::Close: closed_ = true; break;
            default: silent_ = true;
            }
            world_.event(std::string("provider at Greeting: ") + fault_name(fault_));
        } else {
            reply(line(world_.qq ? "220 newxmesmtplogicsvrszc13-0.qq.com XMail Esmtp QQ Mail Server."
                                 : "220 163.com Anti-spam GT for Coremail System (163com[20141201])"));
        }
        return {};
    }

    bool write(std::string_view bytes) override
    {
        if (world_.dead || closed_ || reset_) return false;
        input_.append(bytes);
        process();
        return true;
    }

    ReadStatus read(std::string& out, std::chrono::milliseconds wait) override
    {
        if (world_.dead) return ReadStatus::Reset;
        if (!output_.empty()) {
            const auto n = static_cast<std::size_t>(world_.rng.range(1, static_cast<long long>(output_.size())));
            out.append(output_, 0, n);
            output_.erase(0, n);
            return ReadStatus::Data;
        }
        if (delayed_) {
            const long long waited = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
            if (waited >= delay_seconds_) {
                world_.advance(delay_seconds_);
                output_ = std::move(*delayed_);
                delayed_.reset();
                return read(out, wait);
            }
            world_.advance(std::max<long long>(waited, 1));
            delay_seconds_ -= waited;
            return ReadStatus::TimedOut;
        }
        if (reset_) return ReadStatus::Reset;
        if (closed_) return ReadStatus::Closed;
        world_.advance(std::max<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count(), 1));
        return ReadStatus::TimedOut;
    }

    bool bytes_waiting() const override { return !output_.empty(); }

    void close() override
    {
        closed_ = true;
        world_.session_open = false;
        world_.after_in_flight = false;
    }

    std::string local_address_literal() const override { return "[10.0.2.15]"; }

private:
    bool at(Stage stage)
    {
        if (stage_ != stage) stage_ = stage;
        if (fault_stage_ == stage && fault_ != FaultKind::None) {
            world_.reach(std::string("stage_fault:") + stage_name(stage) + "x" + fault_name(fault_));
            reached_fault_ = true;
            return true;
        }
        return false;
    }

    void choose_fault()
    {
        if (world_.true_utc > world_.faults_end || !world_.rng.chance(0.3)) return;
        static const std::vector<Stage> stages{Stage::Greeting, Stage::Ehlo, Stage::Auth,     Stage::MailFrom,
                                               Stage::RcptTo,   Stage::Data, Stage::FinalDot, Stage::Quit};
        fault_stage_ = world_.rng.pick(stages);
        std::vector<FaultKind> kinds{FaultKind::Reset, FaultKind::Silence, FaultKind::Close, FaultKind::Temporary};
        if (fault_stage_ != Stage::Greeting && fault_stage_ != Stage::Ehlo) kinds.push_back(FaultKind::Refusal);
        if (fault_stage_ == Stage::FinalDot) {
            kinds.push_back(FaultKind::CloseAfterStoring);
            kinds.push_back(FaultKind::OddCode);
            kinds.push_back(FaultKind::SlowVerdict);
        } else if (fault_stage_ != Stage::Greeting) {
            kinds.push_back(FaultKind::OddCode);
        }
        fault_ = world_.rng.pick(kinds);
    }

    bool temporary_kind() const
    {
        const bool before_dot = fault_stage_ != Stage::FinalDot && fault_stage_ != Stage::Quit;
        return fault_ == FaultKind::Temporary ||
               (before_dot &&
                (fault_ == FaultKind::Reset || fault_ == FaultKind::Silence || fault_ == FaultKind::Close ||
                 // A reply no stage expects, before the "." left: nothing
                 // was sent, the engine tries again later.
                 fault_ == FaultKind::OddCode));
    }

    void reply(const Reply& r)
    {
        output_ += r.text;
        if (r.klass != "ok") {
            world_.event(std::string("provider at ") + stage_name(stage_) + ": " + r.text.substr(0, r.text.size() - 2));
            world_.reach("reply:" + r.klass);
            // The session's first refusal decides it; what QUIT gets after
            // it changes nothing.
            if (last_class_.empty() && stage_ != Stage::Quit) {
                last_class_ = r.klass;
                last_own_ = r.own;
            }
        }
    }

    // The fault of this stage, if one is set: true when it took the place
    // of the normal reply.
    bool fault_here(Stage stage)
    {
        if (!at(stage)) return false;
        if (fault_ != FaultKind::OddCode && fault_ != FaultKind::Temporary && fault_ != FaultKind::Refusal)
            world_.event(std::string("provider at ") + stage_name(stage) + ": " + fault_name(fault_));
        switch (fault_) {
        case FaultKind::Reset: reset_ = true; return true;
        case FaultKind::Silence: silent_ = true; return true;
        case FaultKind::Close: closed_ = true; return true;
        case FaultKind::OddCode: reply(line("299 odd reply", "odd_code")); return true;
        case FaultKind::Temporary:
            reply(line(world_.qq ? "451 Requested action aborted: local error in processing"
                                 : "451 MI:SFQ Session frequency limited",
                       "temporary"));
            return true;
        case FaultKind::Refusal: refusal(stage); return true;
        default: return false;
        }
    }

    void refusal(Stage stage)
    {
        switch (stage) {
        case Stage::Auth:
            reply(line(world_.qq ? "550 User has no permission" : "554 MI:SPB account blocked", "mailbox_refused"));
            break;
        case Stage::MailFrom:
            reply(line(world_.qq ? "550 Sender frequency limited" : "554 MI:STC daily message count reached",
                       world_.qq ? "slow_down" : "done_for_today"));
            break;
        case Stage::RcptTo: reply(line("550 Mailbox not found or access denied", "editor_refused", true)); break;
        default:
            reply(line(world_.qq ? "550 Mail content denied" : "554 DT:SPM please try again later", "content_refused"));
        }
    }

    void process()
    {
        for (;;) {
            if (silent_ || closed_ || reset_) {
                input_.clear();
                return;
            }
            const auto end = input_.find("\r\n");
            if (end == std::string::npos) return;
            std::string text = input_.substr(0, end);
            input_.erase(0, end + 2);
            if (in_data_) {
                if (text == ".") {
                    in_data_ = false;
                    final_dot();
                } else {
                    message_bytes_ += text.size() + 2;
                }
                continue;
            }
            command(text);
        }
    }

    void command(const std::string& text)
    {
        if (auth_step_ > 0) return auth_continue(text);
        std::string verb = text.substr(0, text.find(' '));
        std::transform(verb.begin(), verb.end(), verb.begin(), ::toupper);
        if (verb == "EHLO" || verb == "HELO") {
            if (fault_here(Stage::Ehlo)) return;
            greeting_name_ = text.size() > 5 ? text.substr(5) : "";
            reply(line(std::string(world_.qq ? "250-newxmesmtplogicsvrszc13-0.qq.com" : "250-mail") +
                       "\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME"));
        } else if (verb == "AUTH") {
            ++auth_commands_;
            if (refused_this_session_) {
                world_.violation(
                    "I8", "a second login in the session after the code was refused (" + text.substr(0, 10) + ")");
            }
            if (world_.last_refused_login >= 0 && world_.true_utc - world_.last_refused_login < 600 &&
                ++world_.logins_since_refusal > 2) {
                world_.violation("I8", "more than two logins within ten minutes of a refused one");
            }
            if (text.rfind("AUTH PLAIN", 0) == 0 || text.rfind("auth plain", 0) == 0) {
                auth_verdict();
            } else {
                auth_step_ = 1;
                reply(line("334 VXNlcm5hbWU6"));
            }
        } else if (verb == "MAIL") {
            if (fault_here(Stage::MailFrom)) return;
            if (world_.stored_on(world_.true_utc, world_.zone_hours) >= world_.daily_cap) {
                // QQ names no daily count of its own: it answers as it does
                // to a sender going too fast.
                reply(line(world_.qq ? "550 Sender frequency limited" : "554 MI:STC daily message count reached",
                           world_.qq ? "slow_down" : "done_for_today"));
                return;
            }
            reply(line("250 OK"));
        } else if (verb == "RCPT") {
            if (fault_here(Stage::RcptTo)) return;
            const auto open = text.find('<');
            const auto close = text.find('>');
            rcpt_ =
                open != std::string::npos && close != std::string::npos ? text.substr(open + 1, close - open - 1) : "";
            const Editor* editor = world_.editor_by_address(rcpt_);
            if (world_.rng.chance(0.2) && greeting_name_.find('.') == std::string::npos &&
                greeting_name_.find('[') == std::string::npos) {
                reply(line("504 5.5.2 <" + greeting_name_ + ">: Helo command rejected: need fully-qualified hostname",
                           "mailbox_refused"));
            } else if (editor && editor->address_refused) {
                reply(line("550 Mailbox not found", "editor_refused", true));
            } else if (world_.qq && world_.true_utc <= world_.faults_end && world_.rng.chance(0.08)) {
                // Tried again twice, the third such refusal is the editor's
                // own: the mailbox keeps refusing.
                const bool own = ++world_.editor_later_times[rcpt_] >= 3;
                reply(line("550 Mailbox unavailable or access denied", "editor_later", own));
            } else {
                reply(line("250 OK"));
            }
        } else if (verb == "DATA") {
            if (fault_here(Stage::Data)) return;
            in_data_ = true;
            message_bytes_ = 0;
            reply(line("354 End data with <CR><LF>.<CR><LF>"));
        } else if (verb == "QUIT") {
            if (fault_here(Stage::Quit)) return;
            reply(line("221 Bye"));
            closed_ = true;
        } else if (verb == "RSET" || verb == "NOOP") {
            reply(line("250 OK"));
        } else if (verb == "*") {
            reply(line("501 cancelled"));
        } else {
            reply(line("502 Command not implemented"));
        }
    }

    void auth_continue(const std::string&)
    {
        if (auth_step_ == 1) {
            auth_step_ = 2;
            reply(line("334 UGFzc3dvcmQ6"));
            return;
        }
        auth_step_ = 0;
        auth_verdict();
    }

    void auth_verdict()
    {
        if (world_.locked_until > world_.true_utc) {
            reply(line(world_.qq ? "535 Error: authentication failed, system busy"
                                 : "554 IP is rejected, smtp auth error limit exceed",
                       "login_locked"));
            refused_login();
            return;
        }
        if (world_.code_wrong) {
            reply(line(world_.qq ? "535 Login fail. Account is abnormal, service is not open, password is incorrect, "
                                   "login frequency limited, or system is busy."
                                 : "535 Error: authentication failed",
                       "login_refused"));
            refused_login();
            world_.failed_logins.push_back(world_.true_utc);
            while (!world_.failed_logins.empty() && world_.failed_logins.front() < world_.true_utc - 3600)
                world_.failed_logins.pop_front();
            if (world_.failed_logins.size() >= 3) world_.locked_until = world_.true_utc + 3600;
            return;
        }
        if (fault_here(Stage::Auth)) return;
        reply(line("235 Authentication successful"));
    }

    void refused_login()
    {
        refused_this_session_ = true;
        world_.last_refused_login = world_.true_utc;
        world_.logins_since_refusal = 0;
    }

    void stored()
    {
        stored_ = true;
        world_.store.push_back({rcpt_, world_.true_utc, world_.zone_hours});
        world_.event("provider stored a mail to " + rcpt_);
    }

    // The client hears that its mail was accepted: that, not the storing
    // alone (a silence or a close after it leaves the outcome unknown to
    // the client), ends a streak of temporary failures.
    void acceptance_told() { world_.provider_streak = 0; }

    void final_dot()
    {
        if (at(Stage::FinalDot)) {
            switch (fault_) {
            case FaultKind::CloseAfterStoring:
                stored();
                closed_ = true;
                return;
            case FaultKind::Silence:
                if (world_.rng.chance(0.5)) stored();
                silent_ = true;
                return;
            case FaultKind::OddCode: {
                static const std::vector<std::string> odd{"251 2.0.0 queued", "252 2.0.0 accepted", "354 go on",
                                                          "queued as 7A1B2C"};
                const std::string& text = world_.rng.pick(odd);
                if (text[0] == '2' || world_.rng.chance(0.5)) stored();
                if (text[0] == '2') acceptance_told();
                world_.reach(std::string("reply:final_dot_") + (text[0] == '2'   ? "2yz"
                                                                : text[0] == '3' ? "3yz"
                                                                                 : "no_code"));
                reply(line(text, "odd_final_dot"));
                return;
            }
            case FaultKind::SlowVerdict:
                stored();
                acceptance_told();
                delayed_ = "250 OK: queued as 1\r\n";
                delay_seconds_ = world_.rng.range(31, 590);
                return;
            case FaultKind::Reset: reset_ = true; return;
            case FaultKind::Close: closed_ = true; return;
            case FaultKind::Temporary:
                reply(line(world_.qq ? "451 Requested action aborted" : "451 DT:SPM please try again", "temporary"));
                return;
            case FaultKind::Refusal: refusal(Stage::FinalDot); return;
            default: break;
            }
        }
        if (world_.true_utc <= world_.faults_end && world_.rng.chance(0.05)) {
            reply(line("552 5.3.4 Error: message file too big", "size_refused"));
            return;
        }
        stored();
        acceptance_told();
        reply(line(world_.qq ? "250 OK: queued as." : "250 Mail OK queued as smtp14,EsCowAD"));
    }

    World& world_;
    Stage stage_ = Stage::Greeting;
    Stage fault_stage_ = Stage::Greeting;
    FaultKind fault_ = FaultKind::None;
    std::string input_;
    std::string output_;
    std::optional<std::string> delayed_;
    long long delay_seconds_ = 0;
    bool closed_ = false;
    bool stored_ = false;
    bool reached_fault_ = false;
    bool reset_ = false;
    bool silent_ = false;
    bool in_data_ = false;
    int auth_step_ = 0;
    int auth_commands_ = 0;
    bool refused_this_session_ = false;
    std::size_t message_bytes_ = 0;
    std::string greeting_name_;
    std::string rcpt_;
    std::string last_class_;
    bool last_own_ = false;

public:
    ~ProviderSession() override
    {
        world_.session_open = false;
        world_.after_in_flight = false;
        world_.last_session_class = !last_class_.empty() ? last_class_
                                    : fault_ != FaultKind::None
                                        ? std::string(fault_name(fault_)) + "@" + stage_name(fault_stage_)
                                        : "none";
        world_.last_session_own = last_own_;
        const bool odd_before_dot = last_class_ == "odd_code" && temporary_kind();
        if (!stored_ && (last_class_ == "temporary" || odd_before_dot ||
                         (last_class_.empty() && reached_fault_ && temporary_kind())))
            ++world_.provider_streak;
    }
};

}  // namespace

std::unique_ptr<SmtpTransport> make_provider_session(World& world) { return std::make_unique<ProviderSession>(world); }
