// What the submission engine needs from the main window, and nothing more.
//
// The engine holds its host by shared_ptr in the run state, so the host
// object lives as long as any worker may call it. The window's
// implementation (gui/tougao/window/window_host.h) hands every call to the UI
// thread and answers "no" (nullptr, nothing, false) once the window is gone.
//
// Threads. Some calls come from the worker thread, some from the UI thread:
//
//   call                         from         the implementation must
//   ---------------------------  -----------  -------------------------------------
//   log_path()                   both         return a log that is safe to write
//                                             from both (the log view brings a
//                                             worker's line onto the UI thread)
//   get_input_val(true)          worker       run the form read on the UI thread
//                                             and wait (BlockingQueuedConnection)
//   decrement_column_value(id)   worker       run on the UI thread and wait
//                                             (BlockingQueuedConnection)
//   click_stop_tougao(id)        worker       queue the pause action on the UI
//                                             thread and return at once
//                                             (QueuedConnection): the action
//                                             stops this very worker
//   on_submit_button_click(b)    UI thread    run directly
//   show_warning_box(t, text)    both         on the UI thread run directly;
//                                             from the worker hand it over and
//                                             return at once (a box waits for
//                                             the user, the run must not)
//   pause_for_author(id, text)   worker       queue the pause action and then
//                                             a warning box on the UI thread
//                                             and return at once
//   notify_author(name, why)     both         hand the notice over and return
//                                             at once; never wait for the user
//   ask_whether_to_go_on(t, f)  both         on the UI thread ask directly;
//                                             from the worker hand it over and
//                                             return at once; call `f` with the
//                                             answer on the UI thread
//
// The engine never holds one of its own locks while it calls the host, so
// a UI thread that is itself waiting for the engine (a stop's 1-second wait,
// a service request) never deadlocks with a worker waiting here.
// No call may throw into the engine.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/tougao_api/service/form_values.h"
#include "services/tougao_service/activity_log.h"
#include "utils/json.h"

class TougaoHost {
public:
    virtual ~TougaoHost() = default;

    // The activity log every user-facing line of the engine goes to through
    // update_logs; nullptr takes nothing.
    virtual ActivityLog* log_path() = 0;

    // The form values, validated; with `key` the authorization code is
    // required. When a value is invalid the window shows its own warning box
    // and answers nothing.
    virtual std::optional<FormValues> get_input_val(bool key) = 0;

    // Adds one to the sent count (已投) of the row whose key is the plan id
    // as decimal text. False when there is no such row.
    virtual bool decrement_column_value(const Json& iid) = 0;

    // Hands over the pause action for the plan whose channel list is used up
    // (`planid` as the plan record holds it, usually a number). Must not wait
    // for the action.
    virtual void click_stop_tougao(const Json& planid) = 0;

    // Fetches the plan list again and refills the table; `logs` false leaves
    // out the two hint lines.
    virtual void on_submit_button_click(bool logs) = 0;

    // A modal warning box: the refused start, a data file kept aside.
    virtual void show_warning_box(const std::string& title, const std::string& text) = 0;

    // The run stops itself because only the author can put right what held
    // it up (a refused login, a refused letter, a data file that cannot be
    // written): hands over the pause action for `planid`, as
    // click_stop_tougao does, followed by a warning box titled "提示" with
    // `text` as plain text. Must not wait for either.
    virtual void pause_for_author(const Json& planid, const std::string& text) = 0;

    // Tells the author outside the window (a desktop notification) that the
    // run of `works_name` has ended, has paused itself or waits for them;
    // `reason` says which. Must not wait for the author.
    virtual void notify_author(const std::string& works_name, const std::string& reason) = 0;

    // A question only the author can answer before any editor is mailed (a
    // damaged ledger): a box titled "提示" with `text` as plain text and the
    // answers yes (go on) and no (stop), no being the default. `answered`
    // is called once with true for yes, when the author has answered; never
    // when the box could not be shown. Must not wait for the author when
    // called from the worker. A host that cannot ask leaves the question
    // open, and the engine mails nobody while it is.
    virtual void ask_whether_to_go_on(const std::string& /*text*/, const std::function<void(bool go_on)>& /*answered*/)
    {
    }
};

// update_logs into the host's activity log; a null host takes nothing.
void update_host_logs(const std::shared_ptr<TougaoHost>& host, const std::string& message);
