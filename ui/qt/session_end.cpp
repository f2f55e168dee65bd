#include "ui/qt/session_end.h"

#include <QCoreApplication>
#include <QEvent>

namespace lumetra {

bool TSessionEndFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        // Stop the message loop without closing the window.
        QCoreApplication::exit(0);
        return true;
    }
    return false;
}

}  // namespace lumetra
