// The window's font: "MS Sans Serif", 8 points at 96 pixels per inch (11-pixel characters).
#pragma once

#include <QFont>
#include <QString>

namespace lumetra {

// Debian's fonts-wine ships the bitmap face where fontconfig does not look.
inline const QString MsSansSerifPath = QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf");

// Loads the face from `path` as an application font when it is there; otherwise the
// nearest sans of the same metrics the system has. Call once the application object exists.
QFont WindowFont(const QString& path = MsSansSerifPath);

}  // namespace lumetra
