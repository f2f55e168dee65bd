// The program: the utility tables and glyph sets, the performance counter's frequency, the
// application object, the window, and the message loop until the window closes.
#include <QApplication>

#include "link/io_object.h"
#include "ui/form1.h"
#include "ui/qt/form1_window.h"
#include "ui/qt/session_end.h"
#include "glyphs/glyphs.h"
#include "utils/utils.h"

int main(int argc, char** argv) {
    using namespace lumetra;

    InitCrcTable();
    // Built once and kept until the process ends; neither the window nor the download uses them.
    InitGlyphSets();
    // Every timed read of the links depends on it, so it is read before the window exists.
    InitPerfFrequency();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    TSessionEndFilter sessionEnd;
    app.installEventFilter(&sessionEnd);

    TForm1Window Form1(SystemServices(), [] { QCoreApplication::exit(0); });
    Form1.show();
    return QApplication::exec();
}
