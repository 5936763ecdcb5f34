// The main window as a long-run benchmark's engine sees it: the real
// activity-log view, with the lines that report a failure counted (and the
// first few printed) on their way to it; a table that only counts the mails,
// handing each count to the benchmark; a run that ends the event loop with
// status 0 when every editor was mailed, and with status 1 at the first box
// or pause for the author, since the figures then mean nothing.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "api/tougao_api/run/tougao_host.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "services/tougao_service/activity_log.h"

class BenchHost : public TougaoHost, public ActivityLog {
public:
    explicit BenchHost(ActivityLogView& view) : view_(view) {}

    ActivityLog* log_path() override { return this; }
    void prepend_line(const std::string& line) override
    {
        // 投稿失败, 更新投稿计划记录失败, 启动失败... but not the run's summary,
        // which counts the editors that failed, none or some.
        if (line.find("失败") != std::string::npos && line.find("本次投稿共成功投递") == std::string::npos) {
            if (++failures_ <= 5) std::fprintf(stderr, "failure: %s", line.c_str());
        }
        view_.prepend_line(line);
    }
    std::optional<FormValues> get_input_val(bool) override { return std::nullopt; }
    bool decrement_column_value(const Json&) override
    {
        mail_counted(++turns_);
        return true;
    }
    void click_stop_tougao(const Json&) override
    {
        // Every editor has been mailed: the run is over.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
    void on_submit_button_click(bool) override {}
    void show_warning_box(const std::string& title, const std::string& text) override
    {
        std::fprintf(stderr, "warning box: %s: %s\n", title.c_str(), text.c_str());
        fail_and_end();
    }
    void pause_for_author(const Json&, const std::string& text) override
    {
        std::fprintf(stderr, "paused for the author: %s\n", text.c_str());
        fail_and_end();
    }
    void notify_author(const std::string&, const std::string&) override {}

    int turns() const { return turns_; }
    int failures() const { return failures_; }

protected:
    // On the worker, in the middle of the turn that made `turns` mails.
    virtual void mail_counted(int turns) = 0;
    // A failure of the benchmark's own, counted with the run's.
    void count_failure() { ++failures_; }
    ActivityLogView& view() { return view_; }

private:
    void fail_and_end()
    {
        count_failure();
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    }

    ActivityLogView& view_;
    std::atomic<int> turns_{0};
    std::atomic<int> failures_{0};
};
