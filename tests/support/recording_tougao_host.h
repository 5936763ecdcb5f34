// A stand-in for the main window as the submission engine sees it: records
// every call, answers as the test says, and journals each call so a test can
// wait for the worker to reach it. Safe to call from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/tougao_api/run/tougao_host.h"
#include "support/event_journal.h"

class RecordingTougaoHost : public TougaoHost {
public:
    explicit RecordingTougaoHost(EventJournal& journal) : journal_(journal), log_(*this) {}

    // ---- what the engine calls
    ActivityLog* log_path() override { return &log_; }
    std::optional<FormValues> get_input_val(bool key) override;
    bool decrement_column_value(const Json& iid) override;
    void click_stop_tougao(const Json& planid) override;
    void on_submit_button_click(bool logs) override;
    void show_warning_box(const std::string& title, const std::string& text) override;
    void pause_for_author(const Json& planid, const std::string& text) override;
    void notify_author(const std::string& works_name, const std::string& reason) override;
    void ask_whether_to_go_on(const std::string& text, const std::function<void(bool go_on)>& answered) override;

    // ---- how it answers
    // What get_input_val gives; nothing stands for an invalid form (the
    // window would show its warning box).
    void set_form(std::optional<FormValues> form);
    void set_row_exists(bool exists);
    // The next `count` activity lines throw instead of being written (a broken window).
    void throw_on_next_lines(int count);
    // How the next questions are answered, in order, at once; a question
    // with none queued stays open until answer_open_question.
    void queue_answer(bool go_on);
    // Answers the oldest open question; false when none is open.
    bool answer_open_question(bool go_on);

    // ---- what it saw
    std::vector<std::string> messages() const;  // activity lines without stamps, newest first
    std::vector<std::string> lines() const;     // whole activity lines, newest first
    std::vector<bool> input_reads() const;      // the `key` of each get_input_val
    std::vector<Json> decremented() const;
    std::vector<Json> stop_handovers() const;
    std::vector<bool> refreshes() const;
    std::vector<std::pair<std::string, std::string>> warnings() const;
    int invalid_form_warnings() const;                                        // boxes the real window would have shown
    std::vector<std::pair<Json, std::string>> author_pauses() const;          // planid, box text
    std::vector<std::pair<std::string, std::string>> author_notices() const;  // works_name, reason
    std::vector<std::string> questions() const;                               // every question's text

private:
    class Log : public ActivityLog {
    public:
        explicit Log(RecordingTougaoHost& host) : host_(host) {}
        void prepend_line(const std::string& line) override;

    private:
        RecordingTougaoHost& host_;
    };

    EventJournal& journal_;
    Log log_;
    mutable std::mutex mutex_;
    std::optional<FormValues> form_;
    bool row_exists_ = true;
    int lines_to_throw_ = 0;
    std::vector<std::string> lines_;
    std::vector<bool> input_reads_;
    std::vector<Json> decremented_;
    std::vector<Json> stop_handovers_;
    std::vector<bool> refreshes_;
    std::vector<std::pair<std::string, std::string>> warnings_;
    int invalid_form_warnings_ = 0;
    std::vector<std::pair<Json, std::string>> author_pauses_;
    std::vector<std::pair<std::string, std::string>> author_notices_;
    std::vector<std::string> questions_;
    std::vector<bool> queued_answers_;
    std::vector<std::function<void(bool)>> open_questions_;
};
