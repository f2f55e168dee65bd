// Logging off, or the system shutting down, ends the program at once. The session manager
// asks the application to quit, which Qt would turn into closing every window; the window's
// close saves the settings, and a run ended from outside saves nothing.
#pragma once

#include <QObject>

namespace lumetra {

// Install on the application object.
class TSessionEndFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace lumetra
