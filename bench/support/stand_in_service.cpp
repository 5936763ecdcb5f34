/*
 * Forks a child process that serves canned JSON replies, and gives the parent an endpoint to reach
 * it. Two pipes join them: the child sends its port up the first, then blocks on the second until
 * the parent's end closes. The constructor returns only once the port has arrived, so endpoint()
 * can be used at once.
 */
#include "support/stand_in_service.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "support/fake_service.h"
#include "support/test_certificates.h"

using namespace std::chrono_literals;

namespace {

// The inner block destroys the service before _exit, which skips the exit handlers and stdio
// buffers copied from the parent.
[[noreturn]] void serve(int plan_id, int editors, int report_fd, int hold_fd)
{
    {
        FakeService service;
        service.set_json_reply("/user-tougao/user-plan-email", run_start_reply(plan_id, editors));
        service.set_json_reply("/user-tougao/update-user-plan", {{"code", 200}, {"msg", "success"}, {"data", nullptr}});
        service.set_json_reply("/user-tougao/update-plan-status", {{"code", 200}, {"msg", "success"}});
        const int port = service.port();
        if (write(report_fd, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
        char ignored = 0;
        // Ends at end of file, which comes only when no process holds the write end; hence the
        // child closes its own copy after the fork.
        while (read(hold_fd, &ignored, 1) > 0) {
        }
    }
    _exit(0);
}

}  // namespace

Json run_start_reply(int plan_id, int editors)
{
    // An explicit array, so zero editors gives [] and not null. With 501 editors the ids run from
    // 100000 to 100500.
    Json channels = Json::array();
    for (int i = 0; i < editors; ++i) {
        channels.push_back({{"id", 100000 + i},
                            {"pingtai", "十月文艺出版社"},
                            {"bianji", "编辑" + std::to_string(i)},
                            {"shougao_status", 1},
                            {"email", "editor" + std::to_string(i) + "@163.com"}});
    }
    const Json plan = {{"id", plan_id},
                       {"works_name", "长夜"},
                       {"tougao_pl", 11},
                       {"email_title", "投稿：《长夜》"},
                       {"email_val",
                        "<p>{{AI会补全昵称}}老师：您好！</p><p>冒昧来信，附上拙作《长夜》，约八千字，"
                        "恳请{{AI会补全昵称}}老师拨冗一阅。</p><p>此致<br>敬礼！</p>"}};
    const Json day_limit = {{"plan_day_tougaos", 0},
                            {"plan_day_tougaos_limit", 1000000},
                            {"email_day_tougaos", 0},
                            {"email_day_tougaos_limit", 1000000}};
    return {{"code", 200},
            {"msg", "success"},
            {"data", {{"plans", plan}, {"xz_channels", channels}, {"day_limit", day_limit}}}};
}

ServiceProcess::ServiceProcess(int plan_id, int editors)
{
    int to_parent[2];
    int from_parent[2];
    if (pipe(to_parent) != 0 || pipe(from_parent) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(to_parent[0]);
        close(from_parent[1]);
        serve(plan_id, editors, to_parent[1], from_parent[0]);
    }
    // With this copy left open, a child that died before reporting would leave the read below
    // blocked forever.
    close(to_parent[1]);
    close(from_parent[0]);
    hold_ = from_parent[1];
    int port = 0;
    if (read(to_parent[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port) || port <= 0) {
        throw std::runtime_error("the fake service did not start");
    }
    close(to_parent[0]);
    port_ = port;
}

ServiceProcess::~ServiceProcess()
{
    close(hold_);
    // The signal ends a child still busy in the service; waitpid then reaps it, leaving no zombie.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

ServiceEndpoint ServiceProcess::endpoint() const
{
    return {"https://127.0.0.1:" + std::to_string(port_), test_certificates().ca_cert, 15s};
}
