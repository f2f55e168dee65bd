// The Qt window on the offscreen platform: its controls as laid out, the Qt controls keeping
// the window's selection rules, its boxes and dialog, and its close paths with the real
// settings file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "settings/history_format.h"
#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "support/sample_image.h"
#include "ui/form1.h"
#include "ui/qt/form1_window.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/session_end.h"
#include "ui/qt/window_font.h"

namespace fs = std::filesystem;
using namespace lumetra;
using lumetra::test::SampleImage;
using ::testing::ElementsAre;

// Readable QStrings in the failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

fs::path MakeTempDir(const char* what) {
    std::string pattern =
        (fs::temp_directory_path() / "lumetra-window-").string() + what + "-XXXXXX";
    return ::mkdtemp(pattern.data());
}

// One application object for the whole program, on the offscreen platform, with private
// configuration and runtime folders.
class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Runtime = MakeTempDir("runtime");
        fs::permissions(Runtime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
        App = std::make_unique<QApplication>(Argc, Argv);
        QApplication::setApplicationName(QStringLiteral("Lumetra"));
    }
    void TearDown() override {
        App.reset();
        fs::remove_all(Runtime);
    }

  private:
    int Argc = 1;
    char Name[16] = "form1_window";
    char* Argv[2] = {Name, nullptr};
    fs::path Runtime;
    std::unique_ptr<QApplication> App;
};

[[maybe_unused]] auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs `step` once `ready` holds, polling from the event loop (a modal box's loop included),
// so that a test can answer a box that blocks the code that showed it. A download's thread
// asks the window's thread to poll.
void When(std::function<bool()> ready, std::function<void()> step) {
    if (QThread::currentThread() != qApp->thread()) {
        QMetaObject::invokeMethod(
            qApp, [ready = std::move(ready), step = std::move(step)] { When(ready, step); },
            Qt::QueuedConnection);
        return;
    }
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, ready = std::move(ready), step = std::move(step)] {
                         if (ready()) {
                             poll->stop();
                             poll->deleteLater();
                             step();
                         }
                     });
    poll->start();
}

QWidget* ShownModal() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->isVisible() ? modal : nullptr;
}

// Answers the next modal box or dialog with `answer`, which must dismiss it.
void OnNextModal(std::function<void(QWidget*)> answer) {
    When([] { return ShownModal() != nullptr; },
         [answer = std::move(answer)] { answer(ShownModal()); });
}

int VisibleMessageBoxes() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
    }
    return count;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own configuration folder, and a watchdog: a box that nobody answers is
// closed after a while and fails the test instead of hanging it.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Config = MakeTempDir("config");
        ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
        Watchdog.setSingleShot(true);
        QObject::connect(&Watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a modal window was left open";
            while (QWidget* modal = ShownModal()) {
                modal->close();
            }
        });
        Watchdog.start(60000);
    }
    void TearDown() override {
        Watchdog.stop();
        fs::remove_all(Config);
    }

    TForm1Services Services() {
        TForm1Services services = SystemServices();
        services.GetPortList = [this] { return Ports; };
        services.DownloadImage = [this](const DownloadRequest&, DownloadObserver& observer,
                                        std::unique_ptr<TIOObject>&) { return Download(observer); };
        return services;
    }

    // The store the next window opens, for arranging and checking what is saved.
    std::unique_ptr<TSettingsStore> Store() { return CreateSettingsStore(SettingsKey); }
    // Whether a window has saved its placement.
    bool Saved() { return Store()->ReadInteger("window", "top", -12345) != -12345; }

    template <typename T>
    static T* Find(QWidget& window, const char* name) {
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Waits for the refresh to list the ports, then picks `index` as a user does.
    void PickPort(QWidget& window, int index) {
        auto* box = Find<QComboBox>(window, "ComboBox1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() > index; }, 5000));
        box->setFocus();
        while (box->currentIndex() < index) {
            QTest::keyClick(box, Qt::Key_Down);
        }
    }

    fs::path Config;
    QTimer Watchdog;
    TStringList Ports;
    std::function<DownloadOutcome(DownloadObserver&)> Download = [](DownloadObserver&) {
        return DownloadOutcome::Done;
    };
};

TEST_F(WindowTest, ControlsStandAsLaidOut) {
    TForm1Window window(Services(), [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.objectName(), "Form1");
    EXPECT_EQ(window.windowTitle(), "Download");
    EXPECT_EQ(window.size(), QSize(315, 173));
    EXPECT_EQ(window.pos(), QPoint(195, 111));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct Control {
        const char* name;
        const char* kind;
        QRect geometry;
        const char* caption;
        bool enabled;
    } controls[] = {
        {"ComboBox1", "QComboBox", {56, 8, 145, 21}, "", true},
        {"Button1", "QPushButton", {237, 148, 75, 25}, "Close", true},
        {"Button15", "QPushButton", {112, 72, 75, 25}, "Download", false},
        {"ProgressBar3", "QProgressBar", {0, 120, 313, 16}, "", true},
        {"ComboBox4", "QComboBox", {56, 40, 145, 21}, "", true},
        {"Button14", "QPushButton", {208, 40, 75, 25}, "Browse", true},
        {"Label22", "QLabel", {0, 8, 52, 13}, "Connect to", true},
        {"Label32", "QLabel", {32, 40, 16, 13}, "File", true},
        {"Label33", "QLabel", {0, 104, 304, 13}, "", true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = Find<QWidget>(window, c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), c.kind);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_EQ(widget->isEnabled(), c.enabled);
        QString caption;
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            caption = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            caption = label->text();
        } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
            caption = box->currentText();
            EXPECT_EQ(box->count(), 0);
        }
        EXPECT_EQ(caption, c.caption);
    }
    EXPECT_FALSE(Find<QComboBox>(window, "ComboBox1")->isEditable());
    EXPECT_TRUE(Find<QComboBox>(window, "ComboBox4")->isEditable());
    EXPECT_TRUE(Find<QLabel>(window, "Label33")->alignment() & Qt::AlignHCenter);
    auto* bar = Find<QProgressBar>(window, "ProgressBar3");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(Find<QTimer>(window, "Timer1")->interval(), 1000);

    // Tab order: the focusable controls along the focus chain.
    QStringList order;
    QWidget* widget = Find<QWidget>(window, "ComboBox1");
    do {
        if (widget->parentWidget() == &window && (widget->focusPolicy() & Qt::TabFocus)) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != Find<QWidget>(window, "ComboBox1") && order.size() < 20);
    EXPECT_EQ(order, QStringList({"ComboBox1", "Button1", "Button15", "ComboBox4", "Button14"}));

    const QFont font = Find<QLabel>(window, "Label22")->font();
    if (fs::exists(MsSansSerifPath.toStdString())) {
        EXPECT_EQ(QFontInfo(font).family(), "MS Sans Serif");
        // The face's own width of the caption fills the label exactly.
        EXPECT_EQ(QFontMetrics(font).horizontalAdvance("Connect to"), 52);
    }
    EXPECT_EQ(font.pixelSize(), 11);
}

