// The file dialogs go through here, so a test can answer them instead of
// blocking: in test mode nothing is shown, every request is recorded, and
// each request takes the next queued answer (a path, or a cancel). Qt's own
// dialog shows every text in Chinese (chinese_file_details.h).
#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

class FileDialog {
public:
    struct Request {
        QString filter;
        QString suggested_name;  // the save dialog's proposed file name; empty for an open
    };

    // One file to open, with a single type filter such as "Word文档 (*.docx)";
    // no title and no start folder. Nothing when the user cancels.
    static std::optional<QString> get_open_file_name(QWidget* parent, const QString& filter);
    // A file to write, proposed as `suggested_name` in the last folder the
    // dialog showed, with one type filter such as "CSV 文件 (*.csv)"; the
    // dialog asks before an existing file is replaced. Nothing when the user
    // cancels.
    static std::optional<QString> get_save_file_name(QWidget* parent, const QString& title,
                                                     const QString& suggested_name, const QString& filter);

    // Test hooks.
    static void set_test_mode(bool on);
    // The next request picks `path`.
    static void push_answer(const QString& path);
    // The next request is cancelled; so is a request with no queued answer.
    static void push_cancel();
    static std::vector<Request> take_requests();

private:
    static std::optional<QString> answer_in_test_mode(Request request);

    static bool test_mode_;
    static std::deque<QString> answers_;  // an empty text cancels
    static std::vector<Request> requests_;
};
