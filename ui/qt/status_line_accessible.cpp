#include "ui/qt/status_line_accessible.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace lumetra {

namespace {

class TStatusLine final : public QAccessibleWidget {
  public:
    explicit TStatusLine(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override {
        // Empty between downloads: then its plain name.
        if (const QString shown = static_cast<QLabel*>(widget())->text();
            kind == QAccessible::Name && !shown.isEmpty()) {
            return shown;
        }
        return QAccessibleWidget::text(kind);
    }
};

}  // namespace

QAccessibleInterface* StatusLineAccessible(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label != nullptr && label->objectName() == StatusLineName) {
        return new TStatusLine(label);
    }
    return nullptr;
}

}  // namespace lumetra
