// The program: the utility tables and glyph sets, the performance counter's frequency, the
// application object with Qt's own texts in the reader's language, the window, and the message
// loop until the window closes.
#include <QApplication>
#include <QCommandLineParser>

#include "glyphs/glyphs.h"
#include "link/io_object.h"
#include "lumetra/version.h"
#include "ui/form1.h"
#include "ui/qt/form1_window.h"
#include "ui/qt/qt_translations.h"
#include "ui/qt/session_end.h"
#include "utils/translate.h"
#include "utils/utils.h"

int main(int argc, char** argv) {
    using namespace lumetra;

    UseLanguage(SystemLanguage());
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kVersion));
    QCommandLineParser parser;
    {
        // --help and --version answer before QApplication exists, as that needs a display. An
        // option unknown here may be one of the toolkit's own (-platform, -style, …), which only
        // QApplication takes out: such a command line is judged once it has.
        QCoreApplication arguments(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("lumetra"));
        // The help's headings and its own options' texts are Qt's.
        const TQtTranslations qtTexts(ReaderLanguage());
        parser.setApplicationDescription(
            QString::fromStdString(Tr("Writes an operating system image into a calculator's flash, "
                                      "over a serial port or an emulator's pipe.")));
        parser.addHelpOption();
        parser.addVersionOption();
        if (parser.parse(QCoreApplication::arguments()))
            parser.process(arguments);
    }

    InitCrcTable();
    // Built once and kept until the process ends; neither the window nor the download uses them.
    InitGlyphSets();
    // Every timed read of the links depends on it, so it is read before the window exists.
    InitPerfFrequency();

    QApplication app(argc, argv);
    const TQtTranslations qtTexts(ReaderLanguage());
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumetra"));
    parser.process(app);
    TSessionEndFilter sessionEnd;
    app.installEventFilter(&sessionEnd);

    TForm1Window Form1(SystemServices(), [] { QCoreApplication::exit(0); });
    Form1.show();
    return QApplication::exec();
}
