// The stand-in service of the long-run benchmarks, in a process of its own:
// forked off before the benchmark starts any thread, so its TLS handshakes
// and replies are not counted as the client's CPU time. It answers a run
// start with one plan and `editors` channels, and every send record and
// status with 200; it ends when the benchmark closes its pipe (or dies),
// and is stopped by its PID.
#pragma once

#include <sys/types.h>

#include "config/environment.h"
#include "utils/json.h"

// The run-start reply: plan `plan_id` ("长夜", pace code 11, no day limit
// that a run reaches) with `editors` channels, editor0@163.com and on.
Json run_start_reply(int plan_id, int editors);

class ServiceProcess {
public:
    ServiceProcess(int plan_id, int editors);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    ServiceEndpoint endpoint() const;

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    int port_ = 0;
};
