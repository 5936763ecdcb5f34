/*
 * Picks a file through Qt's dialog or, in test mode, from a program-wide queue of prepared
 * answers. Both ways report a cancel as nothing.
 */
#include "gui/select_file/file_dialog.h"

#include <QFileDialog>

bool FileDialog::test_mode_ = false;
// An empty queue made before main: out of memory there ends the program
// before any window, whatever would catch it.
std::deque<QString> FileDialog::answers_;  // NOLINT(cert-err58-cpp)
std::vector<FileDialog::Request> FileDialog::requests_;

std::optional<QString> FileDialog::get_open_file_name(QWidget* parent, const QString& filter)
{
    if (test_mode_) {
        requests_.push_back({filter});
        if (answers_.empty()) return std::nullopt;
        const QString answer = answers_.front();
        answers_.pop_front();
        // push_cancel queues an empty text: after one path and one cancel, three requests give the
        // path, nothing and nothing.
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    }
    const QString picked = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (picked.isEmpty()) return std::nullopt;
    return picked;
}

void FileDialog::set_test_mode(bool on)
{
    // Switching either way drops leftover answers and requests, so one test cannot feed the next.
    test_mode_ = on;
    answers_.clear();
    requests_.clear();
}

void FileDialog::push_answer(const QString& path) { answers_.push_back(path); }

void FileDialog::push_cancel() { answers_.push_back(QString()); }

std::vector<FileDialog::Request> FileDialog::take_requests()
{
    std::vector<Request> out;
    out.swap(requests_);
    return out;
}
