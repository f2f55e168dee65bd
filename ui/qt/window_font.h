// The window's font. At 96 pixels per inch (a device pixel ratio of 1): "MS Sans Serif", 8
// points (11-pixel characters), the bitmap face that Debian's fonts-wine ships. At any other
// scale a bitmap face cannot grow with the layout, so the window takes the system's own
// scalable face, at the largest size (11 pixels at most) at which every caption fits its box.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <vector>

namespace lumetra {

// Debian's fonts-wine ships the bitmap face where fontconfig does not look.
inline const QString MsSansSerifPath = QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf");

// A caption and the box it is drawn in, in layout pixels (a button's box less its frame).
struct TCaptionBox {
    QString Text;
    QSize Box;
};

// The window's captions in their boxes, as laid out.
std::vector<TCaptionBox> WindowCaptions();

// Whether `font` draws `caption.Text` whole inside `caption.Box`.
bool Fits(const QFont& font, const TCaptionBox& caption);

// The font for a window drawn at `devicePixelRatio`, whose captions are `captions`: the bitmap
// face loaded from `path` where it is there and the ratio is 1, else the system's face at the
// largest pixel size at which every caption fits. Call once the application object exists.
QFont WindowFont(qreal devicePixelRatio, const std::vector<TCaptionBox>& captions,
                 const QString& path = MsSansSerifPath);

}  // namespace lumetra
