// The activity log's text view: the newest 5,000 entries kept, newest first,
// laid out exactly as the rich-text view the log used to be, the text
// selectable and copied from the context menu; and the bottom-up store of
// paragraphs beneath it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <vector>

#include "gui/tougao/activity_log/activity_log_text.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/activity_log/log_paragraphs.h"
#include "services/tougao_service/activity_log.h"

namespace {

// The messages of the log, newest first, without their time stamps.
QStringList messages_of(const QString& text)
{
    // The blank closes an entry's last line, which need not be its first.
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - (.*?) ?$)"));
    QStringList messages;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        if (m.hasMatch()) messages << m.captured(1);
    }
    return messages;
}

}  // namespace

TEST(ActivityLogLimit, TheNewest5000EntriesStayNewestFirst)
{
    ActivityLogView view;
    view.resize(1040, 190);
    view.show();
    // Every seventh entry holds two lines; an entry counts once however many.
    for (int i = 0; i < 5003; ++i) {
        update_logs(&view, "第" + std::to_string(i) + "条" + (i % 7 == 3 ? "\n第二行" : ""));
    }

    EXPECT_EQ(view.view()->entry_count(), 5000);
    const QStringList messages = messages_of(view.text());
    ASSERT_EQ(messages.size(), 5000);
    EXPECT_EQ(messages.first(), QStringLiteral("第5002条"));
    EXPECT_EQ(messages.last(), QStringLiteral("第3条")) << "the three oldest are dropped";
    // The oldest kept entry is whole: its second line follows it.
    EXPECT_TRUE(view.text().endsWith(QStringLiteral(" - 第3条\n第二行 \n")));
    EXPECT_EQ(view.text().count(QStringLiteral(" - 第6条 \n")), 1);

    view.clear_log();
    EXPECT_EQ(view.text(), QString());
    EXPECT_EQ(view.view()->verticalScrollBar()->maximum(), 0);
    update_logs(&view, "之后");
    EXPECT_EQ(messages_of(view.text()), QStringList{QStringLiteral("之后")});
}

// The rich-text view the log used to be: a text edit with the log's spacing
// on every paragraph, lines put in at the start.
class RichTextLog {
public:
    RichTextLog()
    {
        edit.setReadOnly(true);
        edit.setLineWrapMode(QTextEdit::WidgetWidth);
        edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        edit.setFrameShape(QFrame::NoFrame);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit.setStyleSheet(QStringLiteral("QTextEdit { background: #FFFFFF; color: #666666; border: none; }"));
        edit.document()->setDocumentMargin(0);
    }
    void prepend(const QString& line)
    {
        QTextDocument* doc = edit.document();
        const bool was_empty = doc->isEmpty();
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(line);
        const int end = was_empty ? doc->characterCount() - 1 : cursor.position();
        cursor.setPosition(0);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        QTextBlockFormat format;
        format.setTopMargin(6);
        format.setBottomMargin(6);
        format.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(format);
        edit.verticalScrollBar()->setValue(0);
    }
    QTextEdit edit;
};