// Every control has a name and a description for assistive technology, the labels are tied to
// their boxes, the bar tells its value, and the status line is a status named by its text (a
// change of its name is what a screen reader announces); none of it changes what the window
// shows.
TEST_F(WindowTest, AssistiveTechnologyGetsANameForEveryControl) {
    Ports = {"QZ1"};
    Download = [](DownloadObserver& observer) {
        observer.SetProgressMax(512);
        observer.SetProgressPosition(511);
        observer.SetStatus("sent in 12 seconds");
        return DownloadOutcome::Done;
    };
    TForm1Window window(Services(), [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Expected {
        const char* object;
        QAccessible::Role role;
        const char* name;
    } expected[] = {
        {"ComboBox1", QAccessible::ComboBox, "Connect to"},
        {"Button1", QAccessible::Button, "Close"},
        {"Button15", QAccessible::Button, "Download"},
        {"ProgressBar3", QAccessible::ProgressBar, "Progress"},
        {"ComboBox4", QAccessible::ComboBox, "File"},
        {"Button14", QAccessible::Button, "Browse"},
        {"Label33", QAccessible::StatusBar, "Status"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.object);
        QAccessibleInterface* control =
            QAccessible::queryAccessibleInterface(Find<QWidget>(window, e.object));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), e.role);
        EXPECT_EQ(control->text(QAccessible::Name), e.name);
        if (e.role != QAccessible::StatusBar) {
            EXPECT_FALSE(control->text(QAccessible::Description).isEmpty());
        }
    }
    EXPECT_EQ(Find<QLabel>(window, "Label22")->buddy(), Find<QWidget>(window, "ComboBox1"));
    EXPECT_EQ(Find<QLabel>(window, "Label32")->buddy(), Find<QWidget>(window, "ComboBox4"));
    EXPECT_EQ(Find<QLabel>(window, "Label22")->text(), "Connect to") << "the texts as they are";

    PickPort(window, 0);
    auto* download = Find<QPushButton>(window, "Button15");
    QTest::mouseClick(download, Qt::LeftButton);
    QAccessibleInterface* bar =
        QAccessible::queryAccessibleInterface(Find<QWidget>(window, "ProgressBar3"));
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 512);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 512);
    QAccessibleInterface* status =
        QAccessible::queryAccessibleInterface(Find<QWidget>(window, "Label33"));
    EXPECT_EQ(status->text(QAccessible::Name), "sent in 12 seconds");
    EXPECT_TRUE(download->hasFocus()) << "the keyboard back on Download";
}

// At every scale (QT_SCALE_FACTOR, which CTest also sets to 1.5 and 2 for this suite) each
// caption reads whole in its box, with Wine's bitmap face and without it: the bitmap face only
// where it is drawn at its own size, at a ratio of 1, and a face that scales everywhere else.
TEST(WindowScale, EveryCaptionFitsItsBoxWithAndWithoutTheBitmapFace) {
    const qreal ratio = qApp->devicePixelRatio();
    TForm1Services services = SystemServices();
    services.GetPortList = [] { return TStringList(); };
    const fs::path config = MakeTempDir("scale");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    TForm1Window window(services, [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const bool bitmapFace = QFontInfo(window.font()).family() == "MS Sans Serif";
    EXPECT_EQ(bitmapFace, ratio == 1.0 && fs::exists(MsSansSerifPath.toStdString()))
        << "ratio " << ratio;

    struct Shown {
        const char* name;
        const char* text;
        int margin;  // a button's frame and room, on each side
    } shown[] = {{"Label22", "Connect to", 0},
                 {"Label32", "File", 0},
                 {"Button1", "Close", 4},
                 {"Button15", "Download", 4},
                 {"Button14", "Browse", 4}};
    const QString missing = QString::fromStdString((config / "no-such-face.ttf").string());
    for (const QFont& font : {window.font(), WindowFont(ratio, WindowCaptions(), missing)}) {
        SCOPED_TRACE(QFontInfo(font).family().toStdString());
        const QFontMetrics metrics(font);
        EXPECT_GE(QFontInfo(font).pixelSize(), 7) << "large enough to read";
        for (const Shown& s : shown) {
            SCOPED_TRACE(s.name);
            auto* widget = window.findChild<QWidget*>(QString::fromLatin1(s.name));
            ASSERT_NE(widget, nullptr);
            EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(s.text)),
                      widget->width() - 2 * s.margin);
            EXPECT_LE(metrics.height(), widget->height() - 2 * s.margin + 1);
        }
    }
    EXPECT_FALSE(QFontInfo(WindowFont(ratio, WindowCaptions(), missing)).family() ==
                 "MS Sans Serif");
    window.close();
    fs::remove_all(config);
}

