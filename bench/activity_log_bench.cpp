// What one new activity-log line costs on the UI thread with 100, 1,000 and
// 5,000 lines already in the log: the line alone, and the line with the
// repaint it causes. A waiting run writes a line a minute, about 10,000 a
// week, so the cost must not grow with the log. The view is the window's
// own log area at the window's size, on the offscreen platform; figures
// only, no pass or fail.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "gui/tougao/activity_log/activity_log_text.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "services/tougao_service/activity_log.h"

namespace {

// Lines like a waiting run's, one in ten of two display lines' worth, one in
// fifty an entry of two lines.
std::string sample_message(int i)
{
    if (i % 50 == 0) return "《春天的故事》投稿失败，平台：起点，编辑：张编辑\n原因：邮件服务器拒绝了信件";
    if (i % 10 == 0) {
        return "《春天的故事》今日已投稿达到上限，明天将继续投稿。如需调整每日投稿数量，请到Scrivora官方网站修改投稿计划的日限，"
               "修改后暂停投稿再开始投稿即可生效 " +
               std::to_string(i);
    }
    return "《春天的故事》下次投稿时间：2025-01-31 10:02:00，当前时间：2025-01-31 10:01:00 " + std::to_string(i);
}

// The log area as the main window lays it out, shown and filled.
struct FilledLog {
    explicit FilledLog(int lines)
    {
        view.resize(1040, 190);
        view.show();
        for (int i = 0; i < lines; ++i) update_logs(&view, sample_message(i));
        QCoreApplication::processEvents();
    }
    ActivityLogView view;
};

void BM_NewLine(benchmark::State& state)
{
    FilledLog log(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) update_logs(&log.view, sample_message(++i));
}

void BM_NewLineAndRepaint(benchmark::State& state)
{
    FilledLog log(static_cast<int>(state.range(0)));
    QWidget* shown = log.view.view()->viewport();
    int i = 0;
    for (auto _ : state) {
        update_logs(&log.view, sample_message(++i));
        shown->repaint();
    }
}

}  // namespace

// A fixed count, so that a log without a limit grows by the same 200 lines in
// every case.
BENCHMARK(BM_NewLine)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewLineAndRepaint)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(200)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
