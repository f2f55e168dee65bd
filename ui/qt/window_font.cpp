#include "ui/qt/window_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>

namespace lumetra {

namespace {

// Pixels, not points: the layout is in pixels, drawn for 96 pixels per inch.
constexpr int DescribedPixelSize = 11;
// Below this nobody reads a caption; a face that needs less for the boxes is taken at this.
constexpr int SmallestPixelSize = 7;
// A push button's frame and the room its text keeps from it, on each side.
constexpr int ButtonMargin = 4;

QSize ButtonText(int width, int height) {
    return {width - 2 * ButtonMargin, height - 2 * ButtonMargin};
}

}  // namespace

std::vector<TCaptionBox> WindowCaptions() {
    return {
        {QStringLiteral("Connect to"), {52, 13}},
        {QStringLiteral("File"), {16, 13}},
        {QStringLiteral("Close"), ButtonText(75, 25)},
        {QStringLiteral("Download"), ButtonText(75, 25)},
        {QStringLiteral("Browse"), ButtonText(75, 25)},
    };
}

bool Fits(const QFont& font, const TCaptionBox& caption) {
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(caption.Text) <= caption.Box.width() &&
           metrics.height() <= caption.Box.height() + 1;
}

QFont WindowFont(qreal devicePixelRatio, const std::vector<TCaptionBox>& captions,
                 const QString& path) {
    if (devicePixelRatio == 1.0) {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            QFont font(families.first());
            font.setPixelSize(DescribedPixelSize);
            return font;
        }
    }
    // The system's face (the desktop's choice), no larger than the described size, and smaller
    // where a caption would not fit its box.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const int systemSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    int size = std::clamp(systemSize, SmallestPixelSize, DescribedPixelSize);
    for (;; --size) {
        font.setPixelSize(size);
        const bool fits =
            std::all_of(captions.begin(), captions.end(),
                        [&](const TCaptionBox& caption) { return Fits(font, caption); });
        if (fits || size == SmallestPixelSize) {
            return font;
        }
    }
}

}  // namespace lumetra
