/*
 * Records each call under one mutex, then adds an entry to the event journal once the mutex is
 * free. That order matters to a test that waits on the journal: when the entry appears, the
 * matching getter already returns the call. It also keeps the host's lock from being held while
 * other code runs. The setters decide what later calls answer, and the getters return copies, so a
 * test can look through them while a worker goes on calling.
 */
#include "support/recording_tougao_host.h"

#include <stdexcept>

#include "utils/json_text.h"

// The key is only recorded and does not affect the answer. No form is set at the start, so a read
// before set_form counts as an invalid form.
std::optional<FormValues> RecordingTougaoHost::get_input_val(bool key)
{
    std::optional<FormValues> form;
    {
        std::lock_guard lock(mutex_);
        input_reads_.push_back(key);
        form = form_;
        if (!form) ++invalid_form_warnings_;
    }
    journal_.add("input_val");
    return form;
}

// The call is recorded whether or not the row exists; set_row_exists changes only the answer.
bool RecordingTougaoHost::decrement_column_value(const Json& iid)
{
    bool exists = false;
    {
        std::lock_guard lock(mutex_);
        decremented_.push_back(iid);
        exists = row_exists_;
    }
    journal_.add("decrement:" + json_compact(iid));
    return exists;
}

void RecordingTougaoHost::click_stop_tougao(const Json& planid)
{
    {
        std::lock_guard lock(mutex_);
        stop_handovers_.push_back(planid);
    }
    journal_.add("stop_handover:" + json_compact(planid));
}

void RecordingTougaoHost::on_submit_button_click(bool logs)
{
    {
        std::lock_guard lock(mutex_);
        refreshes_.push_back(logs);
    }
    journal_.add(logs ? "refresh:true" : "refresh:false");
}

// The journal entry carries the text alone, so a test that cares about the title must look in
// warnings().
void RecordingTougaoHost::show_warning_box(const std::string& title, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        warnings_.emplace_back(title, text);
    }
    journal_.add("warning:" + text);
}

void RecordingTougaoHost::pause_for_author(const Json& planid, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        author_pauses_.emplace_back(planid, text);
    }
    journal_.add("pause_for_author:" + json_compact(planid));
}

void RecordingTougaoHost::notify_author(const std::string& works_name, const std::string& reason)
{
    {
        std::lock_guard lock(mutex_);
        author_notices_.emplace_back(works_name, reason);
    }
    journal_.add("notify:" + reason);
}

void RecordingTougaoHost::set_form(std::optional<FormValues> form)
{
    std::lock_guard lock(mutex_);
    form_ = std::move(form);
}

void RecordingTougaoHost::set_row_exists(bool exists)
{
    std::lock_guard lock(mutex_);
    row_exists_ = exists;
}

// Replaces the count still left rather than adding to it, so 0 ends the failures early.
void RecordingTougaoHost::throw_on_next_lines(int count)
{
    std::lock_guard lock(mutex_);
    lines_to_throw_ = count;
}

void RecordingTougaoHost::Log::prepend_line(const std::string& line)
{
    {
        std::lock_guard lock(host_.mutex_);
        // A line that throws is neither kept nor journalled, so a test cannot wait for it. With a
        // count of 2 the next two lines throw and the third is written.
        if (host_.lines_to_throw_ > 0) {
            --host_.lines_to_throw_;
            throw std::runtime_error("the log view is gone");
        }
        host_.lines_.insert(host_.lines_.begin(), line);
    }
    // "YYYY-MM-DD HH:MM:SS - " is 22 bytes; " \n" closes the line.
    host_.journal_.add("activity:" + (line.size() >= 24 ? line.substr(22, line.size() - 24) : line));
}

// Strips the stamp as prepend_line does for the journal: "2025-01-31 10:00:00 - hello \n" is 29
// bytes, so 5 bytes from offset 22 give "hello". A line under 24 bytes is kept whole.
std::vector<std::string> RecordingTougaoHost::messages() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) out.push_back(line.size() >= 24 ? line.substr(22, line.size() - 24) : line);
    return out;
}

std::vector<std::string> RecordingTougaoHost::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<bool> RecordingTougaoHost::input_reads() const
{
    std::lock_guard lock(mutex_);
    return input_reads_;
}

std::vector<Json> RecordingTougaoHost::decremented() const
{
    std::lock_guard lock(mutex_);
    return decremented_;
}

std::vector<Json> RecordingTougaoHost::stop_handovers() const
{
    std::lock_guard lock(mutex_);
    return stop_handovers_;
}

std::vector<bool> RecordingTougaoHost::refreshes() const
{
    std::lock_guard lock(mutex_);
    return refreshes_;
}

// Either takes the oldest queued answer or keeps the callback for answer_open_question. After one
// queue_answer(true), the first question is answered true before this returns and the second stays
// open.
void RecordingTougaoHost::ask_whether_to_go_on(const std::string& text, const std::function<void(bool go_on)>& answered)
{
    std::optional<bool> answer;
    {
        std::lock_guard lock(mutex_);
        questions_.push_back(text);
        if (queued_answers_.empty()) {
            open_questions_.push_back(answered);
        } else {
            answer = queued_answers_.front();
            queued_answers_.erase(queued_answers_.begin());
        }
    }
    journal_.add("question:" + text);
    // Called with the mutex free, because the callback may come back into this host and the mutex
    // is not recursive.
    if (answer) answered(*answer);
}

// Serves only questions asked later; one that is already open still needs answer_open_question.
void RecordingTougaoHost::queue_answer(bool go_on)
{
    std::lock_guard lock(mutex_);
    queued_answers_.push_back(go_on);
}

bool RecordingTougaoHost::answer_open_question(bool go_on)
{
    std::function<void(bool)> answered;
    {
        std::lock_guard lock(mutex_);
        if (open_questions_.empty()) return false;
        // Taken off the list before it runs, so each open question is answered once even if the
        // callback asks another. It runs on the thread of the caller, not on the one that asked.
        answered = std::move(open_questions_.front());
        open_questions_.erase(open_questions_.begin());
    }
    answered(go_on);
    return true;
}

std::vector<std::string> RecordingTougaoHost::questions() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<std::pair<std::string, std::string>> RecordingTougaoHost::warnings() const
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

int RecordingTougaoHost::invalid_form_warnings() const
{
    std::lock_guard lock(mutex_);
    return invalid_form_warnings_;
}

std::vector<std::pair<Json, std::string>> RecordingTougaoHost::author_pauses() const
{
    std::lock_guard lock(mutex_);
    return author_pauses_;
}

std::vector<std::pair<std::string, std::string>> RecordingTougaoHost::author_notices() const
{
    std::lock_guard lock(mutex_);
    return author_notices_;
}
