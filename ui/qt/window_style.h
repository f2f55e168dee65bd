// The application's style: the platform's own, with plain text on the buttons of message
// boxes and of the file dialog (an OK button carries no picture).
#pragma once

#include <QProxyStyle>

namespace lumetra {

class TWindowStyle final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

}  // namespace lumetra