// The keyboard's focus is outlined two pixels wide in the highlight colour, on a button and on
// a box alike.
TEST_F(WindowTest, TheKeyboardsFocusIsOutlinedTwoPixelsWide) {
    TForm1Window window(Services(), [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* ports = Find<QWidget>(window, "ComboBox1");
    ports->setFocus();
    const QColor highlight = window.palette().color(QPalette::Highlight);
    // Pixels of the highlight colour (give or take the edge's shading) from the left edge in.
    const auto ringWidth = [&](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        const int y = image.height() / 2;
        int width = 0;
        for (int x = 0; x < image.width() / 2; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const bool near = std::abs(pixel.red() - highlight.red()) < 60 &&
                              std::abs(pixel.green() - highlight.green()) < 60 &&
                              std::abs(pixel.blue() - highlight.blue()) < 60;
            width += near ? 1 : 0;
        }
        return width;
    };
    const int unfocused = ringWidth(Find<QWidget>(window, "Button1"));
    QTest::keyClick(ports, Qt::Key_Tab);
    auto* close = Find<QWidget>(window, "Button1");
    ASSERT_TRUE(close->hasFocus());
    EXPECT_EQ(unfocused, 0);
    EXPECT_GE(ringWidth(close), 2) << "a button";
    QTest::keyClick(close, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(ports->hasFocus());
    EXPECT_GE(ringWidth(ports), 2) << "a box";
}

TEST_F(WindowTest, EscapeDoesNotCloseIt) {
    bool ended = false;
    TForm1Window window(Services(), [&] { ended = true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(Find<QWidget>(window, "ComboBox4"), Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(ended);
    EXPECT_FALSE(Saved());
}

TEST_F(WindowTest, StoredSizeMovesTheAnchoredControls) {
    {
        auto store = Store();
        store->WriteInteger("window", "width", 415);
        store->WriteInteger("window", "height", 200);
    }
    TForm1Window window(Services(), [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(415, 200));
    EXPECT_EQ(Find<QWidget>(window, "Label33")->geometry(), QRect(0, 104, 404, 13));
    EXPECT_EQ(Find<QWidget>(window, "ProgressBar3")->geometry(), QRect(0, 120, 413, 16));
    EXPECT_EQ(Find<QWidget>(window, "Button1")->geometry(), QRect(337, 175, 75, 25));
    EXPECT_EQ(Find<QWidget>(window, "ComboBox4")->geometry(), QRect(56, 40, 145, 21));
}

// QComboBox selects what lands in an empty box, moves the selection off a removed item and
// shows the selected item in its edit field; the window's boxes do none of that.
TEST(QtComboBox, KeepsSelectionAndEditTextAsTheWindowExpects) {
    QComboBox list;
    TQtComboBox ports(list);
    ports.Append("COM1");
    ports.Append("COM2");
    EXPECT_EQ(list.currentIndex(), -1) << "appending selects nothing";
    EXPECT_EQ(ports.Text(), "");
    ports.SetItemIndex(1);
    ports.Append("QZ1");
    ports.Delete(0);
    EXPECT_EQ(ports.Text(), "COM2") << "removing another item keeps the selection";
    ports.Delete(0);
    EXPECT_EQ(list.currentIndex(), -1) << "removing the selected item leaves none selected";
    EXPECT_EQ(ports.Text(), "");
    EXPECT_EQ(ports.Count(), 1);

    QComboBox edit;
    edit.setEditable(true);
    TQtComboBox files(edit);
    files.SetText("/typed.bin");
    files.SetItems({"/a.bin", "/b.bin"});
    EXPECT_EQ(files.Text(), "/typed.bin") << "replacing the items keeps the edit text";
    files.Delete(0);
    files.Delete(0);
    files.Append("/c.bin");
    EXPECT_EQ(files.Text(), "/typed.bin");
    EXPECT_EQ(files.Item(0), "/c.bin");
    files.SetItemIndex(0);
    EXPECT_EQ(files.Text(), "/c.bin");

    QProgressBar bar;
    TQtProgressBar progress(bar);
    progress.SetMax(512);
    progress.SetPosition(600);
    EXPECT_EQ(bar.value(), 512) << "a position past the maximum is clamped";
    progress.SetMax(0);
    EXPECT_GT(bar.maximum(), bar.minimum()) << "no busy animation";
    EXPECT_EQ(bar.value(), 0);
}

TEST_F(WindowTest, RefreshListsPortsAndRestoresTheSavedOne) {
    Store()->WriteString("window", "com", "qz2");
    Ports = {"COM1", "QZ2"};
    TForm1Window window(Services(), [] {});
    window.show();
    auto* box = Find<QComboBox>(window, "ComboBox1");
    auto* download = Find<QPushButton>(window, "Button15");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() == 2; }, 5000));
    EXPECT_GT(clock.elapsed(), 500) << "the first refresh comes with the first tick";
    EXPECT_EQ(box->currentText(), "QZ2");
    EXPECT_TRUE(download->isEnabled());

    // The selected port goes: none is selected and Download is disabled with the same tick.
    Ports = {"COM1"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() == 1; }, 5000));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_FALSE(download->isEnabled());

    // A port arriving later is listed but not picked; the user's pick enables Download.
    Ports = {"COM1", "QZ2"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() == 2; }, 5000));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_FALSE(download->isEnabled());
    PickPort(window, 1);
    EXPECT_TRUE(download->isEnabled());
}

TEST_F(WindowTest, MessageBoxOfTheDownloadIsModalWithTextCaptionAndOkOnly) {
    Ports = {"QZ1"};
    bool answered = false;
    Download = [&](DownloadObserver& observer) {
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Unable to connect");
            EXPECT_EQ(box->windowTitle(), "Error");
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_TRUE(box->button(QMessageBox::Ok)->icon().isNull());
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(box->font().pixelSize(), 11);
            answered = true;
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        observer.ShowMessageBox("Unable to connect", "Error");
        return DownloadOutcome::MonitorSilent;
    };
    TForm1Window window(Services(), [] {});
    window.show();
    PickPort(window, 0);
    QTest::mouseClick(Find<QPushButton>(window, "Button15"), Qt::LeftButton);
    EXPECT_TRUE(answered);
}

// The cause under the text is the box's informative text, shown as it stands (a path may hold
// what looks like markup), in a box wide enough for its lines.
TEST_F(WindowTest, TheCauseOfAFailureIsTheBoxsInformativeTextAsItStands) {
    Ports = {"QZ1"};
    const std::string missing = "/img/<b>os</b>&amp;.bin";
    std::string shown, cause, caption;
    bool plain = false;
    int width = 0;
    Download = [&](DownloadObserver& observer) {
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shown = box->text().toStdString();
            caption = box->windowTitle().toStdString();
            cause = box->informativeText().toStdString();
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            plain = label != nullptr && label->textFormat() == Qt::PlainText;
            width = box->width();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        observer.ShowFailure("Can not find the file", "error", DownloadOutcome::FileMissing);
        return DownloadOutcome::FileMissing;
    };
    TForm1Window window(Services(), [] {});
    window.show();
    Find<QComboBox>(window, "ComboBox4")->setEditText(QString::fromStdString(missing));
    PickPort(window, 0);
    QTest::mouseClick(Find<QPushButton>(window, "Button15"), Qt::LeftButton);
    EXPECT_EQ(shown, "Can not find the file");
    EXPECT_EQ(caption, "error");
    EXPECT_EQ(cause, missing + ": no such file");
    EXPECT_TRUE(plain) << "never taken for markup";
    EXPECT_GE(width, 420) << "room for the cause's lines under a short text";
}

