#include "ui/win32/window_font.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace lumetra {

namespace {

constexpr const wchar_t* DescribedFace = L"MS Sans Serif";
// Pixels, not points: the layout is in pixels, drawn for 96 pixels per inch.
constexpr int DescribedPixelSize = 11;
// Below this nobody reads a caption; a face that needs less for the boxes is taken at this.
constexpr int SmallestPixelSize = 7;
// A push button's frame and the room its text keeps from it, on each side.
constexpr int ButtonMargin = 4;

SIZE ButtonText(int width, int height) {
    return {width - 2 * ButtonMargin, height - 2 * ButtonMargin};
}

bool FaceInstalled(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC dc = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
            *reinterpret_cast<bool*>(data) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

TFont Font(LOGFONTW face, int pixelSize) {
    face.lfHeight = -pixelSize;
    face.lfWidth = 0;
    return TFont(::CreateFontIndirectW(&face));
}

}  // namespace

int Scaled(int length, UINT dpi) {
    return ::MulDiv(length, static_cast<int>(dpi), static_cast<int>(LayoutDpi));
}

std::vector<TCaptionBox> WindowCaptions() {
    return {
        {L"Connect to", {52, 13}},       {L"File", {16, 13}},
        {L"Close", ButtonText(75, 25)},  {L"Download", ButtonText(75, 25)},
        {L"Browse", ButtonText(75, 25)},
    };
}

bool Fits(HFONT font, const TCaptionBox& caption, UINT dpi) {
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ previous = ::SelectObject(dc, font);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, caption.Text.c_str(), static_cast<int>(caption.Text.size()),
                            &extent);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, previous);
    ::ReleaseDC(nullptr, dc);
    return extent.cx <= Scaled(caption.Box.cx, dpi) &&
           metrics.tmHeight <= Scaled(caption.Box.cy, dpi);
}

TFont WindowFont(UINT dpi, const std::vector<TCaptionBox>& captions) {
    LOGFONTW face{};
    face.lfWeight = FW_NORMAL;
    face.lfCharSet = DEFAULT_CHARSET;
    if (dpi == LayoutDpi && FaceInstalled(DescribedFace)) {
        std::wcsncpy(face.lfFaceName, DescribedFace, LF_FACESIZE - 1);
        return Font(face, DescribedPixelSize);
    }
    // The system's face (the user's choice for messages) at this dpi, no larger than the
    // described size scaled, and smaller where a caption would not fit its box.
    NONCLIENTMETRICSW system{};
    system.cbSize = sizeof system;
    int systemSize = Scaled(DescribedPixelSize, dpi);
    if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof system, &system, 0, dpi)) {
        face = system.lfMessageFont;
        // A height of 0 is the face's default size; a positive one counts the cell.
        systemSize = face.lfHeight != 0 ? std::abs(face.lfHeight) : systemSize;
    }
    const int smallest = Scaled(SmallestPixelSize, dpi);
    for (int size = std::clamp(systemSize, smallest, Scaled(DescribedPixelSize, dpi));; --size) {
        TFont font = Font(face, size);
        const bool fits =
            std::all_of(captions.begin(), captions.end(),
                        [&](const TCaptionBox& caption) { return Fits(font.get(), caption, dpi); });
        if (fits || size <= smallest) {
            return font;
        }
    }
}

}  // namespace lumetra
