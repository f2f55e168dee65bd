#include "ui/qt/qt_controls.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "utils/translate.h"

namespace lumetra {

QString ToQString(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

void TQtButton::SetFocus() {
    if (Button.window()->isActiveWindow()) {
        Button.setFocus(Qt::OtherFocusReason);
    }
}

void TQtLabel::SetCaption(const std::string& caption) {
    const QString text = ToQString(caption);
    if (text == Label.text()) {
        return;
    }
    Label.setText(text);
    QAccessibleEvent changed(&Label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void TQtLabel::SetDetails(const std::string& details) {
    const QString text = ToQString(details);
    Label.setToolTip(text);
    Label.setAccessibleDescription(text);
    DetailsLabel.setText(text);
    DetailsLabel.setToolTip(text);
    DetailsLabel.setVisible(!text.isEmpty());
}

// QComboBox selects the first item that lands in an empty box, moves the selection when the
// selected item goes, and shows the selected item in its edit field; none of that may reach
// the window, whose selection changes only when it or the user says so.

int TQtComboBox::Count() {
    return Box.count();
}

std::string TQtComboBox::Item(int index) {
    return FromQString(Box.itemText(index));
}

void TQtComboBox::Delete(int index) {
    const int selected = Box.currentIndex();
    const QString text = Box.currentText();
    Box.removeItem(index);
    if (Box.isEditable()) {
        Box.setEditText(text);
    } else if (index == selected) {
        Box.setCurrentIndex(-1);
    }
}

void TQtComboBox::Append(const std::string& item) {
    const int selected = Box.currentIndex();
    const QString text = Box.currentText();
    Box.addItem(ToQString(item));
    if (Box.currentIndex() != selected) {
        Box.setCurrentIndex(selected);
    }
    if (Box.isEditable()) {
        Box.setEditText(text);
    }
}

void TQtComboBox::SetItems(const TStringList& items) {
    const QString text = Box.currentText();
    Box.clear();
    for (const std::string& item : items) {
        Box.addItem(ToQString(item));
    }
    Box.setCurrentIndex(-1);
    if (Box.isEditable()) {
        Box.setEditText(text);
    }
}

void TQtComboBox::SetItemIndex(int index) {
    Box.setCurrentIndex(index);
}

std::string TQtComboBox::Text() {
    return FromQString(Box.currentText());
}

void TQtComboBox::SetText(const std::string& text) {
    if (Box.isEditable()) {
        Box.setEditText(ToQString(text));
    } else {
        Box.setCurrentIndex(Box.findText(ToQString(text), Qt::MatchFixedString));
    }
}

void TQtComboBox::SetEnabled(bool enabled) {
    Box.setEnabled(enabled);
}

// QProgressBar ignores a position outside its range and turns a range of 0 to 0 into a
// "busy" animation; the window's bar clamps, and a maximum of 0 shows an empty bar.
void TQtProgressBar::SetMax(std::int32_t max) {
    Max = max;
    Bar.setMaximum(std::max(max, 1));
    SetPosition(Position);
}

void TQtProgressBar::SetPosition(std::int32_t position) {
    Position = position;
    Bar.setValue(std::clamp(position, 0, std::max(Max, 0)));
}

namespace {

bool HasWildcards(const QString& name) {
    return name.contains(u'*') || name.contains(u'?');
}

// A name with wildcards narrows the listing to its matches without becoming a filter entry;
// picking the entry takes the listing back. Enter on such a name applies it instead of
// trying to open a file of that name.
class TNamePattern final : public QObject {
  public:
    TNamePattern(QFileDialog& dialog, QLineEdit* nameEdit)
        : QObject(&dialog), Model(dialog.findChild<QFileSystemModel*>()), NameEdit(nameEdit) {
        if (NameEdit != nullptr) {
            NameEdit->installEventFilter(this);
        }
    }

    void Apply(const QString& name) {
        if (Model != nullptr && HasWildcards(name)) {
            Model->setNameFilters({name});
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == NameEdit && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && HasWildcards(NameEdit->text())) {
                Apply(NameEdit->text());
                return true;
            }
        }
        return false;
    }

  private:
    QFileSystemModel* Model;
    QLineEdit* NameEdit;
};

}  // namespace

std::optional<std::string> TQtOpenDialog::Execute(const std::string& fileName) {
    QFileDialog dialog(&Parent);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    // Names only, as the system's open dialog first shows them.
    dialog.setViewMode(QFileDialog::List);
    // The scripts' filter alone would hide the images the window is for: theirs follows it and
    // is chosen. Every file is "*" here, where a name need not have a dot.
    // TRANSLATORS: the open dialog's kinds of file, each shown before its patterns.
    const QString images = QString::fromStdString(Tr("Images")) + QStringLiteral(" (*.bin)");
    dialog.setNameFilters({QString::fromStdString(Tr("scripts")) + QStringLiteral(" (*.run *.dat)"),
                           images,
                           QString::fromStdString(Tr("All files")) + QStringLiteral(" (*)")});
    dialog.selectNameFilter(images);

    auto* pattern =
        new TNamePattern(dialog, dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
    dialog.selectFile(ToQString(fileName));
    pattern->Apply(ToQString(fileName));

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return FromQString(dialog.selectedFiles().first());
}

namespace {

// The least width of a box that shows a cause under its text, in pixels.
constexpr int CauseWidth = 420;

}  // namespace

void TQtApplication::MessageBox(const std::string& text, const std::string& caption,
                                const std::string& cause) {
    QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::Ok,
                    &Window);
    box.setTextFormat(Qt::PlainText);
    if (!ReaderLanguage().IsEnglish()) {
        box.button(QMessageBox::Ok)->setText(QString::fromStdString(TrIn("button", "OK")));
    }
    if (!cause.empty()) {
        box.setInformativeText(ToQString(cause));
        // A cause names paths and programs: shown as it is, never taken for markup.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
        }
        // The box is as wide as its text, which is short; the cause's sentences need the room
        // to read as the lines they are.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            grid->addItem(new QSpacerItem(CauseWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TQtApplication::ShowErrorReport(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), ToQString(text),
                    QMessageBox::Ok, &Window);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TQtApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TQtApplication::WaitMessages(std::chrono::milliseconds longest) {
    Alarm.setSingleShot(true);
    Alarm.start(longest);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Alarm.stop();
}

void TQtApplication::Wake() {
    // A posted call, which Qt takes from any thread; it wakes the wait as any event does.
    QMetaObject::invokeMethod(
        &Alarm, [] {}, Qt::QueuedConnection);
}

}  // namespace lumetra
