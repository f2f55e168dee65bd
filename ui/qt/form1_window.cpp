#include "ui/qt/form1_window.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "ui/qt/status_line_accessible.h"
#include "ui/qt/window_font.h"
#include "ui/qt/window_style.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

void Place(QWidget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
}

void Caption(QLabel* label, const std::string& text, Qt::Alignment horizontal) {
    label->setText(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(horizontal | Qt::AlignTop);
}

void Caption(QPushButton* button, const std::string& text) {
    button->setText(QString::fromStdString(text));
    // Enter clicks the focused button, as in a dialog.
    button->setAutoDefault(true);
}

// The path of the one local file a drag carries, as the system writes it; nothing for several
// files, a web address or text.
std::optional<QString> DraggedFile(const QMimeData* data) {
    const QList<QUrl> urls = data != nullptr ? data->urls() : QList<QUrl>();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(urls.front().toLocalFile());
}

void Describe(QWidget* widget, const std::string& name, const std::string& description) {
    widget->setAccessibleName(QString::fromStdString(name));
    widget->setAccessibleDescription(QString::fromStdString(description));
}

const QFont& ApplicationFont() {
    static const QFont font = WindowFont(qApp->devicePixelRatio(), WindowCaptions());
    return font;
}

}  // namespace

TForm1Window::TForm1Window(TForm1Services services, std::function<void()> terminate)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Application(*this, std::move(terminate)) {
    // The application's font and style, so that the message boxes and the file dialog share
    // them.
    QApplication::setFont(ApplicationFont());
    if (dynamic_cast<TWindowStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new TWindowStyle);
    }

    // Before any control has been named: an interface once made is kept.
    static const bool statusLine = [] {
        QAccessible::installFactory(&StatusLineAccessible);
        return true;
    }();
    (void)statusLine;

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromStdString(TrIn("window title", "Download")));
    setFixedSize(LaidOutWidth, LaidOutHeight);
    move(LaidOutLeft, LaidOutTop);

    Place(ComboBox1, "ComboBox1", 56, 8, 145, 21);
    Place(Button1, "Button1", 237, 148, 75, 25);
    Place(Button15, "Button15", 112, 72, 75, 25);
    Place(ProgressBar3, "ProgressBar3", 0, 120, 313, 16);
    Place(ComboBox4, "ComboBox4", 56, 40, 145, 21);
    Place(Button14, "Button14", 208, 40, 75, 25);
    Place(Label22, "Label22", 0, 8, 52, 13);
    Place(Label32, "Label32", 32, 40, 16, 13);
    Place(Label33, "Label33", 0, 104, 304, 13);
    Place(FailureLines, "FailureLines", 0, 138, 233, 35);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    ComboBox1->setEditable(false);
    ComboBox4->setEditable(true);
    // The items are the history: Enter in the edit field adds nothing.
    ComboBox4->setInsertPolicy(QComboBox::NoInsert);
    // A file dropped on the edit field is the window's, which puts its path there; the field
    // would take the file's address as text.
    ComboBox4->lineEdit()->setAcceptDrops(false);
    setAcceptDrops(true);
    Caption(Button1, Tr("Close"));
    // TRANSLATORS: the button that starts writing the image into the calculator.
    Caption(Button15, Tr("Download"));
    Button15->setEnabled(false);
    Caption(Button14, Tr("Browse"));
    ProgressBar3->setRange(0, 100);
    ProgressBar3->setValue(0);
    ProgressBar3->setTextVisible(false);
    ProgressBar3->setFocusPolicy(Qt::NoFocus);
    // TRANSLATORS: before the box of ports: the port to connect to.
    Caption(Label22, Tr("Connect to"), Qt::AlignLeft);
    // TRANSLATORS: before the box of the image file.
    Caption(Label32, Tr("File"), Qt::AlignLeft);
    Caption(Label33, "", Qt::AlignHCenter);
    Caption(FailureLines, "", Qt::AlignLeft);
    FailureLines->setWordWrap(true);
    FailureLines->hide();
    Describe(FailureLines, Tr("Why the download failed"), "");

    // What assistive technology reads; nothing of it changes the look.
    Label22->setBuddy(ComboBox1);
    Label32->setBuddy(ComboBox4);
    Describe(ComboBox1, Tr("Connect to"), Tr("The serial port or emulator pipe of the calculator"));
    Describe(ComboBox4, Tr("File"), Tr("The system image to write into the calculator"));
    Describe(Button14, Tr("Browse"), Tr("Choose the image file"));
    Describe(Button15, Tr("Download"), Tr("Write the image into the calculator's flash"));
    Describe(Button1, Tr("Close"), Tr("Save the settings and end the program"));
    Describe(ProgressBar3, Tr("Progress"), Tr("Pages written of the image's"));
    Describe(Label33, Tr("Status"), "");
    if (!ReaderLanguage().IsEnglish()) {
        FitTexts();
    }

    setTabOrder(ComboBox1, Button1);
    setTabOrder(Button1, Button15);
    setTabOrder(Button15, ComboBox4);
    setTabOrder(ComboBox4, Button14);

    Form = std::make_unique<TForm1>(
        TForm1Controls{*this, Application, PortBox, CloseButton, DownloadButton, Progress, FileBox,
                       BrowseButton, StatusLine, OpenDialog},
        std::move(services));

    // A user's pick in the port box; the refresh's own changes do not count.
    connect(ComboBox1, &QComboBox::activated, this, [this] { Form->ComboBox1Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Form->Button1Click(); });
    connect(Button15, &QPushButton::clicked, this, [this] { Form->Button15Click(); });
    connect(Button14, &QPushButton::clicked, this, [this] { Form->Button14Click(); });
    // Queued, so that the tick's handler runs after the timer's own activation has ended: Qt
    // holds back a timer while its activation runs, and the refresh must go on ticking while
    // a box that a tick showed is on the screen.
    connect(
        Timer1, &QTimer::timeout, this, [this] { Form->Timer1Timer(); }, Qt::QueuedConnection);
    Timer1->start(Timer1Interval);

    Form->FormCreate();
}

