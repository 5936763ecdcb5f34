// What the work-file dialog's tests share: a main window over a fresh data
// home and an in-memory credential store, a folder for work files, the
// diagnostic log, and a dialog for plan 57 whose closing is recorded.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_credential_store.h"
#include "gui/common/message_box.h"
#include "gui/select_file/file_dialog.h"
#include "gui/select_file/file_selection_window.h"
#include "gui/select_file/wrapping_label.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/window/tougao_window.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"
#include "support/work_files.h"

class FileSelectionTest : public DataHomeTest {
protected:
    static constexpr const char* kTitle = "投稿：《长河》第一卷";
    static constexpr const char* kLetter = "<p>{{AI会补全昵称}}老师您好：</p><p>附上拙作，请{{AI会补全昵称}}审阅。</p>";

    // What the dialog handed to its opener, and what the opener saw then.
    struct Closing {
        std::optional<std::string> path;
        bool closed_by_user = false;
        bool dialog_visible = false;
        bool main_window_enabled = true;
    };

    FileSelectionTest()
    {
        MessageBox::set_test_mode(true);
        FileDialog::set_test_mode(true);
        window_->show();
    }
    ~FileSelectionTest() override
    {
        // A dialog a test left open goes with its main window.
        window_.reset();
        FileDialog::set_test_mode(true);
    }

    static Json plan(const Json& email_title = kTitle)
    {
        return {{"id", 57}, {"works_name", "长河"}, {"email_title", email_title}, {"email_val", kLetter}};
    }

    FileSelectionWindow* open(const Json& record = plan())
    {
        dialog_ = new FileSelectionWindow(window_.get(), record, [this](const auto& path, bool closed_by_user) {
            closings_.push_back({path, closed_by_user, dialog_ && dialog_->isVisible(), window_->isEnabled()});
        });
        return dialog_.data();
    }

    // Answers the file-open dialog with `path` (or a cancel) and clicks 点击选择.
    void pick(const std::optional<std::string>& path)
    {
        if (path) {
            FileDialog::push_answer(QString::fromStdString(*path));
        } else {
            FileDialog::push_cancel();
        }
        click(dialog_->select_file_button());
    }
    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    bool dialog_gone()
    {
        return QTest::qWaitFor([this] { return dialog_.isNull(); }, 5000);
    }

    QString hint() const { return dialog_->tishi_label()->text(); }

    // The activity log's messages, newest first, without time stamps.
    QStringList activity_messages() const
    {
        static const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - (.*) $)"));
        QStringList messages;
        for (const QString& text : window_->log_path()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(text);
            messages << (m.hasMatch() ? m.captured(1) : text);
        }
        return messages;
    }

    // planfile.json as JSON, or null when it was never written.
    Json registry() const
    {
        const std::optional<std::string> bytes = read_data_file("planfile.json");
        return bytes ? Json::parse(*bytes) : Json();
    }

    // Every file under the work folder, as paths relative to it.
    std::vector<std::string> files_under_work_folder() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(files_.dir())) {
            if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(files_.dir()).string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string target_in(const std::string& folder) const { return folder + "/" + kTitle + ".docx"; }

    std::shared_ptr<FakeCredentialStore> store_ = std::make_shared<FakeCredentialStore>();
    std::unique_ptr<TougaoWindow> window_ = std::make_unique<TougaoWindow>(nullptr, store_);
    QPointer<FileSelectionWindow> dialog_;
    std::vector<Closing> closings_;
    WorkFiles files_;
    LogCapture log_;
};