TEST_F(WindowTest, AnErrorOfAHandlerGetsTheStandardReport) {
    Ports = {"QZ1"};
    Download = [](DownloadObserver&) -> DownloadOutcome {
        throw std::runtime_error("cannot open \"<os>.bin\": Permission denied");
    };
    bool answered = false;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "cannot open \"<os>.bin\": Permission denied");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), "Lumetra");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    TForm1Window window(Services(), [] {});
    window.show();
    PickPort(window, 0);
    QTest::mouseClick(Find<QPushButton>(window, "Button15"), Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowTest, ReportsOfAFailingRefreshNeverPileUp) {
    int calls = 0;
    TForm1Services services = Services();
    services.GetPortList = [&]() -> TStringList {
        ++calls;
        throw std::runtime_error("serial port entry of the wrong type");
    };
    TForm1Window window(std::move(services), [] {});
    window.show();
    int most = 0;
    int callsUnderReport = 0;
    bool dismissed = false;
    OnNextModal([&](QWidget* modal) {
        const int before = calls;
        // Three more ticks while the report stays on the screen.
        QTimer::singleShot(3500, [&, modal, before] {
            most = VisibleMessageBoxes();
            callsUnderReport = calls - before;
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
            dismissed = true;
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed; }, 15000));
    EXPECT_EQ(most, 1);
    EXPECT_GE(callsUnderReport, 2) << "the refresh went on under the report";
}

TEST_F(WindowTest, BrowseListsTheBinFilesAndTakesTheChosenPath) {
    const fs::path images = MakeTempDir("images");
    for (const char* name : {"os.bin", "run.run", "notes.dat", "readme.txt"}) {
        std::ofstream(images / name) << "x";
    }
    const fs::path cwd = fs::current_path();
    fs::current_path(images);

    TForm1Window window(Services(), [] {});
    window.show();
    auto* files = Find<QComboBox>(window, "ComboBox4");
    files->setEditText("/typed.bin");

    auto listed = [](QFileDialog* dialog) {
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QStringList names;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            names << view->model()->index(row, 0, view->rootIndex()).data().toString();
        }
        return names;
    };
    bool checked = false;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "OpenDialog1");
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog->isSizeGripEnabled());
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{"scripts (*.run *.dat)", "Images (*.bin)", "All files (*)"}));
        EXPECT_EQ(dialog->selectedNameFilter(), "Images (*.bin)");
        EXPECT_EQ(dialog->viewMode(), QFileDialog::List);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_EQ(name->text(), "*.bin");
        EXPECT_EQ(dialog->font().pixelSize(), 11);
        When([=] { return listed(dialog) == QStringList{"os.bin"}; },
             [=, &checked] {
                 // Another pattern typed into the name field lists its own matches.
                 name->setText(QStringLiteral("*.dat"));
                 QTest::keyClick(name, Qt::Key_Return);
                 When([=] { return listed(dialog) == QStringList{"notes.dat"}; },
                      [=, &checked] {
                          checked = true;
                          name->setText(QStringLiteral("os.bin"));
                          static_cast<QDialog*>(dialog)->accept();
                      });
             });
    });
    QTest::mouseClick(Find<QPushButton>(window, "Button14"), Qt::LeftButton);
    EXPECT_TRUE(checked);
    EXPECT_EQ(files->currentText().toStdString(), (images / "os.bin").string());
    EXPECT_EQ(files->count(), 0) << "the history is not changed";

    OnNextModal([](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); });
    QTest::mouseClick(Find<QPushButton>(window, "Button14"), Qt::LeftButton);
    EXPECT_EQ(files->currentText().toStdString(), (images / "os.bin").string());

    fs::current_path(cwd);
    fs::remove_all(images);
}

// A drag as a file manager makes it, delivered to the window's native window at `at` (client
// pixels), so that Qt finds the widget under it as it does for a real drag. Whether the window
// took it.
bool Drop(QWidget& window, QPoint at, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QStringList text;
    for (const QUrl& url : urls) {
        text << url.toString();
    }
    data.setText(text.join(u'\n'));
    QWindow* native = window.windowHandle();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &enter);
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(native, &leave);
        return false;
    }
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &move);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &drop);
    return drop.isAccepted();
}

