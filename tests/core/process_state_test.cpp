// reset_process_state is the one seam through which a simulated restart
// forgets what the process kept: what it resets must behave as in a fresh
// process, and no object that lives as long as the process may escape it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "api/tougao_api/engine/process_state.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/run_state.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/kept_aside_notices.h"

namespace fs = std::filesystem;

namespace {

class ProcessState : public DataHomeTest {
protected:
    // The reset under test also cleans up here, so claims, awaited verdicts and run fields left by
    // one test do not reach the next one in the same process.
    void TearDown() override { reset_process_state(); }
};

// Binary mode keeps the bytes as they are on disk, which the edit in place below needs. A file
// that cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(ProcessState, ARestartReadsTheLedgerFromDiskNotFromMemory)
{
    SentMail mail{
        57, 301, "aaaa@qq.com", "春天的故事", Json::object(), "起点", "张编辑", SentMailState::Sent, false, {}, {}, {},
        {}, {}};
    ASSERT_TRUE(add_sent_mail(mail).ok());
    // The same bytes but another address, in the same file with the same
    // size and time: only a new read of the file can see the change.
    const fs::path file = data_dir() / kSentLedgerFile;
    // The time is taken before the edit and put back after it, so that a check by size and time
    // takes the file for unchanged.
    const auto written = fs::last_write_time(file);
    std::string bytes = read_text(file);
    // Both addresses have 11 characters, so the size stays the same. If the address did not stand
    // in the file as plain text, find would give npos and replace would throw, which ends the test
    // here.
    bytes.replace(bytes.find("aaaa@qq.com"), 11, "bbbb@qq.com");
    {
        // Opening for both reading and writing overwrites in place without first cutting the file
        // to nothing. The block closes the stream, so its last write reaches the file before the
        // old time is restored.
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::last_write_time(file, written);

    // The 999 differs from the 301 the mail was recorded with, so a hit can come only through 57
    // and the address.
    const auto before = find_sent_mail(57, 999, "bbbb@qq.com");
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->found) << "the list kept in memory was expected to stand until the reset";
    reset_process_state();
    const auto after = find_sent_mail(57, 999, "bbbb@qq.com");
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->found);
}

TEST_F(ProcessState, ARestartHoldsNoClaimNoVerdictNoNoticeAndAFreshRun)
{
    // The claim stays in this variable through the reset, so the second claim for 57 and 301 below
    // is made while the old object still exists.
    auto claim = claim_send(57, 301);
    ASSERT_TRUE(claim);
    SentMail mail{
        57, 302, "c@qq.com", "春天的故事", Json::object(), "起点", "编辑", SentMailState::InFlight, false, {}, {},
        {}, {},  {}};
    ASSERT_TRUE(record_mail_in_flight(mail).ok());
    // Confirms that the mail in flight really leaves a verdict to await. Without it, the false
    // expected after the reset would prove nothing.
    ASSERT_TRUE(verdict_awaited());
    add_kept_aside_notice({"sentledger.json", "/nowhere"});
    {
        // The lock ends with this block, so the reset does not run while this thread holds the
        // run's mutex.
        std::lock_guard lock(tougao_run_state().mutex);
        tougao_run_state().fields.cid = "10001";
        tougao_run_state().fields.user_plan = Json{{"id", 57}};
    }

    reset_process_state();

    EXPECT_TRUE(claim_send(57, 301)) << "a claim of the old process survived";
    EXPECT_FALSE(verdict_awaited());
    EXPECT_TRUE(take_kept_aside_notices().empty());
    std::lock_guard lock(tougao_run_state().mutex);
    EXPECT_TRUE(tougao_run_state().fields.cid.empty());
    EXPECT_TRUE(tougao_run_state().fields.user_plan.is_null());
    EXPECT_FALSE(tougao_run_state().fields.task_thread);
    claim.reset();
}

