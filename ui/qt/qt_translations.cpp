#include "ui/qt/qt_translations.h"

#include <QCoreApplication>

// The resource of Qt's catalogues (ui/CMakeLists.txt), named from the global namespace as
// Qt's macro asks.
static void InitQtCatalogues() {
    Q_INIT_RESOURCE(qt_catalogues);
}

namespace lumetra {

TQtTranslations::TQtTranslations(const Language& language) {
    if (language.IsEnglish()) {
        return;
    }
    InitQtCatalogues();
    const QString catalogue =
        QStringLiteral(":/lumetra/qt/qtbase_%1.qm").arg(QString::fromStdString(language.Code()));
    Installed = Translator.load(catalogue) && QCoreApplication::installTranslator(&Translator);
}

TQtTranslations::~TQtTranslations() {
    if (Installed) {
        QCoreApplication::removeTranslator(&Translator);
    }
}

QString TQtTranslations::Source() const {
    return Installed ? Translator.filePath() : QString();
}

}  // namespace lumetra