TEST_F(WindowTest, AnImageDroppedOnTheWindowFillsTheFileBoxAsIfTyped) {
    const fs::path images = MakeTempDir("dropped");
    const fs::path image = images / "os 1.2.bin";
    std::ofstream(image) << "x";
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(image.string()));
    Ports = {"QZ1"};
    TForm1Window window(Services(), [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* files = Find<QComboBox>(window, "ComboBox4");
    const QString typed = QStringLiteral("/typed.bin");
    struct Row {
        const char* name;
        QPoint at;
        QList<QUrl> urls;
        bool taken;
    } rows[] = {
        {"on the file box", {100, 50}, {url}, true},
        {"on the status line", {150, 108}, {url}, true},
        {"on the port box", {100, 18}, {url}, true},
        {"two files", {100, 50}, {url, QUrl::fromLocalFile(QStringLiteral("/b.bin"))}, false},
        {"a web address", {100, 50}, {QUrl(QStringLiteral("https://example.org/os.bin"))}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        files->setEditText(typed);
        EXPECT_EQ(Drop(window, row.at, row.urls), row.taken);
        EXPECT_EQ(files->currentText().toStdString(), row.taken ? image.string() : "/typed.bin");
        EXPECT_EQ(files->count(), 0) << "the history is not changed";
    }

    // While a download runs the file box is locked, and a drop is refused.
    bool takenDuringDownload = true;
    Download = [&](DownloadObserver&) {
        takenDuringDownload = Drop(window, {100, 50}, {url});
        return DownloadOutcome::Done;
    };
    files->setEditText(typed);
    PickPort(window, 0);
    QTest::mouseClick(Find<QPushButton>(window, "Button15"), Qt::LeftButton);
    EXPECT_FALSE(takenDuringDownload);
    EXPECT_EQ(files->currentText(), typed);
    fs::remove_all(images);
}

TEST_F(WindowTest, CloseSavesAndTheNextStartRestores) {
    Ports = {"COM1", "QZ1"};
    {
        int ended = 0;
        TForm1Window window(Services(), [&] {
            ++ended;
            QCoreApplication::exit(0);
        });
        window.show();
        PickPort(window, 1);
        auto* files = Find<QComboBox>(window, "ComboBox4");
        files->addItems({"/img/a.bin", "/img/b.bin"});
        files->setEditText("/img/c.bin");
        window.move(30, 40);
        QTimer::singleShot(
            0, [&] { QTest::mouseClick(Find<QPushButton>(window, "Button1"), Qt::LeftButton); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(window.isVisible());
    }
    auto store = Store();
    EXPECT_EQ(store->ReadInteger("window", "left", 0), 30);
    EXPECT_EQ(store->ReadInteger("window", "top", 0), 40);
    EXPECT_EQ(store->ReadInteger("window", "width", 0), 315);
    EXPECT_EQ(store->ReadInteger("window", "height", 0), 173);
    EXPECT_EQ(store->ReadString("window", "osdownloaded", ""), "/img/a.bin\r\n/img/b.bin\r\n");
    EXPECT_EQ(store->ReadString("window", "lastosdownloaded", ""), "/img/c.bin");
    EXPECT_EQ(store->ReadString("window", "com", ""), "QZ1");

    TForm1Window again(Services(), [] {});
    again.show();
    EXPECT_EQ(again.pos(), QPoint(30, 40));
    auto* files = Find<QComboBox>(again, "ComboBox4");
    EXPECT_EQ(files->currentText(), "/img/c.bin");
    EXPECT_EQ(files->count(), 2);
    auto* ports = Find<QComboBox>(again, "ComboBox1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ports->currentText() == "QZ1"; }, 5000));
    EXPECT_TRUE(Find<QPushButton>(again, "Button15")->isEnabled());
}

TEST_F(WindowTest, LoggingOffEndsWithoutSaving) {
    TSessionEndFilter sessionEnd;
    qApp->installEventFilter(&sessionEnd);
    {
        TForm1Window window(Services(), [] { QCoreApplication::exit(0); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // What the session manager's "die" does.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(window.isVisible()) << "the window was not closed";
    }
    qApp->removeEventFilter(&sessionEnd);
    EXPECT_FALSE(Saved()) << "neither the close nor the end of the window saved anything";
}

// The settings file replaced by bytes of any kind: the window starts with what the store can
// read and falls back for the rest, the store's errors come in the standard error report (when
// the window is created, and for the port at the first refresh), and the next save keeps the
// old file aside before it writes a clean one.
TEST_F(WindowTest, ASettingsFileOfAnyBytesStartsTheWindowAndIsKeptAsideAtTheSave) {
    struct Input {
        std::string name;
        std::string bytes;
    };
    std::vector<Input> inputs;
    for (const char* name :
         {"2ed04afb5ed7cb6c19887b3d37d637f172fbe662", "cf01f37249f5176968ee65ec9f7a88368607f4c8",
          "fedcfc399d51751111aaa96fe2a45bdd5521ce8b", "4d5d99917bf31e77a3edc0c1cc3ec90aacb6af3f"}) {
        inputs.push_back({name, ReadBytes(fs::path(LUMETRA_SETTINGS_CORPUS) / name)});
        ASSERT_FALSE(inputs.back().bytes.empty()) << name;
    }
    std::uint32_t state = 0x9E3779B9u;
    const auto randomBytes = [&](std::size_t count) {
        std::string bytes(count, '\0');
        for (char& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
        return bytes;
    };
    inputs.push_back({"random bytes", randomBytes(4096)});
    // Among random bytes, the window's key with a readable top, a width that cannot be read, and
    // a port that is a number: a report at creation and one at the first refresh.
    inputs.push_back(
        {"a damaged key among random bytes",
         randomBytes(300) +
             "\r\n[HKEY_CURRENT_USER\\Software\\Orlenda\\Lumetra\\window]\r\n"
             "\"top\"=dword:00000064\r\n\"width\"=dword:zz\r\n\"com\"=dword:00000001\r\n" +
             randomBytes(300)});

    const fs::path file = Config / "Orlenda" / "Lumetra.reg";
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        fs::remove_all(Config / "Orlenda");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << input.bytes;

        // What the store reads, in the window's order: each value, or nothing for one that falls
        // back (the store gives either default), until the first that raises.
        struct Expected {
            std::optional<std::int32_t> integers[4];  // top, width, left, height
            std::optional<std::string> history, last;
            std::vector<std::string> reports;
        } expected;
        {
            auto store = Store();
            const int laidOut[4] = {TForm1Window::LaidOutTop, TForm1Window::LaidOutWidth,
                                    TForm1Window::LaidOutLeft, TForm1Window::LaidOutHeight};
            const char* names[4] = {"top", "width", "left", "height"};
            try {
                for (int i = 0; i < 4; ++i) {
                    const std::int32_t a = store->ReadInteger("window", names[i], laidOut[i]);
                    const std::int32_t b = store->ReadInteger("window", names[i], laidOut[i] + 1);
                    expected.integers[i] = a == b ? a : laidOut[i];
                }
                expected.history = store->ReadString("window", "osdownloaded", "");
                expected.last = store->ReadString("window", "lastosdownloaded", "");
            } catch (const std::exception& error) {
                expected.reports.push_back(error.what());
            }
            try {
                store->ReadString("window", "com", "");
            } catch (const std::exception& error) {
                expected.reports.push_back(error.what());
            }
        }

        // Every report is answered as it comes, the one of the window's creation included.
        std::vector<std::string> reports;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(ShownModal())) {
                EXPECT_EQ(box->icon(), QMessageBox::Critical);
                reports.push_back(box->text().toStdString());
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start();
        bool ended = false;
        {
            TForm1Window window(Services(), [&] { ended = true; });
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(1500);  // the first refresh reads the saved port
            const std::int32_t shown[4] = {window.pos().y(), window.width(), window.pos().x(),
                                           window.height()};
            const int laidOut[4] = {TForm1Window::LaidOutTop, TForm1Window::LaidOutWidth,
                                    TForm1Window::LaidOutLeft, TForm1Window::LaidOutHeight};
            for (int i = 0; i < 4; ++i) {
                const std::int32_t want = expected.integers[i].value_or(laidOut[i]);
                // A read value the toolkit cannot take (a size beyond its limits) is its own
                // business; a value that falls back must be the laid-out one.
                if (want == laidOut[i] || (want >= 0 && want < 4000)) {
                    EXPECT_EQ(shown[i], want) << i;
                }
            }
            auto* files = Find<QComboBox>(window, "ComboBox4");
            EXPECT_EQ(static_cast<std::size_t>(files->count()),
                      HistoryFromText(expected.history.value_or("")).size());
            EXPECT_EQ(
                files->currentText(),
                QString::fromLocal8Bit(QByteArray::fromStdString(expected.last.value_or(""))));
            EXPECT_EQ(reports, expected.reports);

            window.close();
            EXPECT_TRUE(ended);
        }
        answer.stop();

        // A damaged old file kept aside, byte for byte, and a clean one read back without an
        // error.
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().rfind("Lumetra.reg.unreadable-", 0) == 0) {
                aside.push_back(entry.path());
            }
        }
        const bool damaged = ParseRegFile(input.bytes).unreadableLines > 0;
        ASSERT_EQ(aside.size(), damaged ? 1u : 0u);
        if (damaged) {
            EXPECT_TRUE(ReadBytes(aside[0]) == input.bytes);
        }
        auto store = Store();
        EXPECT_NO_THROW(store->ReadString("window", "com", ""));
        EXPECT_NO_THROW(store->ReadInteger("window", "width", 0));
    }
}

#ifdef LUMETRA_SIM_PATH

// lumetra-sim serving an emulator pipe, stopped at the end of the test if it still runs.
class Simulator {
  public:
    explicit Simulator(const QStringList& arguments) {
        Process.setProgram(QStringLiteral(LUMETRA_SIM_PATH));
        Process.setArguments(arguments);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start();
        // "PORT <name>" once the pipe is there.
        Ready = Process.waitForReadyRead(10000) && Process.readLine().startsWith("PORT ");
    }
    ~Simulator() {
        if (Process.state() != QProcess::NotRunning) {
            Process.terminate();
            Process.waitForFinished(5000);
        }
    }
    // The exit status once it has ended by itself (it ends after the device resets).
    int Finish() {
        if (!Process.waitForFinished(20000) || Process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return Process.exitCode();
    }

    QProcess Process;
    bool Ready = false;
};

std::string WriteImage(const fs::path& path) {
    const std::string image = SampleImage();
    std::ofstream(path, std::ios::binary) << image;
    return image;
}

// A download through the real link, protocol and settings file into the simulator.
class SimulatorDownloadTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Work = MakeTempDir("download");
        Image = (Work / "os.bin").string();
        ImageBytes = WriteImage(Image);
    }
    void TearDown() override {
        fs::remove_all(Work);
        WindowTest::TearDown();
    }

    // The saved port and image, so that the first tick picks the simulator's pipe.
    void Arrange(const std::string& port) {
        auto store = Store();
        store->WriteString("window", "com", port);
        store->WriteString("window", "osdownloaded", Image + "\r\n/img/other.bin\r\n");
        store->WriteString("window", "lastosdownloaded", Image);
    }

    QStringList SimArguments(const char* port, const char* extra = nullptr) const {
        QStringList arguments{"--pipe", port, "--once", "--flash-out",
                              QString::fromStdString((Work / "flash.bin").string())};
        if (extra != nullptr) {
            arguments << QString::fromLatin1(extra).split(u' ');
        }
        return arguments;
    }
    std::string Flash() const { return ReadBytes(Work / "flash.bin"); }

    static bool Locked(QWidget& window) {
        for (const char* name : {"ComboBox1", "Button1", "Button14", "Button15", "ComboBox4"}) {
            if (Find<QWidget>(window, name)->isEnabled()) {
                return false;
            }
        }
        return true;
    }
    static bool Unlocked(QWidget& window) {
        for (const char* name : {"ComboBox1", "Button1", "Button14", "Button15", "ComboBox4"}) {
            if (!Find<QWidget>(window, name)->isEnabled()) {
                return false;
            }
        }
        return true;
    }

    fs::path Work;
    std::string Image;
    std::string ImageBytes;
};

TEST_F(SimulatorDownloadTest, WholeDownloadGivesTheControlsBackAndSavesTheImageLast) {
    Simulator sim(SimArguments("QZ7", "--program-ms 1"));
    ASSERT_TRUE(sim.Ready);
    Arrange("QZ7");
    int ended = 0;
    TForm1Window window(SystemServices(), [&] {
        ++ended;
        QCoreApplication::exit(0);
    });
    window.show();
    auto* download = Find<QPushButton>(window, "Button15");
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000))
        << "the simulator's pipe is listed and the saved port picked";

    // Watched from the page stream's pump: the controls stay locked while the bar moves.
    auto* bar = Find<QProgressBar>(window, "ProgressBar3");
    std::vector<int> positions;
    bool lockedThroughout = true;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        positions.push_back(bar->value());
        lockedThroughout = lockedThroughout && Locked(window);
    });
    watch.start();
    QTest::mouseClick(download, Qt::LeftButton);
    watch.stop();

    EXPECT_GE(std::set<int>(positions.begin(), positions.end()).size(), 3u) << "the bar moved";
    EXPECT_TRUE(lockedThroughout);
    EXPECT_TRUE(Unlocked(window));
    EXPECT_EQ(bar->maximum(), 512);
    EXPECT_EQ(bar->value(), 512) << "the bar full: every page was sent";
    const QString status = Find<QLabel>(window, "Label33")->text();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^sent in \\d+ seconds$")).match(status).hasMatch())
        << status.toStdString();
    EXPECT_EQ(sim.Finish(), 0) << "the simulator saw no deviation from the protocol";
    EXPECT_TRUE(Flash() == ImageBytes) << "the flash holds the image";

    QTimer::singleShot(
        0, [&] { QTest::mouseClick(Find<QPushButton>(window, "Button1"), Qt::LeftButton); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Store()->ReadString("window", "osdownloaded", ""),
              "/img/other.bin\r\n" + Image + "\r\n");
    EXPECT_EQ(Store()->ReadString("window", "com", ""), "QZ7");
}

// Flash one calculator, then press Download on a silent one: once "Unable to connect" is
// dismissed, nothing on the window reads as sent.
TEST_F(SimulatorDownloadTest, AGoodDownloadThenASilentDeviceLeavesNoTimeAndNoBar) {
    Arrange("QZ5");
    TForm1Window window(SystemServices(), [] {});
    window.show();
    auto* download = Find<QPushButton>(window, "Button15");
    auto* bar = Find<QProgressBar>(window, "ProgressBar3");
    auto* status = Find<QLabel>(window, "Label33");
    {
        Simulator sim(SimArguments("QZ5", "--program-ms 1"));
        ASSERT_TRUE(sim.Ready);
        ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));
        QTest::mouseClick(download, Qt::LeftButton);
        ASSERT_TRUE(status->text().startsWith("sent in ")) << status->text().toStdString();
        ASSERT_EQ(bar->value(), 512);
        EXPECT_EQ(sim.Finish(), 0);
    }
    Simulator silent(SimArguments("QZ5", "--fault silent"));
    ASSERT_TRUE(silent.Ready);
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));
    QString text, cause;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        cause = box->informativeText();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_EQ(text, "Unable to connect") << "the system's text as it is";
    EXPECT_TRUE(
        cause.startsWith("no answer from the boot monitor on QZ5 (3 attempts):\n"
                         "  is the calculator in its boot monitor?\n"))
        << cause.toStdString();
    EXPECT_EQ(status->text(), "download failed");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(Unlocked(window));
}

