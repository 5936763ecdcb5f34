// What the start action's tests share: a main window over a fresh data home,
// the fake service and an in-memory credential store that holds the right
// code, a real SMTP server for the mailbox login, and a folder of work files.
#pragma once

#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "form_window_fixture.h"
#include "gui/select_file/file_dialog.h"
#include "plan_table_pointer.h"
#include "support/smtp_test_server.h"
#include "support/work_files.h"
#include "work_file_dialog_driver.h"

class StartActionTest : public FormWindowTest {
protected:
    static constexpr const char* kCid = "1234567890";
    static constexpr const char* kLetter = "<p>{{AI会补全昵称}}老师您好：</p><p>附上拙作，请指正。</p>";

    static void SetUpTestSuite() { smtp_ = std::make_unique<SmtpTestServer>(); }
    static void TearDownTestSuite() { smtp_.reset(); }

    StartActionTest()
    {
        FileDialog::set_test_mode(true);
        write_from_json({{"cid", kCid}, {"email", smtp_test::kSender}, {"email_key", ""}});
        store_->secret = smtp_test::kAuthCode;
    }

    void TearDown() override
    {
        window_.reset();
        // The authorization code stays on the machine.
        EXPECT_EQ(log_.all_text().find(smtp_test::kAuthCode), std::string::npos) << "logged";
        for (const auto& request : service_.requests()) {
            EXPECT_EQ(request.body.find(smtp_test::kAuthCode), std::string::npos) << "sent to " << request.path;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.root())) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_EQ(bytes.find(smtp_test::kAuthCode), std::string::npos) << "written to " << entry.path();
        }
    }

    // A plan record as the plan list and the cache hold it.
    static Json plan_record(int id, const std::string& works_name, int status)
    {
        Json record = plan(id, works_name, status);
        record["email_title"] = "投稿：《" + works_name + "》";
        record["email_val"] = kLetter;
        return record;
    }
    static std::string subject_of(const std::string& works_name) { return "投稿：《" + works_name + "》"; }

    // Starts the window over these plans (the restore fetches them) and
    // forgets what the start-up wrote and showed.
    void open_with(const Json& plans)
    {
        serve_plans(plans);
        window_ = open_window();
        ASSERT_EQ(window_->table_model()->rowCount(), static_cast<int>(plans.size()));
        window_->clear_log();
        MessageBox::take_shown();
        FileDialog::take_requests();
        log_.clear();
    }

    // A click on 开始投稿, well inside the left area of the row's operations cell.
    void click_start(int row) { click_table(window_->table(), operations_point(window_->table(), row, 20)); }

    // Answers the file-open dialog with `path` and clicks 点击选择.
    static void pick(FileSelectionWindow& dialog, const std::string& path)
    {
        FileDialog::push_answer(QString::fromStdString(path));
        QTest::mouseClick(dialog.select_file_button(), Qt::LeftButton);
    }

    bool a_dialog_is_open() const
    {
        const auto dialogs = window_->findChildren<FileSelectionWindow*>();
        return std::any_of(dialogs.begin(), dialogs.end(), [](auto* d) { return d->isVisible(); });
    }
    size_t requests_to(const char* path) const { return service_.requests_to(path).size(); }
    int logins() const { return static_cast<int>(smtp_->auth_attempts().size()); }

    static inline std::unique_ptr<SmtpTestServer> smtp_;
    ScopedSmtpRoute route_{smtp_->route()};
    WorkFiles files_;
    std::unique_ptr<TougaoWindow> window_;
};