// Every object of the engine's sources (everything below the window) that
// lives as long as the process: a function's static, or a static made with
// new. Each is reset by reset_process_state, or is named here with why a
// fresh process would have it to the same effect.
TEST(ProcessStateSeam, EveryProcessLongObjectIsResetOrHarmless)
{
    // Keys are paths below src with forward slashes; the texts are for the reader and no check
    // looks at them. An entry covers its whole file, so when a listed file gains another static,
    // its text must hold for that one too.
    const std::map<std::string, std::string> known{
        // reset by reset_process_state
        {"api/tougao_api/run/run_state.cpp", "reset: the run state"},
        {"api/tougao_api/records/sent_ledger.cpp", "reset: forget_ledger_in_memory"},
        {"api/tougao_api/records/send_record_outbox.cpp", "reset: forget_outbox_in_memory"},
        {"api/tougao_api/records/sent_mail_guard.cpp",
         "reset: forget_sent_mail_guard_state (claims, unsaved, verdicts)"},
        {"api/tougao_api/records/mail_records_keepable.cpp", "reset: forget_instance_lock_state"},
        {"utils/fileUtils/kept_aside_notices.cpp", "reset: the notices are taken"},
        {"api/tougao_api/engine/worker.cpp", "reset with the run state; driven ticks make no thread"},
        {"api/tougao_api/mailbox/mailbox_watch.cpp",
         "reset: forget_mailbox_watch_state (the watch stopped, no refusal kept)"},
        // the same in a fresh process
        {"config/environment.cpp", "the world, set by the harness"},
        {"config/settings.cpp", "compiled-in settings"},
        {"extension/logger.cpp", "the diagnostic log, written only"},
        {"utils/random_key.cpp", "a random source"},
        {"utils/sendEmail/smtp_client.cpp", "TLS sessions: unused by the byte stream"},
        {"utils/sendEmail/tls_client_config.cpp",
         "TLS settings made from a trust file, again for each new version of it; unused by the byte stream"},
        {"utils/sendEmail/tls_client_context.cpp",
         "the SMTP client's OpenSSL context, made again for each new version of its trust file; unused by the byte "
         "stream"},
        {"api/tougao_api/service/http_client.cpp",
         "libcurl's shared connections: unused under the service's transport"},
        {"api/tougao_api/service/curl_library.cpp", "libcurl, loaded once"},
        {"utils/fileUtils/app_dirs_manager.cpp", "the store: a lock and names, no data"},
        {"api/tougao_api/records/unknown_outcome_resolution.cpp", "a lock that only orders the author's answers"},
        {"api/tougao_api/records/submission_history.cpp", "the history's column headings, constant"},
        {"api/tougao_api/records/kept_aside_announcement.cpp", "reset: forget_ledger_question"},
        {"utils/readEmail/mailbox_session_gate.cpp", "a mailbox's lease, held only while its connection stands"},
        {"api/tougao_api/engine/final_dot_gate.cpp",
         "shut only for the stop signal of the run at a close; a new run has another"},
    };
    const fs::path src = fs::path(SCRIVORA_TEST_SUPPORT_DIR) / ".." / ".." / "src";
    // Takes a line such as "static std::mutex lock;" by its closing semicolon and "static Foo& foo
    // = *new Foo(1);" by the word new. "static int count(int n);" is passed over, because a
    // parenthesis comes before either ending.
    const std::regex process_long(R"(^\s*static\s+(?!constexpr|inline|_cast|bool\s+\w+\()[^(;]*(\bnew\b|;\s*$))");
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string relative = fs::relative(entry.path(), src).generic_string();
        if (entry.path().extension() != ".cpp" || relative.rfind("gui/", 0) == 0) continue;
        std::istringstream lines(read_text(entry.path()));
        std::string line;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, process_long)) {
                found.insert(relative);
                EXPECT_TRUE(known.count(relative)) << relative << " keeps an object for the life of the process that "
                                                   << "reset_process_state does not know of: " << line;
            }
        }
    }
    // If the pattern matched nothing, the loop would pass without checking anything; two files
    // known to hold such objects guard against that.
    EXPECT_TRUE(found.count("api/tougao_api/records/sent_ledger.cpp"))
        << "the scan finds nothing; its pattern is wrong";
    EXPECT_TRUE(found.count("api/tougao_api/run/run_state.cpp"));
}

}  // namespace