// From the press of Download the window goes on handling its messages while a silent
// calculator is woken: the controls are disabled at once, the status says which attempt runs,
// the bar of the last download is gone, and the window's timers tick throughout.
TEST_F(SimulatorDownloadTest, WakingASilentCalculatorFreezesNothing) {
    Simulator silent(SimArguments("QZ4", "--fault silent"));
    ASSERT_TRUE(silent.Ready);
    Arrange("QZ4");
    TForm1Window window(SystemServices(), [] {});
    window.show();
    auto* download = Find<QPushButton>(window, "Button15");
    auto* status = Find<QLabel>(window, "Label33");
    auto* bar = Find<QProgressBar>(window, "ProgressBar3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));
    status->setText(QStringLiteral("sent in 12 seconds"));
    bar->setValue(100);

    QElapsedTimer clock;
    double lockedAt = -1, wakingAt = -1, longestGap = 0, lastTick = 0;
    std::set<QString> statuses;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const double now = static_cast<double>(clock.elapsed()) / 1000;
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        if (lockedAt < 0 && Locked(window)) {
            lockedAt = now;
        }
        if (wakingAt < 0 && status->text().startsWith("waking the calculator")) {
            wakingAt = now;
            EXPECT_EQ(bar->value(), 0) << "no bar of the last download";
        }
        if (ShownModal() == nullptr) {
            statuses.insert(status->text());
        }
    });
    QString text;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        watch.start();
        QTest::mouseClick(download, Qt::LeftButton);
        watch.stop();
    });
    QTest::qWait(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isActive() && clock.isValid(); }, 20000));

    EXPECT_EQ(text, "Unable to connect");
    EXPECT_GE(lockedAt, 0);
    EXPECT_LE(lockedAt, 0.5) << "disabled and drawn so at once";
    EXPECT_GE(wakingAt, 0);
    EXPECT_LE(wakingAt, 0.5) << "the status says what happens now";
    EXPECT_LE(longestGap, 0.4) << "the window handled its messages all along";
    for (const char* attempt :
         {"waking the calculator (attempt 1 of 3)", "waking the calculator (attempt 2 of 3)",
          "waking the calculator (attempt 3 of 3)"}) {
        EXPECT_EQ(statuses.count(QString::fromLatin1(attempt)), 1u) << attempt;
    }
    EXPECT_EQ(status->text(), "download failed");
    EXPECT_TRUE(status->toolTip().startsWith("Unable to connect\nno answer from the boot monitor"))
        << "the failure's lines stay under the status line: " << status->toolTip().toStdString();
    auto* lines = Find<QLabel>(window, "FailureLines");
    EXPECT_TRUE(lines->isVisible());
    EXPECT_TRUE(lines->text().contains("is the calculator in its boot monitor?"))
        << lines->text().toStdString();
    EXPECT_EQ(status->accessibleDescription(), status->toolTip());
    EXPECT_TRUE(Unlocked(window));
}