TEST(ActivityLogLook, TheLinesLookAsInTheRichTextViewTopAndBottom)
{
    const QStringList lines{
        QStringLiteral("2025-01-31 08:05:09 - 获取到ID和email，开始自动获取投稿计划... \n"),
        QStringLiteral(
            "2025-01-31 08:05:10 - 《春天》投稿失败，平台：起点，编辑：张编辑\n原因：邮件服务器拒绝了信件 \n"),
        QStringLiteral("2025-01-31 08:05:11 - 《春天》今日已投稿达到上限，明天将继续投稿。如需调整每日投稿数量，请到"
                       "Scrivora官方网站修改投稿计划的日限，修改后暂停投稿再开始投稿即可生效，"
                       "一行放不下的长句会在词的边界折行 \n"),
        QStringLiteral("2025-01-31 08:05:12 - a_very_long_token_without_any_break_"
                       "that_has_to_be_wrapped_anywhere_because_no_word_boundary_comes_along_in_time_at_all \n"),
        QStringLiteral("2025-01-31 08:05:13 - 空行之后\n\n还有一行 \n"),
    };
    RichTextLog before;
    ActivityLogText after;
    for (QWidget* widget : {static_cast<QWidget*>(&before.edit), static_cast<QWidget*>(&after)}) {
        widget->resize(420, 260);
        widget->show();
    }
    // Twice over, so the text is taller than the view and scrolls.
    for (int round = 0; round < 2; ++round) {
        for (const QString& line : lines) {
            before.prepend(line);
            after.prepend_entry(line);
        }
    }
    QCoreApplication::processEvents();

    EXPECT_EQ(after.text(), before.edit.toPlainText());
    EXPECT_EQ(after.verticalScrollBar()->maximum(), before.edit.verticalScrollBar()->maximum())
        << "the same height of text";
    EXPECT_GT(after.verticalScrollBar()->maximum(), 0);
    for (const char* where : {"top", "bottom"}) {
        SCOPED_TRACE(where);
        const int value = std::string(where) == "top" ? 0 : before.edit.verticalScrollBar()->maximum();
        before.edit.verticalScrollBar()->setValue(value);
        after.verticalScrollBar()->setValue(value);
        const QImage expected = before.edit.viewport()->grab().toImage();
        const QImage drawn = after.viewport()->grab().toImage();
        ASSERT_EQ(drawn.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) differing += drawn.pixel(x, y) != expected.pixel(x, y);
        }
        EXPECT_EQ(differing, 0) << "pixels drawn otherwise";
    }
}

// Records the area of every paint of a widget.
class PaintAreas : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
    std::vector<QRect> areas;
};

// A new entry moves the pixels already painted instead of painting them
// again; what then stands in the window is what painting the view anew gives.
TEST(ActivityLogLook, ANewLinePaintsOnlyItselfAndThePictureStaysTheSame)
{
    ActivityLogText view;
    view.resize(420, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaintAreas paints;
    view.viewport()->installEventFilter(&paints);
    for (int i = 0; i < 30; ++i) {
        view.prepend_entry(QStringLiteral("2025-01-31 08:05:%1 - 《春天》投稿成功，平台：起点中文网，编辑：张编辑，"
                                          "邮箱：zhang.editor@editors.example.com \n")
                               .arg(i, 2, 10, QLatin1Char('0')));
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(paints.areas.empty());
    EXPECT_LT(paints.areas.back().height(), view.viewport()->height()) << "the whole view was painted again";

    auto* stored = dynamic_cast<QImage*>(view.backingStore()->paintDevice());
    ASSERT_NE(stored, nullptr);
    const QRect where(view.viewport()->mapTo(&view, QPoint(0, 0)), view.viewport()->size());
    const QImage shown = stored->copy(where).convertToFormat(QImage::Format_RGB32);
    const QImage anew = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), anew.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) differing += shown.pixel(x, y) != anew.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << "pixels that differ from a paint anew";
}

