/*
 * Asks for a path to open or save, either through a modal QFileDialog or, in test mode, from a
 * queue of prepared answers. Both public requests check the mode first, and both real dialogs
 * finish in one helper, so a cancel is an empty optional on every route. The mode, answers and
 * recorded requests are static, shared by all callers.
 */
#include "gui/select_file/file_dialog.h"

#include <QFileDialog>

#include "gui/select_file/chinese_file_details.h"

bool FileDialog::test_mode_ = false;
// An empty queue made before main: out of memory there ends the program
// before any window, whatever would catch it.
std::deque<QString> FileDialog::answers_;  // NOLINT(cert-err58-cpp)
std::vector<FileDialog::Request> FileDialog::requests_;

std::optional<QString> FileDialog::answer_in_test_mode(Request request)
{
    // Recorded before the queue is looked at, so cancelled requests are kept too.
    requests_.push_back(std::move(request));
    if (answers_.empty()) return std::nullopt;
    // Copied, since pop_front destroys the element that front() refers to.
    const QString answer = answers_.front();
    answers_.pop_front();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

namespace {

std::optional<QString> chosen_file(QFileDialog& dialog)
{
    // The model has to be in place before exec() shows the list.
    show_file_details_in_chinese(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList picked = dialog.selectedFiles();
    if (picked.isEmpty() || picked.front().isEmpty()) return std::nullopt;
    return picked.front();
}

}  // namespace

std::optional<QString> FileDialog::get_open_file_name(QWidget* parent, const QString& filter)
{
    // Returns before a QFileDialog is built; parent and title are not recorded.
    if (test_mode_) return answer_in_test_mode({filter, {}});
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosen_file(dialog);
}

std::optional<QString> FileDialog::get_save_file_name(QWidget* parent, const QString& title,
                                                      const QString& suggested_name, const QString& filter)
{
    if (test_mode_) return answer_in_test_mode({filter, suggested_name});
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(suggested_name);
    return chosen_file(dialog);
}

void FileDialog::set_test_mode(bool on)
{
    test_mode_ = on;
    // Cleared on switching either way, so leftovers of one test cannot answer the next.
    answers_.clear();
    requests_.clear();
}

void FileDialog::push_answer(const QString& path) { answers_.push_back(path); }

void FileDialog::push_cancel() { answers_.push_back(QString()); }

std::vector<FileDialog::Request> FileDialog::take_requests()
{
    std::vector<Request> out;
    // The swap hands over the record and leaves it empty, so each call returns only requests made
    // since the last.
    out.swap(requests_);
    return out;
}
