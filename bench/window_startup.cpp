// The window's start-up as the program runs it (ui/main.cpp), for the benchmark: the tables and
// glyph sets, the counter's frequency, the application, the window and its settings. Once the
// window has been painted for the first time it prints "shown" and the seconds the glyph sets
// took, and ends; the benchmark times it from the moment it started the process.
#include <QApplication>
#include <QEvent>
#include <chrono>
#include <cstdio>

#include "glyphs/glyphs.h"
#include "link/io_object.h"
#include "ui/form1.h"
#include "ui/qt/form1_window.h"
#include "ui/qt/session_end.h"
#include "utils/utils.h"

namespace {

class FirstPaint final : public QObject {
  public:
    explicit FirstPaint(double glyphSeconds) : glyphSeconds_(glyphSeconds) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // Once this paint has been handled.
            QMetaObject::invokeMethod(
                qApp,
                [glyphSeconds = glyphSeconds_] {
                    std::printf("shown %.9f\n", glyphSeconds);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    double glyphSeconds_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace lumetra;

    InitCrcTable();
    const auto glyphsStart = std::chrono::steady_clock::now();
    InitGlyphSets();
    const std::chrono::duration<double> glyphSeconds =
        std::chrono::steady_clock::now() - glyphsStart;
    InitPerfFrequency();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    TSessionEndFilter sessionEnd;
    app.installEventFilter(&sessionEnd);

    TForm1Window Form1(SystemServices(), [] { QCoreApplication::exit(0); });
    FirstPaint firstPaint(glyphSeconds.count());
    Form1.installEventFilter(&firstPaint);
    Form1.show();
    return QApplication::exec();
}