// A close while a calculator is woken: the settings are saved at once, the window stays until
// the download has ended, and then nothing starts another one.
TEST_F(SimulatorDownloadTest, ACloseDuringADownloadWaitsAndStartsNoOther) {
    Simulator silent(SimArguments("QZ6", "--fault silent"));
    ASSERT_TRUE(silent.Ready);
    Arrange("QZ6");
    int downloads = 0, ended = 0;
    TForm1Services services = SystemServices();
    services.DownloadImage = [&](const DownloadRequest& request, DownloadObserver& observer,
                                 std::unique_ptr<TIOObject>& io) {
        ++downloads;
        return DownloadImage(request, observer, io);
    };
    TForm1Window window(std::move(services), [&] {
        ++ended;
        QCoreApplication::exit(0);
    });
    window.show();
    auto* download = Find<QPushButton>(window, "Button15");
    auto* status = Find<QLabel>(window, "Label33");
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));

    bool visibleAfterClose = false, savedAtClose = false;
    int endedAtClose = -1;
    When([&] { return status->text().startsWith("waking the calculator (attempt 2"); },
         [&] {
             window.close();
             visibleAfterClose = window.isVisible();
             savedAtClose = Saved();
             endedAtClose = ended;
         });
    OnNextModal([](QWidget* modal) {
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    QTimer::singleShot(0, [&] { QTest::mouseClick(download, Qt::LeftButton); });
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(visibleAfterClose) << "the window waits for the download";
    EXPECT_TRUE(savedAtClose);
    EXPECT_EQ(endedAtClose, 0);
    EXPECT_EQ(ended, 1) << "ended once the download had returned";
    // The window on its way out takes no new download, however it is asked.
    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(ended, 1);
}

// The session's end during a download (what the session manager's "die" does) ends the
// program only once the download has returned, and saves nothing, as at any session's end.
TEST_F(SimulatorDownloadTest, TheSessionsEndWaitsForTheDownload) {
    Simulator silent(SimArguments("QZ3", "--fault silent"));
    ASSERT_TRUE(silent.Ready);
    Arrange("QZ3");
    Store()->WriteInteger("window", "top", 7);
    TSessionEndFilter sessionEnd;
    qApp->installEventFilter(&sessionEnd);
    {
        TForm1Window window(SystemServices(), [] { QCoreApplication::exit(0); });
        window.show();
        auto* download = Find<QPushButton>(window, "Button15");
        auto* status = Find<QLabel>(window, "Label33");
        ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));
        bool visibleAfterQuit = false;
        QElapsedTimer clock;
        When([&] { return status->text().startsWith("waking the calculator (attempt 2"); },
             [&] {
                 QCoreApplication::quit();
                 visibleAfterQuit = window.isVisible();
                 clock.start();
             });
        QTimer::singleShot(0, [&] { QTest::mouseClick(download, Qt::LeftButton); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(visibleAfterQuit);
        EXPECT_GE(clock.elapsed(), 500) << "the last attempt ran to its end first";
        EXPECT_EQ(status->text(), "download failed") << "the download had returned";
    }
    qApp->removeEventFilter(&sessionEnd);
    EXPECT_EQ(Store()->ReadInteger("window", "top", 0), 7) << "nothing saved";
}

TEST_F(SimulatorDownloadTest, CloseDuringTheStreamSavesAtOnceAndEndsAfterTheDownload) {
    // Four milliseconds a page: about two seconds of page stream to close the window in.
    Simulator sim(SimArguments("QZ8", "--program-ms 4"));
    ASSERT_TRUE(sim.Ready);
    Arrange("QZ8");
    int ended = 0;
    TForm1Window window(SystemServices(), [&] {
        ++ended;
        QCoreApplication::exit(0);
    });
    window.show();
    auto* download = Find<QPushButton>(window, "Button15");
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));

    auto* bar = Find<QProgressBar>(window, "ProgressBar3");
    std::string savedHistory;
    bool visibleAfterClose = false;
    int endedAtClose = -1;
    When([&] { return bar->value() > 50; },
         [&] {
             window.close();
             savedHistory = Store()->ReadString("window", "osdownloaded", "");
             visibleAfterClose = window.isVisible();
             endedAtClose = ended;
             // A second close finds the store released and the download still running.
             window.close();
         });
    QTimer::singleShot(0, [&] { QTest::mouseClick(download, Qt::LeftButton); });
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_EQ(savedHistory, "/img/other.bin\r\n" + Image + "\r\n")
        << "saved at the close, the image already last";
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(endedAtClose, 0) << "the program goes on until the download returns";
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(Find<QLabel>(window, "Label33")->text().startsWith("sent in "));
    EXPECT_EQ(sim.Finish(), 0);
    EXPECT_TRUE(Flash() == ImageBytes) << "the download ran to its end";
}

// The descriptors of this process that a link holds: pseudo-terminals and sockets.
int LinkDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        count += target.rfind("/dev/pts/", 0) == 0 || target.rfind("socket:", 0) == 0 ? 1 : 0;
    }
    return count;
}

