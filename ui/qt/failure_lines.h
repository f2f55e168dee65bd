// The failure's lines under the status line: wrapped at the label's width, as many whole lines
// as its height holds, the last one shown ending in "…" when more follow, never a line cut
// through. Its text, its tip and what assistive technology reads stay whole.
#pragma once

#include <QLabel>
#include <QStringList>

namespace lumetra {

class TFailureLines final : public QLabel {
  public:
    using QLabel::QLabel;
    // The lines drawn, top to bottom.
    QStringList ShownLines() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumetra
