// The window's control kinds over Qt widgets, with the behaviour the logic relies on where
// Qt's own differs: a combo box keeps its selection and its edit text when items come and
// go, a progress bar clamps its position, a message box shows its text as plain text.
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "ui/form1_controls.h"

namespace lumetra {

// 8-bit text of the program and Qt's text, through the locale's encoding.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

class TQtComboBox final : public TComboBoxControl {
  public:
    explicit TQtComboBox(QComboBox& box) : Box(box) {}
    int Count() override;
    std::string Item(int index) override;
    void Delete(int index) override;
    void Append(const std::string& item) override;
    void SetItems(const TStringList& items) override;
    void SetItemIndex(int index) override;
    std::string Text() override;
    void SetText(const std::string& text) override;
    void SetEnabled(bool enabled) override;

  private:
    QComboBox& Box;
};

class TQtButton final : public TButtonControl {
  public:
    explicit TQtButton(QPushButton& button) : Button(button) {}
    void SetEnabled(bool enabled) override { Button.setEnabled(enabled); }
    void SetFocus() override;

  private:
    QPushButton& Button;
};

// The details are the label's tip and accessible description, and the text of `details`, a
// label of their own shown only while there are any.
class TQtLabel final : public TLabelControl {
  public:
    TQtLabel(QLabel& label, QLabel& details) : Label(label), DetailsLabel(details) {}
    // A changed caption is announced, as a status line's is.
    void SetCaption(const std::string& caption) override;
    void SetDetails(const std::string& details) override;

  private:
    QLabel& Label;
    QLabel& DetailsLabel;
};

class TQtProgressBar final : public TProgressBarControl {
  public:
    explicit TQtProgressBar(QProgressBar& bar) : Bar(bar) {}
    void SetMax(std::int32_t max) override;
    void SetPosition(std::int32_t position) override;

  private:
    QProgressBar& Bar;
    std::int32_t Max = 100;
    std::int32_t Position = 0;
};

// The file-open dialog, Qt's own (not the desktop's), so that it behaves the same everywhere:
// existing files only, resizable, one filter entry "scripts (*.run *.dat)". A name with
// wildcards in its name field lists only the matching names, until a filter is picked.
class TQtOpenDialog final : public TOpenDialogControl {
  public:
    explicit TQtOpenDialog(QWidget& parent) : Parent(parent) {}
    std::optional<std::string> Execute(const std::string& fileName) override;

  private:
    QWidget& Parent;
};

class TQtApplication final : public TApplicationControl {
  public:
    // `window` is the parent of the boxes; `terminate` asks the message loop to stop.
    TQtApplication(QWidget& window, std::function<void()> terminate)
        : Window(window), EndLoop(std::move(terminate)) {}
    // The cause is the box's informative text, under its text.
    void MessageBox(const std::string& text, const std::string& caption,
                    const std::string& cause) override;
    void ShowErrorReport(const std::string& text) override;
    void ProcessMessages() override;
    void WaitMessages(std::chrono::milliseconds longest) override;
    void Wake() override;
    void Terminate() override { EndLoop(); }

  private:
    QWidget& Window;
    std::function<void()> EndLoop;
    // Its event ends a wait that has waited long enough.
    QTimer Alarm;
};

}  // namespace lumetra
