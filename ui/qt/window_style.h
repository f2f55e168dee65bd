// The application's style: the platform's own, with plain text on the buttons of message
// boxes and of the file dialog (an OK button carries no picture), and a focus outline that can
// be seen across a classroom: two pixels of the highlight colour around a button or a box that
// the keyboard has reached.
#pragma once

#include <QProxyStyle>

namespace lumetra {

class TWindowStyle final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};

}  // namespace lumetra
