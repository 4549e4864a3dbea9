// The floor of the start-up benchmark: a login-like window (a line edit and a button) in an
// executable that links Qt Widgets and Gui and nothing else, so its start pays only for what
// any Qt Widgets program loads. Prints the moment its window is exposed on the system's
// monotonic clock, as the program's start in startup_bench does.

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->addWidget(new QLineEdit(&window));
    row->addWidget(new QPushButton(QStringLiteral("Zaloguj"), &window));
    window.show();
    QElapsedTimer waited;
    waited.start();
    while ((!window.windowHandle() || !window.windowHandle()->isExposed())
           && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    return 0;
}