namespace {

// The pixels of `widget` as they stand in its window's backing store.
QImage shown_pixels(QWidget& widget)
{
    auto* stored = dynamic_cast<QImage*>(widget.window()->backingStore()->paintDevice());
    if (stored == nullptr) return {};
    const QRect where(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    return stored->copy(where).convertToFormat(QImage::Format_RGB32);
}

// Paints `widget` anew into an image of its own; a filter of its paint
// events does not see that paint.
QImage painted_anew(QWidget& widget, QObject* paint_filter = nullptr)
{
    if (paint_filter) widget.removeEventFilter(paint_filter);
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (paint_filter) widget.installEventFilter(paint_filter);
    return image;
}

}  // namespace

// The log's bar follows a range that grows with every line, but paints
// itself again only when its picture changes: whatever it skipped, what
// stands in the window is what painting it anew gives, line after line,
// and a change that does move the slider (a shorter log, a scroll) is shown.
TEST(ActivityLogLook, TheBarPaintsAgainOnlyWhenItsPictureChanges)
{
    ActivityLogView view;
    view.resize(420, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar& bar = *view.scrollbar();
    PaintAreas paints;
    bar.installEventFilter(&paints);
    int lines = 0;
    const auto write_lines = [&](int count) {
        for (int i = 0; i < count; ++i, ++lines) {
            view.prepend_line("2025-01-31 08:05:00 - 第 " + std::to_string(lines) + " 行，《春天》投稿成功 \n");
            QCoreApplication::processEvents();
            ASSERT_EQ(shown_pixels(bar), painted_anew(bar, &paints)) << "after line " << lines;
        }
    };
    write_lines(300);
    ASSERT_GT(bar.maximum(), 10 * bar.pageStep()) << "the slider at its least height";
    const size_t paints_before = paints.areas.size();
    write_lines(100);
    EXPECT_LT(paints.areas.size() - paints_before, 10u) << "100 lines that leave the slider where it was";

    const int max_before = bar.maximum();
    bar.setValue(max_before / 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown_pixels(bar), painted_anew(bar)) << "after a scroll";
    view.clear_log();
    write_lines(3);
    EXPECT_LT(bar.maximum(), max_before);
    EXPECT_EQ(shown_pixels(bar), painted_anew(bar)) << "after the log was cleared";
}

// Sends a mouse event with the left button held to the view's viewport.
void send_mouse(ActivityLogText& view, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

TEST(ActivityLogSelection, TheMouseSelectsAcrossLinesAndSelectAllTakesEverything)
{
    ActivityLogText view;
    view.resize(600, 200);
    view.show();
    view.prepend_entry(QStringLiteral("older line \n"));
    view.prepend_entry(QStringLiteral("newer line \n"));
    const int line = QFontMetrics(view.font()).lineSpacing();

    // From the first character of the top line to past the end of the second.
    send_mouse(view, QEvent::MouseButtonPress, QPoint(0, line / 2));
    send_mouse(view, QEvent::MouseMove, QPoint(590, line + 6 + 6 + line / 2));
    send_mouse(view, QEvent::MouseButtonRelease, QPoint(590, line + 6 + 6 + line / 2));
    EXPECT_EQ(view.selected_text(), QStringLiteral("newer line \nolder line "));

    // A press alone selects nothing.
    send_mouse(view, QEvent::MouseButtonPress, QPoint(10, line / 2));
    EXPECT_EQ(view.selected_text(), QString());

    view.select_all();
    EXPECT_EQ(view.selected_text(), QStringLiteral("newer line \nolder line "));
    // A line added on top leaves the selection on the lines it was on.
    view.prepend_entry(QStringLiteral("newest line \n"));
    EXPECT_EQ(view.selected_text(), QStringLiteral("newer line \nolder line "));
}

namespace {

// Paragraph heights for the store's tests: ten pixels a character.
qreal ten_per_character(const QString& paragraph) { return 10.0 * paragraph.size(); }

}  // namespace

TEST(LogParagraphs, AnEntrysParagraphsAreItsLines)
{
    struct Case {
        QString entry;
        QStringList paragraphs;
    };
    const Case cases[] = {
        {QStringLiteral("one \n"), {QStringLiteral("one ")}},
        {QStringLiteral("one\ntwo \n"), {QStringLiteral("one"), QStringLiteral("two ")}},
        {QStringLiteral("one\n\nthree \n"), {QStringLiteral("one"), QString(), QStringLiteral("three ")}},
        {QStringLiteral("no line break"), {QStringLiteral("no line break")}},
    };
    for (const Case& c : cases) EXPECT_EQ(LogParagraphs::paragraphs_of(c.entry), c.paragraphs) << c.entry.toStdString();
}

TEST(LogParagraphs, RowsStandNewestFirstWithTheirSpacing)
{
    LogParagraphs log;
    log.add_entry(QStringLiteral("a\n"), ten_per_character);        // 10 high
    log.add_entry(QStringLiteral("bb\nccc\n"), ten_per_character);  // 20 and 30 high

    ASSERT_EQ(log.row_count(), 3);
    EXPECT_EQ(log.entry_count(), 2);
    EXPECT_EQ(log.text(), QStringLiteral("bb\nccc\na\n"));
    const QStringList texts{log.row_text(0), log.row_text(1), log.row_text(2)};
    EXPECT_EQ(texts, (QStringList{QStringLiteral("bb"), QStringLiteral("ccc"), QStringLiteral("a")}));
    // The first row at the very top, 6 between rows, then the closing line.
    EXPECT_EQ(log.row_top(0), 0);
    EXPECT_EQ(log.row_top(1), 20 + 6);
    EXPECT_EQ(log.row_top(2), 20 + 6 + 30 + 6);
    EXPECT_EQ(log.content_height(15), 20 + 6 + 30 + 6 + 10 + 6 + 15);

    struct Where {
        qreal y;
        int row;
    };
    const Where wheres[] = {{-50, 0}, {0, 0}, {25.5, 0}, {26, 1}, {61.9, 1}, {62, 2}, {500, 2}};
    for (const Where& w : wheres) EXPECT_EQ(log.row_at(w.y), w.row) << "y " << w.y;
}

TEST(LogParagraphs, DroppingTheOldestMovesNothingAbove)
{
    LogParagraphs log;
    log.add_entry(QStringLiteral("old\nold\n"), ten_per_character);
    log.add_entry(QStringLiteral("mid\n"), ten_per_character);
    log.add_entry(QStringLiteral("new\n"), ten_per_character);
    const quint64 newest = log.row_id(0);
    const quint64 oldest = log.row_id(3);

    log.drop_oldest_entry();

    EXPECT_EQ(log.entry_count(), 2);
    EXPECT_EQ(log.row_count(), 2);
    EXPECT_EQ(log.text(), QStringLiteral("new\nmid\n"));
    EXPECT_EQ(log.row_top(0), 0);
    EXPECT_EQ(log.row_top(1), 30 + 6);
    EXPECT_EQ(log.row_at(1000), 1);
    EXPECT_EQ(log.content_height(0), 36 + 36);
    EXPECT_EQ(log.row_of(newest), 0);
    EXPECT_EQ(log.row_of(oldest), -1);

    // Measured again (another width): the tops follow the new heights.
    log.measure_again([](const QString& p) { return 5.0 * p.size(); });
    EXPECT_EQ(log.row_top(1), 15 + 6);
    EXPECT_EQ(log.row_at(21), 1);
    EXPECT_EQ(log.row_at(20.9), 0);

    log.clear();
    EXPECT_EQ(log.row_count(), 0);
    EXPECT_EQ(log.row_at(0), -1);
    EXPECT_EQ(log.content_height(15), 0);
}

TEST(ActivityLogLimit, AnEntryIsCutToItsBoundSoALongWorkNameCannotGrowTheLog)
{
    ActivityLogView view;
    view.resize(1040, 190);
    const std::string long_name(100000, 'x');
    // "𝒜" is two UTF-16 units: the cut never keeps half of it.
    const std::string astral = std::string(ActivityLogText::kMaxEntryLength - 23, 'y') + "𝒜𝒜𝒜𝒜";
    for (int minute = 0; minute < 3; ++minute) update_logs(&view, "《" + long_name + "》附件丢失了");
    update_logs(&view, astral);
    update_logs(&view, "短的一行");

    const QString text = view.text();
    EXPECT_EQ(view.view()->entry_count(), 5);
    EXPECT_LE(text.size(), 5 * (ActivityLogText::kMaxEntryLength + 3)) << "every entry within its bound";
    const QStringList entries = text.split(QStringLiteral(" \n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral(" - 短的一行"))) << "a short entry stays whole";
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(entries[i].size(), ActivityLogText::kMaxEntryLength + 1 - (i == 1 ? 1 : 0)) << i;
        EXPECT_TRUE(entries[i].endsWith(QStringLiteral("…"))) << i;
        EXPECT_FALSE(entries[i].at(entries[i].size() - 2).isHighSurrogate()) << i;
    }
}
