// One look at the indicator's frame while no compositor runs: the frame grabbed from a
// translucent 190 x 120 window with a web view that paints a pill like the indicator's, then
// scanned for its painted pixels (the window's X shape). Run on an X server, at the scale of
// the environment:  QT_SCALE_FACTOR=2 indicator_look_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "shell/painted_rectangles.h"

namespace {

constexpr char PILL[] = R"(<!doctype html><html style="background: transparent"><body style="margin: 0;
  height: 100vh; display: flex; align-items: flex-end; justify-content: center; padding-bottom: 22px;
  box-sizing: border-box"><div style="width: 150px; height: 34px; border-radius: 999px;
  background: #0f1219f0; box-shadow: 0 8px 22px #0003; color: #fff; font: 700 13px sans-serif;
  display: flex; align-items: center; justify-content: center">录音中</div></body></html>)";

QWidget* window = nullptr;

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void grab(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(window->grab().toImage());
}

void scan(benchmark::State& state) {
    const QImage frame = window->grab().toImage();
    state.SetLabel(std::to_string(frame.width()) + " x " + std::to_string(frame.height()) + ", " +
                   std::to_string(pindle::painted_rectangles(frame).size()) + " rectangles");
    for (auto _ : state) benchmark::DoNotOptimize(pindle::painted_rectangles(frame));
}

void look(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pindle::painted_rectangles(window->grab().toImage()));
}

}  // namespace

BENCHMARK(grab)->Unit(benchmark::kMicrosecond);
BENCHMARK(scan)->Unit(benchmark::kMicrosecond);
BENCHMARK(look)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QWidget w;
    w.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    w.setAttribute(Qt::WA_TranslucentBackground);
    w.setFixedSize(190, 120);
    auto* view = new QWebEngineView(&w);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->page()->setBackgroundColor(Qt::transparent);
    auto* layout = new QVBoxLayout(&w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    QEventLoop loaded;
    QObject::connect(view, &QWebEngineView::loadFinished, &loaded, &QEventLoop::quit);
    view->setHtml(QString::fromUtf8(PILL));
    w.show();
    loaded.exec();
    wait(1000);  // its first frames drawn
    window = &w;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
