// What the tests of the form, the table and the restore share: a fresh data
// home, a fake service the program talks to, an in-memory credential store,
// the diagnostic log and the message boxes.
#pragma once

#include <gtest/gtest.h>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/service/request_bodies.h"
#include "fake_credential_store.h"
#include "gui/common/message_box.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/window/tougao_window.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"

class FormWindowTest : public DataHomeTest {
protected:
    FormWindowTest()
    {
        MessageBox::set_test_mode(true);
        // The author answered the question about reading the mailbox before
        // (no): a start asks nothing else. The start test asks it afresh.
        write_data_file(kMailboxWatchConsentFile, R"({"read_mailbox": false})");
    }

    // A window over the fake store, shown and active, so focus moves for real.
    std::unique_ptr<TougaoWindow> open_window()
    {
        auto window = std::make_unique<TougaoWindow>(nullptr, store_);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // Types `text` key by key. QTest::keyClicks knows only ASCII keys; other
    // characters arrive as a key event that carries the character, as a
    // keyboard layout or an input method gives them.
    static void type_text(QWidget* widget, const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(widget, c.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }

    // Clicks into the field (its focus-in clears a placeholder) and types.
    static void type_into(QLineEdit* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_TRUE(field->hasFocus());
        type_text(field, text);
    }

    static Json plan(int id, const std::string& works_name, int status, int sent = 3)
    {
        return {{"id", id},
                {"works_name", works_name},
                {"xz_channel_ids_size", 12},
                {"yt_channel_ids_size", sent},
                {"tougao_pl_str", "每天1封"},
                {"tougao_rx", 20},
                {"status", status}};
    }
    void serve_plans(const Json& plans)
    {
        service_.set_json_reply(kPlanListPath, {{"code", 200}, {"msg", "ok"}, {"data", plans}});
    }
    void write_from_json(const Json& value) { write_data_file("from.json", value.dump(4)); }

    // The activity log's messages, newest first, without time stamps.
    static QStringList activity_messages(const TougaoWindow& window)
    {
        static const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - (.*) $)"));
        QStringList messages;
        for (const QString& text : window.log_path()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(text);
            messages << (m.hasMatch() ? m.captured(1) : text);
        }
        return messages;
    }

    // The colour the field's text is drawn in: the darkest pixel of the field
    // as it shows (the background and the ring are lighter, anti-aliased
    // edges lie between). Only for a field without the focus, whose caret
    // would be darker.
    static QColor rendered_text_colour(QLineEdit* field)
    {
        const QImage image = field->grab().toImage();
        QColor darkest = Qt::white;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() < darkest.lightness()) darkest = c;
            }
        }
        return darkest;
    }

    static QStringList box_texts()
    {
        QStringList texts;
        for (const auto& box : MessageBox::take_shown()) texts << box.title + QLatin1Char('|') + box.text;
        return texts;
    }

    FakeService service_;
    ScopedServiceEndpoint use_{service_.endpoint(std::chrono::seconds(5))};
    std::shared_ptr<FakeCredentialStore> store_ = std::make_shared<FakeCredentialStore>();
    LogCapture log_;
};