TForm1Window::~TForm1Window() = default;

void TForm1Window::closeEvent(QCloseEvent* event) {
    event->setAccepted(Form->CloseRequest());
}

void TForm1Window::dragEnterEvent(QDragEnterEvent* event) {
    if (DraggedFile(event->mimeData()) && Form->AcceptsDroppedFile()) {
        event->acceptProposedAction();
    }
}

void TForm1Window::dropEvent(QDropEvent* event) {
    if (const std::optional<QString> path = DraggedFile(event->mimeData())) {
        Form->FileDropped(FromQString(*path));
        event->acceptProposedAction();
    }
}

// The window as laid out fits its English texts. In another language each label is as wide as
// its text, ending where the boxes begin, which move right as far as the longer label needs;
// each button is as wide as its caption needs, Browse beside the file box; the window widens to
// hold them, and never becomes narrower than that.
void TForm1Window::FitTexts() {
    const auto textWidth = [](const QWidget* control) {
        const QString text = qobject_cast<const QLabel*>(control) != nullptr
                                 ? qobject_cast<const QLabel*>(control)->text()
                                 : qobject_cast<const QPushButton*>(control)->text();
        return control->fontMetrics().horizontalAdvance(text) + 1;
    };
    constexpr int gap = 4, buttonPadding = 16, boxLeft = 56;
    const int labels = std::max(textWidth(Label22), textWidth(Label32));
    const int shift = std::max(0, labels + gap - boxLeft);
    for (QLabel* label : {Label22, Label32}) {
        const int wide = textWidth(label);
        label->setGeometry(boxLeft + shift - gap - wide, label->y(), wide, label->height());
    }
    ComboBox1->move(ComboBox1->x() + shift, ComboBox1->y());
    ComboBox4->move(ComboBox4->x() + shift, ComboBox4->y());
    for (QPushButton* button : {Button1, Button15, Button14}) {
        button->resize(std::max(button->width(), textWidth(button) + buttonPadding),
                       button->height());
    }
    Button14->move(Button14->x() + shift, Button14->y());
    Button1Width = Button1->width();
    // Browse keeps its margin to the right edge.
    FittedWidth = std::max(LaidOutWidth, Button14->geometry().right() + 1 + 32);
    setFixedSize(FittedWidth, height());
    Anchor();
}

// The status line and the progress bar follow the width, Close keeps its distances to the
// right and bottom edges; everything else stays where it was laid out.
void TForm1Window::Anchor() {
    const int dw = width() - LaidOutWidth;
    const int dh = height() - LaidOutHeight;
    Label33->setGeometry(0, 104, 304 + dw, 13);
    ProgressBar3->setGeometry(0, 120, 313 + dw, 16);
    Button1->setGeometry(237 + 75 - Button1Width + dw, 148 + dh, Button1Width, 25);
    FailureLines->setGeometry(0, 138, 233 + 75 - Button1Width + dw, 35 + dh);
}

std::int32_t TForm1Window::Left() {
    return pos().x();
}

std::int32_t TForm1Window::Top() {
    return pos().y();
}

std::int32_t TForm1Window::Width() {
    return width();
}

std::int32_t TForm1Window::Height() {
    return height();
}

void TForm1Window::SetLeft(std::int32_t left) {
    move(left, pos().y());
}

void TForm1Window::SetTop(std::int32_t top) {
    move(pos().x(), top);
}

void TForm1Window::SetWidth(std::int32_t width) {
    // A width kept from a language with shorter texts would cut these.
    setFixedSize(std::max(width, FittedWidth), height());
    Anchor();
}

void TForm1Window::SetHeight(std::int32_t height) {
    setFixedSize(width(), height);
    Anchor();
}

void TForm1Window::Close() {
    close();
}

}  // namespace lumetra
