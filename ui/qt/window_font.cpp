#include "ui/qt/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace lumetra {

QFont WindowFont(const QString& path) {
    QFont font(QStringLiteral("MS Sans Serif"));
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) {
        font.setFamily(families.first());
    } else {
        // Arial's metrics are the closest to it among the common free faces.
        font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("Arimo"), QStringLiteral("Arial"),
                          QStringLiteral("Nimbus Sans")});
        font.setStyleHint(QFont::SansSerif);
    }
    // Pixels, not points: the layout is in pixels, drawn for 96 pixels per inch.
    font.setPixelSize(11);
    return font;
}

}  // namespace lumetra
