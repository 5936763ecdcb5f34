// Time from building the main window to its first paint, with an ID and a
// mailbox stored and a service that accepts the connection and never
// answers, beside the same start with nothing stored (no fetch at all). The
// window is shown and painted before the start-up fetch waits for the
// service; the last figure is the earlier order, the fetch inside the
// window's constructor, with the service's real 15-second time-out.
// Offscreen platform; figures only, no pass or fail.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <fstream>
#include <optional>

#include "gui/common/message_box.h"
#include "gui/fake_credential_store.h"
#include "gui/tougao/window/tougao_window.h"
#include "support/fake_service.h"
#include "support/silent_server.h"
#include "support/temp_data_home.h"

namespace {

// Milliseconds from its start to the first paint of the watched window.
class FirstPaintClock : public QObject {
public:
    FirstPaintClock() { clock_.start(); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_) painted_ = clock_.nsecsElapsed() / 1e6;
        return false;
    }
    std::optional<double> painted() const { return painted_; }

private:
    QElapsedTimer clock_;
    std::optional<double> painted_;
};

enum class Start { NothingStored, StoredAfterFirstPaint, StoredDuringConstruction };

double first_paint_ms(Start start, std::chrono::milliseconds service_timeout)
{
    TempDataHome data_home;
    if (start != Start::NothingStored) {
        std::filesystem::create_directories(data_home.data_dir());
        std::ofstream(data_home.data_dir() / "from.json")
            << R"({"cid": "1234567890", "email": "author@qq.com", "email_key": ""})";
    }
    SilentServer silent(SilentServer::Then::Hold);
    ScopedServiceEndpoint use(silent.endpoint(service_timeout));
    auto store = std::make_shared<FakeCredentialStore>();
    store->secret = "storedcode123";

    FirstPaintClock clock;
    const StartupFetch when =
        start == Start::StoredDuringConstruction ? StartupFetch::DuringConstruction : StartupFetch::AfterFirstPaint;
    TougaoWindow window(nullptr, store, when);
    window.installEventFilter(&clock);
    window.show();
    while (!clock.painted()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let a pending fetch run out before the service goes away.
    const bool fetches = start != Start::NothingStored;
    while (fetches && MessageBox::take_shown().empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return *clock.painted();
}

void run(benchmark::State& state, Start start, std::chrono::milliseconds service_timeout)
{
    for (auto _ : state) state.SetIterationTime(first_paint_ms(start, service_timeout) / 1000.0);
}

void BM_FirstPaint_NothingStored(benchmark::State& state) { run(state, Start::NothingStored, std::chrono::seconds(1)); }
void BM_FirstPaint_StoredServiceSilent(benchmark::State& state)
{
    run(state, Start::StoredAfterFirstPaint, std::chrono::seconds(1));
}
void BM_FirstPaint_StoredServiceSilent_FetchInConstructor(benchmark::State& state)
{
    run(state, Start::StoredDuringConstruction, std::chrono::seconds(15));
}

}  // namespace

BENCHMARK(BM_FirstPaint_NothingStored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstPaint_StoredServiceSilent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstPaint_StoredServiceSilent_FetchInConstructor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::set_test_mode(true);
    // Fonts, styles and the first window cost extra once per process; that
    // is paid here, so it lands in neither figure.
    first_paint_ms(Start::NothingStored, std::chrono::seconds(1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
