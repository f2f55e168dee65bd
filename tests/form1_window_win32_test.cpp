// The Win32 window on a real desktop (under Wine, an X server of its own): its controls as
// laid out, the combo boxes keeping the window's selection rules, keyboard navigation, the
// message boxes, the file dialog and every way the window ends, with settings in a registry key
// of each test's own.
#include "ui/win32/form1_window_win32.h"

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "support/win32_fixtures.h"
#include "utils/translate.h"
#include "utils/wide_text_win32.h"

using namespace lumetra;
using namespace lumetra::test;
using ::testing::ElementsAre;

namespace {

// Left, top, width and height in the parent's client pixels.
using Placement = std::array<int, 4>;

// GetWindowRect answers in screen coordinates, and mapping the RECT as two points turns both
// corners into the parent's client coordinates. A control with left 56 and right 201 there gives a
// width of 145.
Placement PlacementOf(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::string ClassOf(HWND window) {
    // The zeroed buffer makes a failed call, for example on a window already destroyed, read as an
    // empty name.
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

LONG_PTR StyleOf(HWND window) {
    return ::GetWindowLongPtrA(window, GWL_STYLE);
}

// The control of the window that has the focus; the edit field of a combo box counts as the box.
int FocusedId(HWND window) {
    HWND focus = ::GetFocus();
    // The edit field of a drop-down combo box is a child of the box, not of the form, so its
    // parent is not `window`. One step up reaches the box, whose id is the one the tests compare.
    if (focus != nullptr && ::GetParent(focus) != window) {
        focus = ::GetParent(focus);
    }
    return focus != nullptr ? ::GetDlgCtrlID(focus) : 0;
}

// Handles messages until `ready` holds or `seconds` have passed, sleeping between them.
bool PumpUntil(TWin32Application& app, const std::function<bool()>& ready, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    // The condition is tested after the messages are handled and before the clock, so a state
    // reached in the last round still counts. The wait wakes after at most 20 ms even without
    // input, so a condition that comes with no message is noticed too.
    for (;;) {
        app.ProcessMessages();
        if (ready()) {
            return true;
        }
        if (SecondsSince(start) > seconds) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// A key pressed and released on the focused control, through the program's own pump.
void PressKey(TWin32Application& app, WPARAM key) {
    // The keys are posted, not sent, because a sent message would go straight to the control and
    // skip the pump, where Tab, Enter and Escape get their dialog meaning. The focus is read once,
    // so press and release go to the same control even if the press moves the focus.
    HWND focus = ::GetFocus();
    ::PostMessageA(focus, WM_KEYDOWN, key, 1);
    ::PostMessageA(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
    app.ProcessMessages();
}

// The modal box or dialog this thread shows, if any.
HWND ShownModal() {
    // The callback has no captures, as it must convert to a plain function pointer, so the result
    // travels through the LPARAM as the address of `found`. It stays null when no box is up.
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            // "#32770" is the system's dialog class, which message boxes and the file dialog
            // share. A box that exists but is not yet visible is passed over, so an answer never
            // runs on one that is still being built.
            if (::IsWindowVisible(window) && ClassOf(window) == "#32770") {
                *reinterpret_cast<HWND*>(result) = window;
                // FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// What a message box shows.
struct BoxContent {
    std::string caption;
    std::string text;
    bool icon = false;
    std::vector<std::string> buttons;
};

BoxContent Inspect(HWND box) {
    // The message text is read from the child with id 0xFFFF, the icon flag starts as false, and
    // the walk over the children below fills in the rest.
    BoxContent content{WindowText(box), WindowText(::GetDlgItem(box, 0xFFFF)), false, {}};
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child)) {
            continue;
        }
        // Buttons are gathered in sibling order, so the expected list depends on that order. A
        // static control counts as the icon only if it is of the icon type and really holds one,
        // so an empty icon control does not pass.
        if (ClassOf(child) == "Button") {
            content.buttons.push_back(WindowText(child));
        } else if (ClassOf(child) == "Static" && (StyleOf(child) & SS_TYPEMASK) == SS_ICON &&
                   ::SendMessageA(child, STM_GETICON, 0, 0) != 0) {
            content.icon = true;
        }
    }
    return content;
}

// Runs `answer` on the next modal box or dialog once it shows, from inside its modal loop.
std::function<void(HWND)> PendingAnswer;
// A timer without a window gets its id from SetTimer, so the id is kept here for PollForModal and
// TearDown to stop the timer.
UINT_PTR AnswerTimer = 0;

// A modal call does not return until its box closes, but its inner loop still dispatches timer
// messages, and that is how this gets to run while the test body is blocked. Without a modal on
// screen it does nothing and the timer tries again.
void CALLBACK PollForModal(HWND, UINT, UINT_PTR, DWORD) {
    if (HWND modal = ShownModal(); modal != nullptr && PendingAnswer) {
        ::KillTimer(nullptr, AnswerTimer);
        // The timer is stopped and the answer moved to a local before it runs. The answer may
        // handle messages or arm another answer, and a still pending one could then run twice or
        // be overwritten while executing. The explicit null is needed because a moved-from
        // function has no specified state.
        const auto answer = std::move(PendingAnswer);
        PendingAnswer = nullptr;
        answer(modal);
    }
}

// Call this before the action that opens the box: that action blocks, so nothing after it could
// arm the answer in time.
void OnNextModal(std::function<void(HWND)> answer) {
    PendingAnswer = std::move(answer);
    AnswerTimer = ::SetTimer(nullptr, 0, 20, &PollForModal);
}

// Descendants of `parent` of class `className`, in their order.
std::vector<HWND> Descendants(HWND parent, const char* className) {
    // EnumChildWindows also visits children of children, which matters for the file dialog, whose
    // edit field can sit inside a combo box. The struct carries the wanted class and the result
    // through the single LPARAM.
    struct Search {
        const char* className;
        std::vector<HWND> found;
    } search{className, {}};
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (ClassOf(child) == s->className) {
                s->found.push_back(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A box nobody answers is closed after a while, and the loop of a window that never ends is
// stopped: the test fails instead of hanging.
void CALLBACK Expire(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    // The failure is recorded first, then the modals are removed one by one. Destroying the window
    // found lets the next search see the one beneath it, and the quit message at the end stops a
    // running message loop.
    ADD_FAILURE() << "a modal window or the message loop was left running";
    while (HWND modal = ShownModal()) {
        ::EndDialog(modal, IDCANCEL);
        ::DestroyWindow(modal);
    }
    ::PostQuitMessage(0);
}

bool FaceInstalled(const char* face) {
    LOGFONTA wanted{};
    // With DEFAULT_CHARSET the face is matched by name in whatever character set it has.
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC dc = ::GetDC(nullptr);
    ::EnumFontFamiliesExA(
        dc, &wanted,
        [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM data) -> int {
            *reinterpret_cast<bool*>(data) = true;
            // One call is proof enough, as the callback runs only for fonts that match the name.
            // Zero ends the enumeration, and without a match `found` stays false.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

class Win32WindowTest : public ::testing::Test {
  protected:
    // Thirty seconds is the limit for a whole test, not for a single wait, so the time of several
    // PumpUntil calls adds up against it.
    void SetUp() override { Watchdog = ::SetTimer(nullptr, 0, 30000, &Expire); }
    void TearDown() override {
        ::KillTimer(nullptr, Watchdog);
        ::KillTimer(nullptr, AnswerTimer);
        // An answer that never ran holds references to locals of the finished test body. Dropping
        // it keeps the next test from calling into them.
        PendingAnswer = nullptr;
        ::RegDeleteTreeA(HKEY_CURRENT_USER, Key.c_str());
    }

    TForm1Services Services() {
        TForm1Services services = SystemServices();
        services.GetPortList = [this] { return Ports; };
        services.DownloadImage = [this](const DownloadRequest& request, DownloadObserver& observer,
                                        std::unique_ptr<TIOObject>&) {
            Requested = request.ImagePath;
            return Download(observer);
        };
        services.CreateSettingsStore = [this](const std::string& keyPath) {
            EXPECT_EQ(keyPath, SettingsKey);
            return CreateSettingsStore(Key);
        };
        return services;
    }

    // A shown window, FormCreate run.
    std::unique_ptr<TForm1Window> Open() {
        auto window = std::make_unique<TForm1Window>(Services(), [this] { ++SessionEnds; });
        window->Show();
        return window;
    }

    // The store the next window opens, for arranging and checking what is saved.
    std::unique_ptr<TSettingsStore> Store() { return CreateSettingsStore(Key); }
    // A missing value comes back as the default, so getting -12345 means that nothing was saved. A
    // real position such as 111 differs from it.
    bool Saved() { return Store()->ReadInteger("window", "top", -12345) != -12345; }

    // Waits for the refresh to list the ports, then picks `index` with the keyboard.
    void PickPort(TForm1Window& window, int index) {
        // Waiting for a count above `index` makes sure the item exists: index 1 needs two ports. A
        // failed assertion leaves only this helper, and the calling test goes on.
        HWND box = ::GetDlgItem(window.Handle(), IdComboBox1);
        ASSERT_TRUE(PumpUntil(
            window.Application(), [&] { return ::SendMessageA(box, CB_GETCOUNT, 0, 0) > index; },
            5));
        ::SetFocus(box);
        // The selection reads -1 while nothing is picked, so index 0 takes one Down and index 1
        // takes two. Keys are used because CB_SETCURSEL sends the parent no selection notice, and
        // the window would not react as it does to a user.
        while (::SendMessageA(box, CB_GETCURSEL, 0, 0) < index) {
            PressKey(window.Application(), VK_DOWN);
        }
    }

    const std::string Key = UniqueName("Software\\Orlenda\\LumetraWindowTest-");
    UINT_PTR Watchdog = 0;
    TStringList Ports;
    int SessionEnds = 0;
    std::function<DownloadOutcome(DownloadObserver&)> Download = [](DownloadObserver&) {
        return DownloadOutcome::Done;
    };
    // The image the last download was asked for, as the window named it.
    std::string Requested;
};

TEST_F(Win32WindowTest, ControlsStandAsLaidOut) {
    const auto window = Open();
    HWND form = window->Handle();

    EXPECT_EQ(ClassOf(form), "TForm1");
    EXPECT_EQ(WindowText(form), "Download");
    const LONG_PTR style = StyleOf(form);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0) << "fixed, no boxes";
    EXPECT_TRUE(::GetWindowLongPtrA(form, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    RECT client{}, outer{};
    ::GetClientRect(form, &client);
    ::GetWindowRect(form, &outer);
    EXPECT_EQ(client.right, 315);
    EXPECT_EQ(client.bottom, 173);
    EXPECT_EQ(outer.left, 195);
    EXPECT_EQ(outer.top, 111);
    EXPECT_EQ(::GetClassLongPtrA(form, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

    struct Control {
        int id;
        const char* kind;
        Placement placement;
        const char* caption;
        bool enabled;
    } controls[] = {
        {IdComboBox1, "ComboBox", {56, 8, 145, 21}, "", true},
        {IdButton1, "Button", {237, 148, 75, 25}, "Close", true},
        {IdButton15, "Button", {112, 72, 75, 25}, "Download", false},
        {IdProgressBar3, PROGRESS_CLASSA, {0, 120, 313, 16}, "Progress", true},
        {IdComboBox4, "ComboBox", {56, 40, 145, 21}, "", true},
        {IdButton14, "Button", {208, 40, 75, 25}, "Browse", true},
        {IdLabel22, "Static", {0, 8, 52, 13}, "Connect to", true},
        {IdLabel32, "Static", {32, 40, 16, 13}, "File", true},
        {IdLabel33, "Static", {0, 104, 304, 13}, "", true},
    };
    const bool faceInstalled = FaceInstalled("MS Sans Serif");
    std::vector<int> zOrder;
    for (HWND child = ::GetWindow(form, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        zOrder.push_back(::GetDlgCtrlID(child));
    }
    EXPECT_THAT(zOrder, ElementsAre(IdLabel22, IdComboBox1, IdButton1, IdButton15, IdProgressBar3,
                                    IdLabel32, IdComboBox4, IdButton14, IdLabel33, IdFailureLines))
        << "created in tab order, each box's label just before it, where a screen reader takes "
           "the box's name from";
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        HWND control = ::GetDlgItem(form, c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_STRCASEEQ(ClassOf(control).c_str(), c.kind);
        if (faceInstalled || std::string(c.kind) != "ComboBox") {
            // A combo box's closed height follows its font.
            EXPECT_EQ(PlacementOf(control), c.placement);
        }
        EXPECT_EQ(WindowText(control), c.caption);
        EXPECT_EQ(::IsWindowEnabled(control) != FALSE, c.enabled);
        const bool tabStop = (StyleOf(control) & WS_TABSTOP) != 0;
        EXPECT_EQ(tabStop, std::string(c.kind) == "ComboBox" || std::string(c.kind) == "Button");

        if (faceInstalled) {
            LOGFONTA font{};
            ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)),
                         sizeof font, &font);
            EXPECT_EQ(font.lfHeight, -11);
            EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
        }
    }
    EXPECT_EQ(StyleOf(::GetDlgItem(form, IdComboBox1)) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(StyleOf(::GetDlgItem(form, IdComboBox4)) & 3, CBS_DROPDOWN);
    EXPECT_EQ(StyleOf(::GetDlgItem(form, IdLabel33)) & SS_TYPEMASK, SS_CENTER);
    HWND bar = ::GetDlgItem(form, IdProgressBar3);
    EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 0);

    if (faceInstalled) {
        // The face's own width of the caption fills the label exactly.
        HWND label = ::GetDlgItem(form, IdLabel22);
        HDC dc = ::GetDC(label);
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(label, WM_GETFONT, 0, 0)));
        char face[LF_FACESIZE] = {};
        ::GetTextFaceA(dc, sizeof face, face);
        SIZE extent{};
        ::GetTextExtentPoint32A(dc, "Connect to", 10, &extent);
        ::ReleaseDC(label, dc);
        EXPECT_STREQ(face, "MS Sans Serif");
        EXPECT_EQ(extent.cx, 52);
    }
}

// A length of the layout (pixels at 96 per inch) at `dpi`.
int At(int length, UINT dpi) {
    return ::MulDiv(length, static_cast<int>(dpi), 96);
}

// The window as laid out at `dpi`: its client area and every control scaled from their places
// at 96 pixels per inch, the anchored ones following the client area, and each caption whole
// inside its control (a button's less its frame) in the control's font, a face that scales.
void ExpectLaidOutAt(HWND form, UINT dpi) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    RECT client{};
    ::GetClientRect(form, &client);
    EXPECT_EQ(client.right, At(315, dpi));
    EXPECT_EQ(client.bottom, At(173, dpi));
    struct Control {
        int id;
        Placement at96;
        int textMargin;  // the room a caption keeps from each side; -1: no caption drawn
    } controls[] = {
        {IdComboBox1, {56, 8, 145, 21}, -1},  {IdButton1, {237, 148, 75, 25}, 4},
        {IdButton15, {112, 72, 75, 25}, 4},   {IdProgressBar3, {0, 120, 313, 16}, -1},
        {IdComboBox4, {56, 40, 145, 21}, -1}, {IdButton14, {208, 40, 75, 25}, 4},
        {IdLabel22, {0, 8, 52, 13}, 0},       {IdLabel32, {32, 40, 16, 13}, 0},
        {IdLabel33, {0, 104, 304, 13}, -1},
    };
    const bool faceInstalled = FaceInstalled("MS Sans Serif");
    for (const Control& c : controls) {
        HWND control = ::GetDlgItem(form, c.id);
        SCOPED_TRACE(WindowText(control) + " " + std::to_string(c.id));
        HFONT font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTA face{};
        ::GetObjectA(font, sizeof face, &face);
        if (dpi == 96 && faceInstalled) {
            EXPECT_STREQ(face.lfFaceName, "MS Sans Serif");
            EXPECT_EQ(face.lfHeight, -11);
        } else {
            EXPECT_STRNE(face.lfFaceName, "MS Sans Serif") << "a bitmap face does not scale";
            EXPECT_LE(face.lfHeight, -At(7, dpi)) << "the text grows with the layout";
        }
        HDC dc = ::GetDC(control);
        ::SelectObject(dc, font);
        TEXTMETRICA metrics{};
        ::GetTextMetricsA(dc, &metrics);
        const std::wstring caption = Utf16(WindowText(control));
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        ::ReleaseDC(control, dc);

        Placement expected{At(c.at96[0], dpi), At(c.at96[1], dpi), At(c.at96[2], dpi),
                           At(c.at96[3], dpi)};
        const Placement placed = PlacementOf(control);
        if (std::string(ClassOf(control)) == "ComboBox") {
            // The closed field's height follows the font.
            EXPECT_GE(placed[3], metrics.tmHeight);
            expected[3] = placed[3];
        }
        EXPECT_EQ(placed, expected);
        if (c.textMargin >= 0) {
            EXPECT_LE(extent.cx, placed[2] - 2 * At(c.textMargin, dpi));
            EXPECT_LE(metrics.tmHeight, placed[3] - 2 * At(c.textMargin, dpi));
        }
    }
}

// As the program runs, aware of each monitor's dpi, at the desktop's: 96 pixels per inch as
// described, and at 192 (ctest's Win32WindowTest.LaidOutAtTheDesktopsDpi.At192, which
// scripts/test-windows runs on a desktop of 192) the whole of it twice as large. The position
// stays in screen pixels; the size kept in the settings brings the window back as it was.
TEST_F(Win32WindowTest, LaidOutAtTheDesktopsDpi) {
    EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE)
        << "the manifest declares the awareness";
    RECT first{};
    UINT dpi = 0;
    {
        const auto window = Open();
        dpi = ::GetDpiForWindow(window->Handle());
        if (const char* wanted = std::getenv("LUMETRA_TEST_DPI")) {
            ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(wanted)))
                << "the desktop's dpi: Wine's LogPixels in HKCU\\Control Panel\\Desktop";
        }
        ExpectLaidOutAt(window->Handle(), dpi);
        ::GetWindowRect(window->Handle(), &first);
        EXPECT_EQ(first.left, 195);
        EXPECT_EQ(first.top, 111);
        ::SendMessageA(window->Handle(), WM_CLOSE, 0, 0);
    }
    ASSERT_TRUE(Saved());
    const auto again = Open();
    RECT second{};
    ::GetWindowRect(again->Handle(), &second);
    EXPECT_TRUE(::EqualRect(&first, &second)) << "not a pixel gained or lost";
    ExpectLaidOutAt(again->Handle(), dpi);
}

// Moved to a monitor of another dpi, or with the scale changed, the window lays itself out
// anew, font included, where the system puts it; back at its first dpi it is as it was.
TEST_F(Win32WindowTest, FollowsTheDpiWhenItChanges) {
    const auto window = Open();
    HWND form = window->Handle();
    const UINT first = ::GetDpiForWindow(form);
    for (const UINT dpi : {first * 2, first * 3 / 2, first}) {
        RECT outer{};
        ::GetWindowRect(form, &outer);
        RECT suggested{outer.left + 10, outer.top + 20, outer.right + 30, outer.bottom + 40};
        ::SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                       reinterpret_cast<LPARAM>(&suggested));
        ::GetWindowRect(form, &outer);
        EXPECT_EQ(outer.left, suggested.left);
        EXPECT_EQ(outer.top, suggested.top);
        ExpectLaidOutAt(form, dpi);
    }
}

TEST_F(Win32WindowTest, TabWalksTheControlsAndEscapeOrEnterInABoxCloseNothing) {
    const auto window = Open();
    TWin32Application& app = window->Application();
    ASSERT_TRUE(PumpUntil(
        app, [&] { return FocusedId(window->Handle()) == IdComboBox1; }, 5))
        << "the port box has the focus when the window shows";

    // Download is disabled, so Tab passes it by; the progress bar never takes the focus.
    std::vector<int> visited;
    // Three steps visit the other enabled stops, and the fourth shows that the walk wraps round to
    // the port box.
    for (int i = 0; i < 4; ++i) {
        PressKey(app, VK_TAB);
        visited.push_back(FocusedId(window->Handle()));
    }
    EXPECT_THAT(visited, ElementsAre(IdButton1, IdComboBox4, IdButton14, IdComboBox1));

    // Standard dialog keyboard handling turns Escape into a cancel command and Enter into the
    // default button's. Pressed in either combo box, they must neither end the program nor save
    // settings.
    for (const int id : {IdComboBox1, IdComboBox4}) {
        ::SetFocus(::GetDlgItem(window->Handle(), id));
        PressKey(app, VK_ESCAPE);
        PressKey(app, VK_RETURN);
    }
    EXPECT_TRUE(::IsWindow(window->Handle()));
    EXPECT_TRUE(::IsWindowVisible(window->Handle()));
    EXPECT_FALSE(app.Terminated());
    EXPECT_FALSE(Saved());
}

TEST_F(Win32WindowTest, AfterADownloadTheKeyboardIsBackOnDownload) {
    Ports = {"QZ1"};
    bool ran = false;
    Download = [&](DownloadObserver& observer) {
        // Messages are handled in the middle of the download, as a long transfer would do, so
        // focus changes caused by its start take effect before it ends.
        observer.ProcessMessages();
        ran = true;
        return DownloadOutcome::Done;
    };
    const auto window = Open();
    TWin32Application& app = window->Application();
    PickPort(*window, 0);
    // From the port box the first Tab reaches Close and the second Download, which is a stop now
    // that a port is picked.
    PressKey(app, VK_TAB);
    PressKey(app, VK_TAB);
    ASSERT_EQ(FocusedId(window->Handle()), IdButton15);
    PressKey(app, VK_RETURN);
    EXPECT_TRUE(ran) << "Enter clicks the focused button";
    EXPECT_EQ(FocusedId(window->Handle()), IdButton15);
    PressKey(app, VK_TAB);
    EXPECT_EQ(FocusedId(window->Handle()), IdComboBox4);
}

TEST_F(Win32WindowTest, StoredPlacementMovesTheWindowAndTheAnchoredControls) {
    // The outer size includes a frame that varies with the system's theme, so it is measured on a
    // first window. That window is gone by the end of the block, before the placement is written.
    int outerWidth = 0, outerHeight = 0;
    {
        const auto laidOut = Open();
        RECT outer{};
        ::GetWindowRect(laidOut->Handle(), &outer);
        outerWidth = outer.right - outer.left;
        outerHeight = outer.bottom - outer.top;
    }
    {
        auto store = Store();
        store->WriteInteger("window", "left", 40);
        store->WriteInteger("window", "top", 30);
        // The frame stays the same, so the extra 100 and 27 pixels go to the client area: 315 +
        // 100 = 415 wide and 173 + 27 = 200 high.
        store->WriteInteger("window", "width", outerWidth + 100);
        store->WriteInteger("window", "height", outerHeight + 27);
    }
    const auto window = Open();
    HWND form = window->Handle();
    RECT client{}, outer{};
    ::GetClientRect(form, &client);
    ::GetWindowRect(form, &outer);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 30);
    EXPECT_EQ(client.right, 415);
    EXPECT_EQ(client.bottom, 200);
    // The status label and the progress bar stretch with the width, 304 to 404 and 313 to 413.
    // Close keeps its distance to the lower right corner, from 237, 148 to 337, 175, while Browse
    // stays where it was laid out.
    EXPECT_EQ(PlacementOf(::GetDlgItem(form, IdLabel33)), (Placement{0, 104, 404, 13}));
    EXPECT_EQ(PlacementOf(::GetDlgItem(form, IdProgressBar3)), (Placement{0, 120, 413, 16}));
    EXPECT_EQ(PlacementOf(::GetDlgItem(form, IdButton1)), (Placement{337, 175, 75, 25}));
    EXPECT_EQ(PlacementOf(::GetDlgItem(form, IdButton14)), (Placement{208, 40, 75, 25}));
}

// The list controls select nothing after CB_RESETCONTENT and empty an edit field on the way;
// the window's boxes keep what the logic expects.
TEST(Win32ComboBox, KeepsSelectionAndEditTextAsTheWindowExpects) {
    // The progress bar's class must be registered before a window of that class can be created
    // further down.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&classes);
    // The parent is never shown; it exists to own the controls, and destroying it at the end
    // destroys them too.
    HWND parent = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const auto make = [&](DWORD style) {
        return ::CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VSCROLL | style, 0, 0, 145, 120,
                                 parent, nullptr, nullptr, nullptr);
    };

    TWin32ComboBox ports(make(CBS_DROPDOWNLIST), false);
    ports.Append("COM1");
    ports.Append("COM2");
    EXPECT_EQ(ports.Text(), "") << "appending selects nothing";
    // COM2 is selected at index 1. Deleting COM1 at index 0 moves it to index 0, so the selection
    // has to follow the item and not the number. The second Delete(0) then removes COM2 itself and
    // leaves QZ1.
    ports.SetItemIndex(1);
    ports.Append("QZ1");
    ports.Delete(0);
    EXPECT_EQ(ports.Text(), "COM2") << "removing another item keeps the selection";
    ports.Delete(0);
    EXPECT_EQ(ports.Text(), "") << "removing the selected item leaves none selected";
    EXPECT_EQ(ports.Count(), 1);
    EXPECT_EQ(ports.Item(0), "QZ1");
    ports.SetText("qz1");
    EXPECT_EQ(ports.Text(), "QZ1") << "a list box's text selects the item of that name";

    TWin32ComboBox files(make(CBS_DROPDOWN | CBS_AUTOHSCROLL), true);
    // The path is much wider than the 145-pixel box, so text cut to the visible width would show
    // up as a difference.
    const std::string typed = "C:\\a folder with a long name\\and another one\\typed.bin";
    files.SetText(typed);
    files.SetItems({"C:\\a.bin", "C:\\b.bin"});
    EXPECT_EQ(files.Text(), typed) << "replacing the items keeps the edit text";
    files.SetItemIndex(1);
    EXPECT_EQ(files.Text(), "C:\\b.bin");
    files.SetText(typed);
    // The later item goes first, so index 0 is still valid for the second call. Item 1 was the
    // selected one, and the typed text must outlive its removal.
    files.Delete(1);
    files.Delete(0);
    files.Append("C:\\c.bin");
    EXPECT_EQ(files.Text(), typed);
    EXPECT_EQ(files.Count(), 1);
    EXPECT_EQ(files.Item(0), "C:\\c.bin");

    HWND bar = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 0, 100, 16, parent, nullptr,
                                 nullptr, nullptr);
    TWin32ProgressBar progress(bar);
    progress.SetMax(512);
    progress.SetPosition(600);
    EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 512) << "a position past the maximum";
    progress.SetPosition(-3);
    EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    // The position is put at 200 first, so the zero read after SetMax(0) comes from that call and
    // not from the earlier clamp.
    progress.SetPosition(200);
    progress.SetMax(0);
    EXPECT_GT(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 0) << "never an empty range";
    EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    ::DestroyWindow(parent);
}

TEST_F(Win32WindowTest, RefreshListsPortsAndRestoresTheSavedOne) {
    // The saved name is in lower case while the port is listed as QZ2: the match ignores case, and
    // the box shows the listed spelling.
    Store()->WriteString("window", "com", "qz2");
    Ports = {"COM1", "QZ2"};
    const auto start = std::chrono::steady_clock::now();
    const auto window = Open();
    TWin32Application& app = window->Application();
    HWND box = ::GetDlgItem(window->Handle(), IdComboBox1);
    HWND download = ::GetDlgItem(window->Handle(), IdButton15);
    // This wraps the window's own control a second time, so the test reads its items and text
    // directly.
    TWin32ComboBox ports(box, false);
    ASSERT_TRUE(PumpUntil(
        app, [&] { return ports.Count() == 2; }, 5));
    EXPECT_GT(SecondsSince(start), 0.5) << "the first refresh comes with the first tick";
    EXPECT_EQ(ports.Text(), "QZ2");
    EXPECT_TRUE(::IsWindowEnabled(download));

    // The selected port goes: none is selected and Download is disabled with the same tick.
    Ports = {"COM1"};
    ASSERT_TRUE(PumpUntil(
        app, [&] { return ports.Count() == 1; }, 5));
    EXPECT_EQ(ports.Text(), "");
    EXPECT_FALSE(::IsWindowEnabled(download));

    // A port arriving later is listed but not picked; the user's pick enables Download.
    Ports = {"COM1", "QZ2"};
    ASSERT_TRUE(PumpUntil(
        app, [&] { return ports.Count() == 2; }, 5));
    EXPECT_EQ(ports.Text(), "");
    EXPECT_FALSE(::IsWindowEnabled(download));
    // Nothing is selected at this point, so two Downs are pressed, passing COM1 on the way to QZ2.
    PickPort(*window, 1);
    EXPECT_EQ(ports.Text(), "QZ2");
    EXPECT_TRUE(::IsWindowEnabled(download));
}

// The texts a box shows, in their order: a message box's text, or a task dialog's main
// instruction and the part under it.
std::vector<std::string> TextsOf(HWND box) {
    std::vector<std::string> texts;
    for (HWND child : Descendants(box, "Static")) {
        if (::IsWindowVisible(child) && (StyleOf(child) & SS_TYPEMASK) != SS_ICON &&
            !WindowText(child).empty()) {
            texts.push_back(WindowText(child));
        }
    }
    return texts;
}

// A failure's box: the system's text and caption as they are, and under the text, as a part of
// its own, the cause and what to do; OK, no icon, modal.
TEST_F(Win32WindowTest, AFailuresBoxIsATaskDialogWithTheCauseUnderTheSystemsText) {
    Ports = {"QZ1"};
    TempFolder folder;
    const std::string missing = folder.Path() + "\\os&1.bin";
    Download = [](DownloadObserver& observer) {
        observer.ShowFailure("Can not find the file", "error", DownloadOutcome::FileMissing);
        return DownloadOutcome::FileMissing;
    };
    const auto window = Open();
    PickPort(*window, 0);
    ::SetWindowTextA(::GetDlgItem(window->Handle(), IdComboBox4), missing.c_str());
    BoxContent shown;
    std::vector<std::string> texts;
    bool ownerEnabled = true;
    OnNextModal([&](HWND box) {
        shown = Inspect(box);
        texts = TextsOf(box);
        ownerEnabled = ::IsWindowEnabled(window->Handle()) != FALSE;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    ::SendMessageA(::GetDlgItem(window->Handle(), IdButton15), BM_CLICK, 0, 0);
    EXPECT_EQ(shown.caption, "error");
    EXPECT_THAT(texts, ElementsAre("Can not find the file", missing + ": no such file"));
    EXPECT_FALSE(shown.icon);
    EXPECT_THAT(shown.buttons, ElementsAre("OK"));
    EXPECT_FALSE(ownerEnabled) << "modal: the window takes no input meanwhile";
    EXPECT_TRUE(::IsWindowEnabled(window->Handle()));
}

TEST_F(Win32WindowTest, BoxesOfTheDownloadAndTheErrorReport) {
    struct Row {
        const char* name;
        std::function<DownloadOutcome(DownloadObserver&)> download;
        BoxContent expected;
    } rows[] = {
        {"the download's message box: its text and caption, OK, no icon",
         [](DownloadObserver& observer) {
             observer.ShowMessageBox("Unable to connect", "Error");
             return DownloadOutcome::MonitorSilent;
         },
         {"Error", "Unable to connect", false, {"OK"}}},
        {"the standard error report: the application's title and an error icon",
         [](DownloadObserver&) -> DownloadOutcome {
             // The ampersand must come out literally: treated as a shortcut prefix, it would
             // vanish from the text.
             throw std::runtime_error("cannot open \"a&b.bin\": Access is denied");
         },
         {"Lumetra", "cannot open \"a&b.bin\": Access is denied", true, {"OK"}}},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ports = {"QZ1"};
        Download = row.download;
        const auto window = Open();
        PickPort(*window, 0);
        BoxContent shown;
        // It starts as true so that the check below also fails if the box never appeared and the
        // answer never ran.
        bool ownerEnabled = true;
        // The answer is armed before the click because the sent BM_CLICK returns only when the box
        // is closed. IDOK is posted, so the box closes after the answer has returned.
        OnNextModal([&](HWND box) {
            shown = Inspect(box);
            ownerEnabled = ::IsWindowEnabled(window->Handle()) != FALSE;
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
        ::SendMessageA(::GetDlgItem(window->Handle(), IdButton15), BM_CLICK, 0, 0);
        EXPECT_EQ(shown.caption, row.expected.caption);
        EXPECT_EQ(shown.text, row.expected.text);
        EXPECT_EQ(shown.icon, row.expected.icon);
        EXPECT_EQ(shown.buttons, row.expected.buttons);
        EXPECT_FALSE(ownerEnabled) << "modal: the window takes no input meanwhile";
        EXPECT_TRUE(::IsWindowEnabled(window->Handle()));
    }
}

// After a good download, a failed one: once its box is gone the status line says that the
// download failed, not the time it took, and the bar is empty, whichever step failed.
TEST_F(Win32WindowTest, AfterAFailedDownloadTheStatusLineSaysSoAndTheBarIsEmpty) {
    struct Row {
        const char* name;
        std::function<DownloadOutcome(DownloadObserver&)> fail;
    } rows[] = {
        {"a silent device",
         [](DownloadObserver& observer) {
             observer.ShowMessageBox("Unable to connect", "Error");
             return DownloadOutcome::MonitorSilent;
         }},
        {"the page stream, its time left behind",
         [](DownloadObserver& observer) {
             observer.SetStatus("sent 25/128KB");
             observer.ShowMessageBox("timeout waiting for ACK", "Error");
             observer.SetStatus("sent in 12 seconds");
             return DownloadOutcome::StreamFailed;
         }},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ports = {"QZ1"};
        const auto window = Open();
        PickPort(*window, 0);
        HWND bar = ::GetDlgItem(window->Handle(), IdProgressBar3);
        HWND downloadButton = ::GetDlgItem(window->Handle(), IdButton15);
        const auto status = [&] { return WindowText(::GetDlgItem(window->Handle(), IdLabel33)); };
        Download = [](DownloadObserver& observer) {
            observer.SetProgressMax(512);
            observer.SetProgressPosition(511);
            observer.SetStatus("sent in 12 seconds");
            return DownloadOutcome::Done;
        };
        ::SendMessageA(downloadButton, BM_CLICK, 0, 0);
        ASSERT_EQ(status(), "sent in 12 seconds");
        ASSERT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 512) << "full once the image is sent";

        Download = row.fail;
        std::string statusAtTheBox, boxText;
        OnNextModal([&](HWND box) {
            statusAtTheBox = status();
            boxText = Inspect(box).text;
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
        ::SendMessageA(downloadButton, BM_CLICK, 0, 0);
        EXPECT_NE(statusAtTheBox, "") << "a box was shown";
        EXPECT_EQ(status(), "download failed");
        EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
        HWND lines = ::GetDlgItem(window->Handle(), IdFailureLines);
        EXPECT_TRUE(::IsWindowVisible(lines)) << "the failure's lines stay under the status";
        EXPECT_EQ(WindowText(lines), boxText);
    }
}

TEST_F(Win32WindowTest, EveryClosePathSavesAndEndsTheLoop) {
    struct Row {
        const char* name;
        std::function<void(HWND form)> close;
    } rows[] = {
        {"the Close button",
         [](HWND form) { ::PostMessageA(::GetDlgItem(form, IdButton1), BM_CLICK, 0, 0); }},
        {"the title-bar close box",
         [](HWND form) { ::PostMessageA(form, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Enter on the focused Close button",
         [](HWND form) {
             ::SetFocus(::GetDlgItem(form, IdButton1));
             ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, Key.c_str());
        // The key was just deleted, so values saved by the previous row cannot satisfy the checks
        // of this one.
        Ports = {"COM5"};
        const auto window = Open();
        PickPort(*window, 0);
        ::SetWindowTextA(::GetDlgItem(window->Handle(), IdComboBox4), "C:\\os\\typed.bin");
        // The handle is copied now because it is tested after the loop, when the window it names
        // has been destroyed.
        HWND form = window->Handle();
        row.close(form);
        window->Application().Run();
        EXPECT_FALSE(::IsWindow(form)) << "the window is gone";
        EXPECT_EQ(Store()->ReadString("window", "com", ""), "COM5");
        EXPECT_EQ(Store()->ReadString("window", "lastosdownloaded", ""), "C:\\os\\typed.bin");
        // The default of 0 differs from the laid-out 195, so a value that was not written fails
        // the check.
        EXPECT_EQ(Store()->ReadInteger("window", "left", 0), 195);
    }
}

TEST_F(Win32WindowTest, CloseDuringTheDownloadSavesAtOnceAndEndsAfterIt) {
    Ports = {"QZ1"};
    std::vector<std::string> events;
    TForm1Window* shown = nullptr;
    Download = [&](DownloadObserver& observer) {
        // On the download's own thread: the window's thread handles the close meanwhile.
        observer.LinkOpened();
        ::PostMessageA(shown->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        const auto start = std::chrono::steady_clock::now();
        while (!Saved() && SecondsSince(start) < 5) {
            ::Sleep(10);
        }
        events.push_back(std::string("saved=") + (Saved() ? "1" : "0"));
        // The session's end waits for the download too.
        events.push_back(std::string("session may end=") +
                         (::SendMessageA(shown->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF)
                              ? "1"
                              : "0"));
        events.push_back(std::string("history=") +
                         Store()->ReadString("window", "osdownloaded", ""));
        events.push_back(std::string("window=") + (::IsWindow(shown->Handle()) ? "1" : "0"));
        events.push_back(std::string("ended=") + (shown->Application().Terminated() ? "1" : "0"));
        return DownloadOutcome::Done;
    };
    const auto window = Open();
    shown = window.get();
    PickPort(*window, 0);
    ::SetWindowTextA(::GetDlgItem(window->Handle(), IdComboBox4), "C:\\os.bin");
    ::PostMessageA(::GetDlgItem(window->Handle(), IdButton15), BM_CLICK, 0, 0);
    window->Application().Run();
    EXPECT_THAT(events, ElementsAre("saved=1", "session may end=0", "history=C:\\os.bin\r\n",
                                    "window=1", "ended=0"));
    EXPECT_NE(::SendMessageA(window->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0)
        << "once the download has ended";
    EXPECT_TRUE(window->Application().Terminated()) << "the loop ended after the download";
}

// From the press of Download the window goes on handling its messages while the calculator is
// woken: the controls are disabled at once, the status says which attempt runs, the bar of the
// last download is gone, and the thread's timers tick throughout.
struct Watched {
    HWND Form = nullptr;
    std::chrono::steady_clock::time_point Start;
    double LockedAt = -1, WakingAt = -1, LongestGap = 0, LastTick = 0;
    std::vector<std::string> Statuses;
};
Watched* Watching = nullptr;

void CALLBACK WatchWindow(HWND, UINT, UINT_PTR, DWORD) {
    Watched& w = *Watching;
    const double now = SecondsSince(w.Start);
    w.LongestGap = std::max(w.LongestGap, now - w.LastTick);
    w.LastTick = now;
    bool locked = true;
    for (int id : {IdComboBox1, IdButton1, IdButton14, IdButton15, IdComboBox4}) {
        locked = locked && !::IsWindowEnabled(::GetDlgItem(w.Form, id));
    }
    if (w.LockedAt < 0 && locked) {
        w.LockedAt = now;
    }
    const std::string status = WindowText(::GetDlgItem(w.Form, IdLabel33));
    if (w.WakingAt < 0 && status.rfind("waking the calculator", 0) == 0) {
        w.WakingAt = now;
        EXPECT_EQ(::SendMessageA(::GetDlgItem(w.Form, IdProgressBar3), PBM_GETPOS, 0, 0), 0);
    }
    if (w.Statuses.empty() || w.Statuses.back() != status) {
        w.Statuses.push_back(status);
    }
}

TEST_F(Win32WindowTest, WakingTheCalculatorFreezesNothing) {
    Ports = {"QZ1"};
    Download = [](DownloadObserver& observer) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            observer.PhaseStarted(DownloadPhase::WakingMonitor, attempt);
            ::Sleep(600);
        }
        observer.ShowMessageBox("Unable to connect", "Error");
        return DownloadOutcome::MonitorSilent;
    };
    const auto window = Open();
    PickPort(*window, 0);
    HWND form = window->Handle();
    ::SendMessageA(::GetDlgItem(form, IdProgressBar3), PBM_SETPOS, 100, 0);
    Watched watched;
    watched.Form = form;
    Watching = &watched;
    OnNextModal([](HWND box) { ::PostMessageA(box, WM_COMMAND, IDOK, 0); });
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 20, &WatchWindow);
    watched.Start = std::chrono::steady_clock::now();
    ::SendMessageA(::GetDlgItem(form, IdButton15), BM_CLICK, 0, 0);
    ::KillTimer(nullptr, watch);
    Watching = nullptr;

    EXPECT_GE(watched.LockedAt, 0);
    EXPECT_LE(watched.LockedAt, 0.5) << "disabled and drawn so at once";
    EXPECT_GE(watched.WakingAt, 0);
    EXPECT_LE(watched.WakingAt, 0.5) << "the status says what happens now";
    EXPECT_LE(watched.LongestGap, 0.4) << "the window handled its messages all along";
    for (const char* attempt :
         {"waking the calculator (attempt 1 of 3)", "waking the calculator (attempt 2 of 3)",
          "waking the calculator (attempt 3 of 3)"}) {
        EXPECT_NE(std::find(watched.Statuses.begin(), watched.Statuses.end(), attempt),
                  watched.Statuses.end())
            << attempt;
    }
    EXPECT_EQ(WindowText(::GetDlgItem(form, IdLabel33)), "download failed");
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(form, IdButton15)));
}

TEST_F(Win32WindowTest, LoggingOffEndsTheProgramWithoutSaving) {
    const auto window = Open();
    // A nonzero answer lets the session end; the window must not hold up the log-off.
    EXPECT_NE(::SendMessageA(window->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);
    ::SendMessageA(window->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(SessionEnds, 1);
    EXPECT_FALSE(Saved());

    // A session that goes on after all ends nothing.
    ::SendMessageA(window->Handle(), WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(SessionEnds, 1);
}

// The scripts' filter first, as laid down, then the images', chosen, and every file; a name
// chosen with letters beyond the ANSI code page is the one the download gets, not the look-alike
// beside it.
TEST_F(Win32WindowTest, BrowseListsTheImagesAndTakesTheChosenPathAsWritten) {
    Ports = {"QZ1"};
    WideFolder folder;
    folder.Write("Lódz.bin", "the look-alike");
    const std::string image = folder.Write("Łódź 日本.bin", "image");
    const auto window = Open();
    HWND browse = ::GetDlgItem(window->Handle(), IdButton14);
    TWin32ComboBox files(::GetDlgItem(window->Handle(), IdComboBox4), true);
    files.SetText("C:\\before.bin");

    std::string nameField, chosenFilter;
    std::vector<std::string> filters;
    OnNextModal([&](HWND dialog) { ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    ::SendMessageA(browse, BM_CLICK, 0, 0);
    EXPECT_EQ(files.Text(), "C:\\before.bin") << "a cancel changes nothing";

    OnNextModal([&](HWND dialog) {
        for (HWND edit : Descendants(dialog, "Edit")) {
            if (::IsWindowVisible(edit) && WindowText(edit) == "*.bin") {
                nameField = WindowText(edit);
                ::SetWindowTextW(edit, Utf16(image).c_str());
            }
        }
        for (HWND box : Descendants(dialog, "ComboBox")) {
            TWin32ComboBox list(box, false);
            if (list.Count() > 0 && list.Item(0).rfind("scripts", 0) == 0) {
                for (int i = 0; i < list.Count(); ++i) {
                    filters.push_back(list.Item(i));
                }
                chosenFilter = list.Text();
            }
        }
        ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    ::SendMessageA(browse, BM_CLICK, 0, 0);
    EXPECT_EQ(nameField, "*.bin");
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].rfind("scripts", 0), 0u) << filters[0];
    EXPECT_EQ(filters[1], "Images (*.bin)");
    EXPECT_EQ(filters[2], "All files (*.*)");
    EXPECT_EQ(chosenFilter, "Images (*.bin)");
    EXPECT_EQ(files.Text(), image);
    EXPECT_EQ(files.Count(), 0) << "the history is not changed";

    PickPort(*window, 0);
    ::SendMessageA(::GetDlgItem(window->Handle(), IdButton15), BM_CLICK, 0, 0);
    EXPECT_EQ(Requested, image);
    EXPECT_EQ(ReadFileToString(Requested), "image");
}

}  // namespace

namespace {

// Files dropped on the window as the shell delivers them: DROPFILES, then each name in UTF-16
// ended by a zero, then an empty name. The window frees it.
HDROP DropOf(const std::vector<std::wstring>& paths) {
    std::wstring names;
    for (const std::wstring& path : paths) {
        names += path + L'\0';
    }
    names += L'\0';
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* files = static_cast<DROPFILES*>(::GlobalLock(memory));
    files->pFiles = sizeof(DROPFILES);
    files->pt = {100, 50};
    files->fNC = FALSE;
    files->fWide = TRUE;
    names.copy(reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(files) + sizeof(DROPFILES)),
               names.size());
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

}  // namespace

TEST_F(Win32WindowTest, AnImageDroppedOnTheWindowFillsTheFileBoxAsIfTyped) {
    Ports = {"QZ1"};
    const auto window = Open();
    EXPECT_NE(::GetWindowLongPtrA(window->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0)
        << "the window takes dropped files";
    TWin32ComboBox files(::GetDlgItem(window->Handle(), IdComboBox4), true);
    const auto dropWide = [&](const std::vector<std::wstring>& paths) {
        ::SendMessageA(window->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(paths)), 0);
    };
    const auto drop = [&](const std::vector<std::string>& paths) {
        std::vector<std::wstring> wide;
        for (const std::string& path : paths) {
            wide.push_back(Utf16(path));
        }
        dropWide(wide);
    };

    for (const char* path : {"C:\\images\\os 1.2.bin", "C:\\Obrazy Łódź\\Prüfung 日本 𝄞.bin"}) {
        files.SetText("C:\\typed.bin");
        drop({path});
        EXPECT_EQ(files.Text(), path) << "as written, not as the ANSI code page spells it";
        EXPECT_EQ(files.Count(), 0) << "the history is not changed";
    }

    // A name Windows may hold but no UTF-8 can is refused, not turned into another.
    files.SetText("C:\\typed.bin");
    std::string refusal;
    OnNextModal([&](HWND box) {
        refusal = Inspect(box).text;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    dropWide({L"C:\\half \xD800 of a pair.bin"});
    EXPECT_EQ(files.Text(), "C:\\typed.bin");
    EXPECT_NE(refusal.find("not Unicode"), std::string::npos) << refusal;

    files.SetText("C:\\typed.bin");
    drop({"C:\\a.bin", "C:\\b.bin"});
    EXPECT_EQ(files.Text(), "C:\\typed.bin") << "several files are not one image";

    // While a download runs the file box is locked, and a drop changes nothing.
    Download = [&](DownloadObserver&) {
        drop({"C:\\other.bin"});
        return DownloadOutcome::Done;
    };
    PickPort(*window, 0);
    ::SendMessageA(::GetDlgItem(window->Handle(), IdButton15), BM_CLICK, 0, 0);
    EXPECT_EQ(files.Text(), "C:\\typed.bin");
}

// In German every caption is translated and fits its control, nothing lies over another or past
// the window's edge, and a width kept from an English session does not cut them again.
TEST_F(Win32WindowTest, InGermanEveryCaptionIsTranslatedAndFits) {
    UseLanguage(Language::Best({"de"}));
    {
        auto store = CreateSettingsStore(Key);
        store->WriteInteger("window", "width", 315 + 2 * ::GetSystemMetrics(SM_CXDLGFRAME));
    }
    const auto window = Open();
    HWND form = window->Handle();
    EXPECT_EQ(WindowText(form), "Übertragung");
    RECT client{};
    ::GetClientRect(form, &client);
    const std::pair<int, const char*> captions[] = {
        {IdLabel22, "Verbinden mit"}, {IdLabel32, "Datei"},        {IdButton1, "Schließen"},
        {IdButton15, "Übertragen"},   {IdButton14, "Durchsuchen"},
    };
    std::vector<RECT> taken;
    HDC dc = ::GetDC(form);
    for (const auto& [id, caption] : captions) {
        SCOPED_TRACE(caption);
        HWND control = ::GetDlgItem(form, id);
        EXPECT_EQ(WindowText(control), caption);
        const HGDIOBJ previous = ::SelectObject(
            dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
        const std::wstring wide = Utf16(caption);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        ::SelectObject(dc, previous);
        const Placement at = PlacementOf(control);
        const bool button = ClassOf(control) == "Button";
        EXPECT_LE(size.cx, at[2] - (button ? 8 : 0)) << "the caption fits";
        EXPECT_GE(at[0], 0);
        EXPECT_LE(at[0] + at[2], client.right) << "inside the window";
        taken.push_back({at[0], at[1], at[0] + at[2], at[1] + at[3]});
    }
    ::ReleaseDC(form, dc);
    for (const int box : {IdComboBox1, IdComboBox4}) {
        const Placement at = PlacementOf(::GetDlgItem(form, box));
        taken.push_back({at[0], at[1], at[0] + at[2], at[1] + 21});
    }
    for (std::size_t a = 0; a < taken.size(); ++a) {
        for (std::size_t b = a + 1; b < taken.size(); ++b) {
            RECT both{};
            EXPECT_FALSE(::IntersectRect(&both, &taken[a], &taken[b])) << a << " over " << b;
        }
    }
    UseLanguage(Language());
}