// A port that goes while the window uses it or lists it: the pty's far end through a link of a
// fixed name (the window lists it while it points somewhere), or the emulator pipe QZ9.
class PortGoneTest : public SimulatorDownloadTest {
  protected:
    TForm1Services Services() {
        TForm1Services services = SystemServices();
        services.GetPortList = [this] {
            TStringList ports = TIOObject::GetPortList();
            if (fs::exists(PtyLink())) {
                ports.push_back(PtyLink());
            }
            return ports;
        };
        return services;
    }
    QStringList Arguments(bool pty, const char* extra = nullptr) const {
        QStringList arguments = SimArguments("QZ9", extra);
        if (pty) {
            arguments.replace(0, QStringLiteral("--pty"));
            arguments.replace(1, QStringLiteral("--link"));
            arguments.insert(2, QString::fromStdString(PtyLink()));
        }
        return arguments;
    }
    std::string Port(bool pty) const { return pty ? PtyLink() : "QZ9"; }

    // Picks the port once the refresh lists it again.
    void PickAgain(QWidget& window, const std::string& port) {
        auto* box = Find<QComboBox>(window, "ComboBox1");
        const QString name = QString::fromStdString(port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->findText(name) >= 0; }, 5000));
        if (box->currentText() != name) {
            PickPort(window, box->findText(name));
        }
        ASSERT_EQ(box->currentText(), name);
    }

    std::string PtyLink() const { return (Work / "ttyLumetraCable").string(); }
};

// The cable pulled, the emulator killed, at page 100 or in the handshake: the step's own message
// within a second, the controls back and the link closed; once the simulator is back on the same
// path, the same window flashes the calculator.
TEST_F(PortGoneTest, MidDownloadTheStepsMessageComesAtOnceAndTheNextDownloadWorks) {
    struct Case {
        const char* name;
        bool pty;
        const char* fault;
        bool killDuringHandshake;
        const char* message;
        const char* status;  // the status line's last word
    } cases[] = {
        {"pty: the far end closes at page 100", true, "--fault hangup-after-page=100", false,
         "timeout waiting for ACK", "download failed"},
        {"pipe: the emulator killed at page 100", false, "--fault killed-after-page=100", false,
         "timeout waiting for ACK", "download failed"},
        {"pty: gone during the handshake", true, "--fault silent", true, "Unable to connect",
         "download failed"},
        {"pipe: the emulator killed during the handshake", false, "--fault silent", true,
         "Unable to connect", "download failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange(Port(c.pty));
        TForm1Window window(Services(), [] {});
        window.show();
        auto* download = Find<QPushButton>(window, "Button15");
        auto* bar = Find<QProgressBar>(window, "ProgressBar3");
        std::optional<Simulator> sim(std::in_place, Arguments(c.pty, c.fault));
        ASSERT_TRUE(sim->Ready);
        ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));
        const int descriptors = LinkDescriptors();

        // The moment the port went: the kill, or the bar at page 100 (the device goes just
        // after it answers that page).
        using Clock = std::chrono::steady_clock;
        std::atomic<Clock::rep> wentAt{0};
        std::thread killer;
        QMetaObject::Connection watch;
        if (c.killDuringHandshake) {
            // The window pumps no messages in the handshake: killed from another thread, once
            // the link is open, within the first of the silent attempts.
            killer = std::thread([&, pid = sim->Process.processId()] {
                const auto giveUp = Clock::now() + std::chrono::seconds(5);
                while (LinkDescriptors() == descriptors && Clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                wentAt = Clock::now().time_since_epoch().count();
            });
        } else {
            // The moment the bar is set, not when a poll next looks.
            watch = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
                if (value >= 100 && wentAt == 0) {
                    wentAt = Clock::now().time_since_epoch().count();
                }
            });
        }
        QString text, caption;
        double seconds = -1;
        OnNextModal([&](QWidget* modal) {
            seconds = std::chrono::duration<double>(Clock::now().time_since_epoch() -
                                                    Clock::duration(wentAt.load()))
                          .count();
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            caption = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(download, Qt::LeftButton);
        if (killer.joinable()) {
            killer.join();
        }
        QObject::disconnect(watch);
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(caption, "Error");
        EXPECT_EQ(Find<QLabel>(window, "Label33")->text(), c.status);
        EXPECT_LT(seconds, 3.0) << "the message " << seconds << " s after the port went";
        std::printf("%s: the message %.3f s after the port went\n", c.name, seconds);
        EXPECT_TRUE(Unlocked(window));
        EXPECT_EQ(LinkDescriptors(), descriptors) << "the link is closed";

        sim->Process.waitForFinished(10000);
        sim.reset();
        // The device back on the same path: the same window flashes it.
        Simulator again(Arguments(c.pty, "--program-ms 1"));
        ASSERT_TRUE(again.Ready);
        PickAgain(window, Port(c.pty));
        QTest::mouseClick(download, Qt::LeftButton);
        EXPECT_TRUE(Find<QLabel>(window, "Label33")->text().startsWith("sent in "));
        EXPECT_EQ(again.Finish(), 0);
        EXPECT_TRUE(Flash() == ImageBytes) << "the flash holds the image";
        fs::remove(Work / "flash.bin");
    }
}

// A port that goes while the window lists it: a download to it gives the port's own message,
// and the next refresh drops it.
TEST_F(PortGoneTest, APortGoneFromTheListGivesItsOwnMessageAndIsDropped) {
    for (const bool pty : {true, false}) {
        SCOPED_TRACE(pty ? "pty" : "pipe");
        Arrange(Port(pty));
        TForm1Window window(Services(), [] {});
        window.show();
        auto* download = Find<QPushButton>(window, "Button15");
        auto* ports = Find<QComboBox>(window, "ComboBox1");
        {
            Simulator sim(Arguments(pty));
            ASSERT_TRUE(sim.Ready);
            ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 5000));
            // Gone between two refreshes: the pty's simulator killed (its link left pointing
            // nowhere), the emulator ended (its pipe removed).
            Find<QTimer>(window, "Timer1")->stop();
            if (pty) {
                sim.Process.kill();
            } else {
                sim.Process.terminate();
            }
            ASSERT_TRUE(sim.Process.waitForFinished(10000));
        }
        if (pty) {
            // The kernel gives a freed pseudo-terminal's number to the next one opened, here
            // by any other test: the link is left pointing where no terminal will ever be.
            fs::remove(PtyLink());
            fs::create_symlink("/dev/pts/gone", PtyLink());
        }
        QString text;
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(download, Qt::LeftButton);
        EXPECT_EQ(text, "Error, cound not connect to calculator");
        EXPECT_TRUE(Unlocked(window));

        Find<QTimer>(window, "Timer1")->start();
        const QString name = QString::fromStdString(Port(pty));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ports->findText(name) < 0; }, 5000));
        EXPECT_EQ(ports->currentIndex(), -1);
        EXPECT_FALSE(download->isEnabled());
    }
}

#endif  // LUMETRA_SIM_PATH

}  // namespace
