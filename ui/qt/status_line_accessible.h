// The status line as assistive technology sees it: a status bar, whose name is its text and
// whose change is announced, with its details as the description.
#pragma once

#include <QAccessibleInterface>
#include <QObject>
#include <QString>

namespace lumetra {

// The factory for QAccessible::installFactory: the status line of the window (the label
// `objectName`), nothing for any other object.
QAccessibleInterface* StatusLineAccessible(const QString& className, QObject* object);

inline const QString StatusLineName = QStringLiteral("Label33");

}  // namespace lumetra
