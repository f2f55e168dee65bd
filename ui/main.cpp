// The program: the utility tables, the performance counter's frequency, the application
// object, the window, and the message loop until the window closes.
#include <QApplication>

#include "link/io_object.h"
#include "ui/form1.h"
#include "ui/qt/form1_window.h"
#include "ui/qt/session_end.h"
#include "utils/utils.h"

int main(int argc, char** argv) {
    using namespace lumetra;

    InitCrcTable();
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
