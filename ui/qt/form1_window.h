// The download window on Qt Widgets: the controls with their names, geometry, captions, tab
// order and anchors, the one-second timer, a file dropped on it, and the window's logic (TForm1)
// over them.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/form1.h"
#include "ui/qt/failure_lines.h"
#include "ui/qt/qt_controls.h"

namespace lumetra {

class TForm1Window final : public QWidget, private TWindowControl {
  public:
    // `terminate` asks the message loop to stop once the window has closed. Runs FormCreate.
    TForm1Window(TForm1Services services, std::function<void()> terminate);
    ~TForm1Window() override;

    // The client area as laid out; the stored width and height may differ.
    static constexpr int LaidOutWidth = 315;
    static constexpr int LaidOutHeight = 173;
    static constexpr int LaidOutLeft = 195;
    static constexpr int LaidOutTop = 111;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // One local file dragged anywhere over the window, the file box included.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void FitTexts();
    void Anchor();

    // Outer position in screen pixels. The size is the client area's: on X11 the window
    // manager draws the frame and tells its size only once the window is on the screen,
    // after the stored size has had to be applied.
    std::int32_t Left() override;
    std::int32_t Top() override;
    std::int32_t Width() override;
    std::int32_t Height() override;
    void SetLeft(std::int32_t left) override;
    void SetTop(std::int32_t top) override;
    void SetWidth(std::int32_t width) override;
    void SetHeight(std::int32_t height) override;
    void Close() override;

    // Created in tab order; the labels and the timer take no focus.
    QComboBox* ComboBox1 = new QComboBox(this);
    QPushButton* Button1 = new QPushButton(this);
    QPushButton* Button15 = new QPushButton(this);
    QProgressBar* ProgressBar3 = new QProgressBar(this);
    QComboBox* ComboBox4 = new QComboBox(this);
    QPushButton* Button14 = new QPushButton(this);
    QLabel* Label22 = new QLabel(this);
    QLabel* Label32 = new QLabel(this);
    QLabel* Label33 = new QLabel(this);
    // Under the bar, beside Close: the last failure's lines, until the next download.
    TFailureLines* FailureLines = new TFailureLines(this);
    QTimer* Timer1 = new QTimer(this);

    TQtComboBox PortBox{*ComboBox1};
    TQtComboBox FileBox{*ComboBox4};
    TQtButton CloseButton{*Button1};
    TQtButton DownloadButton{*Button15};
    TQtButton BrowseButton{*Button14};
    TQtLabel StatusLine{*Label33, *FailureLines};
    TQtProgressBar Progress{*ProgressBar3};
    TQtOpenDialog OpenDialog{*this};
    TQtApplication Application;
    std::unique_ptr<TForm1> Form;
    // What the texts of another language need: Close's width, and the least window width.
    int Button1Width = 75;
    int FittedWidth = 0;
};

}  // namespace lumetra
