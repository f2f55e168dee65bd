#include "ui/qt/failure_lines.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace lumetra {

QStringList TFailureLines::ShownLines() const {
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const int room = std::max(1, area.height() / metrics.lineSpacing());
    QString text = this->text();
    text.replace(u'\n', QChar::LineSeparator);

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
    }
    layout.endLayout();

    QStringList lines;
    for (int i = 0; i < layout.lineCount() && i < room; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == room - 1 && layout.lineCount() > room) {
            // The rest of the text on the last line there is room for, as far as it goes.
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            lines << metrics.elidedText(rest.simplified(), Qt::ElideRight, area.width());
        } else {
            QString shown = text.mid(line.textStart(), line.textLength());
            shown.remove(QChar::LineSeparator);
            lines << shown;
        }
    }
    return lines;
}

void TFailureLines::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    int baseline = area.top() + metrics.ascent();
    for (const QString& line : ShownLines()) {
        painter.drawText(area.left(), baseline, line);
        baseline += metrics.lineSpacing();
    }
}

}  // namespace lumetra
