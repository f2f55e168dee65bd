// The Qt window in the reader's language: in English every text is the window's own, byte for
// byte, and Qt's as Qt writes them; in French, German and Spanish every caption is translated
// and fits its control, a failure's box shows the translated message with the translated cause
// under it, and Qt's own dialogs and menus speak the language from the catalogue built into the
// program. LUMETRA_SCREENSHOTS names a folder for the window's pictures in each language.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "ui/form1.h"
#include "ui/qt/failure_lines.h"
#include "ui/qt/form1_window.h"
#include "ui/qt/qt_translations.h"
#include "utils/translate.h"

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

fs::path MakeTempDir(const char* what) {
    std::string pattern =
        (fs::temp_directory_path() / "lumetra-language-").string() + what + "-XXXXXX";
    return ::mkdtemp(pattern.data());
}

class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Runtime = MakeTempDir("runtime");
        fs::permissions(Runtime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
        App = std::make_unique<QApplication>(Argc, Argv);
    }
    void TearDown() override {
        App.reset();
        fs::remove_all(Runtime);
    }

  private:
    int Argc = 1;
    char Name[24] = "form1_window_language";
    char* Argv[2] = {Name, nullptr};
    fs::path Runtime;
    std::unique_ptr<QApplication> App;
};

[[maybe_unused]] auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// What the download's failure box showed.
struct Shown {
    std::string Text, Caption, Cause, Ok;
    bool CauseFits = false;
};

using DialogTexts = std::map<std::string, std::string>;

// The open dialog's texts in English, as Qt writes them.
const DialogTexts EnglishOpenDialog = {
    {"lookInLabel", "Look in:"},
    {"fileNameLabel", "File &name:"},
    {"fileTypeLabel", "Files of type:"},
    {"button Open", "&Open"},
    {"button Cancel", "Cancel"},
    {"backButton", "Back"},
    {"forwardButton", "Forward"},
    {"toParentButton", "Parent Directory"},
    {"newFolderButton", "Create New Folder"},
    {"listModeButton", "List View"},
    {"detailModeButton", "Detail View"},
    {"qt_rename_action", "&Rename"},
    {"qt_delete_action", "&Delete"},
    {"qt_show_hidden_action", "Show &hidden files"},
    {"qt_new_folder_action", "&New Folder"},
};

// A line edit's context menu in English.
const std::vector<std::string> EnglishLineEditMenu = {
    "&Undo\tCtrl+Z",  "&Redo\tCtrl+Y", "", "Cu&t\tCtrl+X",       "&Copy\tCtrl+C",
    "&Paste\tCtrl+V", "Delete",        "", "Select All\tCtrl+A",
};

// A window in `code`'s language over a fake download that fails with `message`, as the
// download does; `ports` are what the refresh lists.
class LanguageTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        Config = MakeTempDir("config");
        ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    }
    void TearDown() override {
        UseLanguage(Language());
        fs::remove_all(Config);
    }

    TForm1Services Services() {
        TForm1Services services = SystemServices();
        services.GetPortList = [] { return TStringList{"QZ1"}; };
        services.DownloadImage = [this](const DownloadRequest&, DownloadObserver& observer,
                                        std::unique_ptr<TIOObject>&) {
            observer.ShowFailure(Message, Caption, Outcome);
            return Outcome;
        };
        return services;
    }

    // Downloads once in `window` and answers the box, keeping what it showed.
    Shown DownloadAndAnswer(TForm1Window& window) {
        Shown shown;
        WhenShown<QMessageBox>([&shown](QMessageBox* box) {
            shown = {box->text().toStdString(), box->windowTitle().toStdString(),
                     box->informativeText().toStdString(),
                     box->button(QMessageBox::Ok)->text().toStdString()};
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            shown.CauseFits = label != nullptr && label->width() <= box->width();
            box->button(QMessageBox::Ok)->click();
        });
        auto* ports = window.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ports->count() > 0; }, 5000));
        ports->setCurrentIndex(0);
        window.findChild<QPushButton*>(QStringLiteral("Button15"))->setEnabled(true);
        window.findChild<QPushButton*>(QStringLiteral("Button15"))->click();
        return shown;
    }

    // Browse's open dialog, cancelled once its texts are kept: its labels by name, its buttons
    // by role, its tool buttons' tips, its actions (the list's context menu) and its filter.
    DialogTexts OpenDialogTexts(TForm1Window& window) {
        DialogTexts texts;
        WhenShown<QFileDialog>([&texts](QFileDialog* dialog) {
            for (auto* label : dialog->findChildren<QLabel*>()) {
                texts[label->objectName().toStdString()] = label->text().toStdString();
            }
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            texts["button Open"] = buttons->button(QDialogButtonBox::Open)->text().toStdString();
            texts["button Cancel"] =
                buttons->button(QDialogButtonBox::Cancel)->text().toStdString();
            for (auto* tool : dialog->findChildren<QToolButton*>()) {
                texts[tool->objectName().toStdString()] = tool->toolTip().toStdString();
            }
            for (auto* action : dialog->findChildren<QAction*>()) {
                if (!action->text().isEmpty()) {
                    texts[action->objectName().toStdString()] = action->text().toStdString();
                }
            }
            texts["filter"] = dialog->selectedNameFilter().toStdString();
            dialog->reject();
        });
        window.findChild<QPushButton*>(QStringLiteral("Button14"))->click();
        return texts;
    }

    // The context menu of the file box's edit field, Qt's own, item by item ("" a separator).
    static std::vector<std::string> LineEditMenu(TForm1Window& window) {
        auto* edit = window.findChild<QComboBox*>(QStringLiteral("ComboBox4"))->lineEdit();
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        std::vector<std::string> items;
        for (const QAction* action : menu->actions()) {
            items.push_back(action->text().toStdString());
        }
        return items;
    }

    // Calls `answer` with the modal `Widget` once it shows.
    template <class Widget>
    static void WhenShown(std::function<void(Widget*)> answer) {
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, answer] {
            auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget());
            if (widget == nullptr || !widget->isVisible()) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            answer(widget);
        });
        poll->start();
    }

    fs::path Config;
    std::string Message = "Can not find the file", Caption = "error";
    DownloadOutcome Outcome = DownloadOutcome::FileMissing;
};

std::string TextOf(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text().toStdString();
    }
    return qobject_cast<const QLabel*>(widget)->text().toStdString();
}

// Whether the failure's lines under the bar hold all of their text; either way they are drawn
// as whole lines inside the label, each within its width, the text's own in its order, ending
// in "…" when some of it did not fit.
bool FailureLinesHoldAll(TForm1Window& window) {
    auto* lines =
        dynamic_cast<TFailureLines*>(window.findChild<QLabel*>(QStringLiteral("FailureLines")));
    EXPECT_NE(lines, nullptr);
    if (lines == nullptr) {
        return false;
    }
    const QStringList shown = lines->ShownLines();
    const QFontMetrics metrics = lines->fontMetrics();
    const QRect room = lines->contentsRect();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_LE(shown.size() * metrics.lineSpacing(), room.height()) << "no line cut through";
    for (const QString& line : shown) {
        EXPECT_LE(metrics.horizontalAdvance(line), room.width()) << line.toStdString();
    }
    // Lines break between words, or inside a path: the text compared without its spaces, the
    // no-break ones of French before its colons included.
    const auto letters = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\s"),
                                       QRegularExpression::UseUnicodePropertiesOption));
        return text;
    };
    QString drawn = letters(shown.join(QString()));
    const QString whole = letters(lines->text());
    if (drawn == whole) {
        return true;
    }
    EXPECT_TRUE(drawn.endsWith(u'…')) << drawn.toStdString();
    drawn.chop(1);
    EXPECT_TRUE(whole.startsWith(drawn)) << drawn.toStdString();
    return false;
}

void SaveScreenshot(QWidget& window, const std::string& name) {
    if (const char* folder = std::getenv("LUMETRA_SCREENSHOTS")) {
        window.grab().save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
    }
}

}  // namespace

// With English, or C, every text is the window's own, the slip in "cound" included.
TEST_F(LanguageTest, EnglishKeepsEveryTextOfTheWindowByteForByte) {
    UseLanguage(SystemLanguage());  // the test runs with LANG=C, as ctest gives it
    if (!ReaderLanguage().IsEnglish()) {
        UseLanguage(Language());
    }
    // As the program does: English takes no catalogue of Qt's, whose texts stay as written.
    const TQtTranslations qtTexts(ReaderLanguage());
    EXPECT_TRUE(qtTexts.Source().isEmpty());
    TForm1Window window(Services(), [] {});
    window.show();
    EXPECT_EQ(window.windowTitle().toStdString(), "Download");
    EXPECT_EQ(window.size(), QSize(315, 173));
    const std::pair<const char*, const char*> captions[] = {
        {"Button1", "Close"},      {"Button15", "Download"}, {"Button14", "Browse"},
        {"Label22", "Connect to"}, {"Label32", "File"},
    };
    for (const auto& [name, caption] : captions) {
        EXPECT_EQ(TextOf(window.findChild<QWidget*>(QString::fromLatin1(name))), caption);
    }
    const std::pair<const char*, const char*> messages[] = {
        {"Can not find the file", "error"},
        {"The image must be 130817 to 131072 bytes", "error"},
        {"Error, cound not connect to calculator", "error"},
        {"Unable to connect", "Error"},
        {"the device did not answer the register read", "Error"},
        {"timeout waiting for ACK", "Error"},
    };
    for (const auto& [message, caption] : messages) {
        Message = message;
        Caption = caption;
        const Shown shown = DownloadAndAnswer(window);
        EXPECT_EQ(shown.Text, message);
        EXPECT_EQ(shown.Caption, caption);
        EXPECT_EQ(shown.Ok, "OK");
        FailureLinesHoldAll(window);
    }
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Label33"))->text(), "download failed");
    const DialogTexts dialog = OpenDialogTexts(window);
    for (const auto& [name, english] : EnglishOpenDialog) {
        EXPECT_EQ(dialog.at(name), english) << name;
    }
    EXPECT_EQ(LineEditMenu(window), EnglishLineEditMenu);
}

struct Expected {
    const char* code;
    const char *title, *download, *close, *browse, *connectTo, *file;
    const char *message, *caption, *failed, *missing, *missingCause;
    // Qt's own: the open dialog's, and the standard OK button's; the dialog's chosen filter.
    const char *lookIn, *open, *cancel, *ok, *filter;
};

const Expected Languages[] = {
    {"fr", "Transfert", "Transférer", "Fermer", "Parcourir", "Se connecter à", "Fichier",
     "Erreur\u00a0: impossible de se connecter à la calculatrice", "Erreur", "échec du transfert",
     "Impossible de trouver le fichier", "\u00a0: fichier introuvable", "Voir dans :", "&Ouvrir",
     "Annuler", "OK", "Images (*.bin)"},
    {"de", "Herunterladen", "Herunterladen", "Schließen", "Durchsuchen", "Verbinden mit", "Datei",
     "Fehler: Verbindung zum Taschenrechner nicht möglich", "Fehler",
     "Herunterladen fehlgeschlagen", "Die Datei wurde nicht gefunden", ": Datei nicht vorhanden",
     "Suchen in:", "&Öffnen", "Abbrechen", "OK", "Abbilder (*.bin)"},
    {"es", "Descarga", "Descargar", "Cerrar", "Examinar", "Conectar a", "Archivo",
     "Error: no se pudo conectar con la calculadora", "Error", "la descarga ha fallado",
     "No se encuentra el archivo", ": no existe el archivo", "Ver en:", "&Abrir", "Cancelar",
     "Aceptar", "Imágenes (*.bin)"},
};

const Expected* ExpectedIn(const std::string& code) {
    for (const Expected& language : Languages) {
        if (language.code == code) {
            return &language;
        }
    }
    return nullptr;
}

class TranslatedWindow : public LanguageTest {};

// Each caption in the language, each fitting its control, no control over another or past the
// window's edge; a stored width from English does not cut them again.
TEST_P(TranslatedWindow, ShowsItsLanguageWithNothingCut) {
    const Expected* expected = ExpectedIn(GetParam());
    ASSERT_NE(expected, nullptr);
    UseLanguage(Language::Best({expected->code}));
    ASSERT_EQ(ReaderLanguage().Code(), expected->code);
    {
        // The width the window had in English, as a settings file keeps it.
        auto store = CreateSettingsStore(SettingsKey);
        store->WriteInteger("window", "width", 315);
    }
    TForm1Window window(Services(), [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle().toStdString(), expected->title);

    const std::pair<const char*, const char*> captions[] = {
        {"Button1", expected->close},   {"Button15", expected->download},
        {"Button14", expected->browse}, {"Label22", expected->connectTo},
        {"Label32", expected->file},
    };
    const QRect inside(0, 0, window.width(), window.height());
    std::vector<QRect> taken;
    for (const auto& [name, caption] : captions) {
        SCOPED_TRACE(name);
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_EQ(TextOf(control), caption);
        const int needs = control->fontMetrics().horizontalAdvance(QString::fromUtf8(caption));
        EXPECT_LE(needs, control->width() - (qobject_cast<QPushButton*>(control) ? 8 : 0));
        EXPECT_TRUE(inside.contains(control->geometry())) << "inside the window";
        taken.push_back(control->geometry());
    }
    for (const char* box : {"ComboBox1", "ComboBox4"}) {
        taken.push_back(window.findChild<QWidget*>(QString::fromLatin1(box))->geometry());
        EXPECT_TRUE(inside.contains(taken.back())) << box;
    }
    for (std::size_t a = 0; a < taken.size(); ++a) {
        for (std::size_t b = a + 1; b < taken.size(); ++b) {
            EXPECT_FALSE(taken[a].intersects(taken[b])) << a << " over " << b;
        }
    }
    SaveScreenshot(window, std::string("window-") + expected->code);

    // The failure's boxes: the message translated whole, and under it the cause, translated,
    // with the path as it stands.
    Message = "Error, cound not connect to calculator";
    Caption = "error";
    Outcome = DownloadOutcome::PortUnavailable;
    Shown shown = DownloadAndAnswer(window);
    EXPECT_EQ(shown.Text, expected->message);
    EXPECT_EQ(shown.Caption, expected->caption);
    const std::string missing = (Config / "pas là ü.bin").string();
    window.findChild<QComboBox*>(QStringLiteral("ComboBox4"))
        ->setEditText(QString::fromStdString(missing));
    Message = "Can not find the file";
    Outcome = DownloadOutcome::FileMissing;
    shown = DownloadAndAnswer(window);
    EXPECT_EQ(shown.Text, expected->missing);
    EXPECT_EQ(shown.Cause, missing + expected->missingCause);
    EXPECT_TRUE(shown.CauseFits);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Label33"))->text().toStdString(),
              expected->failed);
    FailureLinesHoldAll(window);
    SaveScreenshot(window, std::string("window-") + expected->code + "-failed");

    // A path too long for the lines under the bar: the box holds it whole, the lines as much
    // as fits, and the status line's tip all of it.
    const std::string far =
        (Config / "images de la classe de 4e B, salle 12 ü" / "système d'exploitation.bin")
            .string();
    window.findChild<QComboBox*>(QStringLiteral("ComboBox4"))
        ->setEditText(QString::fromStdString(far));
    shown = DownloadAndAnswer(window);
    EXPECT_EQ(shown.Cause, far + expected->missingCause);
    EXPECT_FALSE(FailureLinesHoldAll(window));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Label33"))->toolTip().toStdString(),
              shown.Text + "\n" + shown.Cause);
    SaveScreenshot(window, std::string("window-") + expected->code + "-failed-far");
}

// Qt's own texts, from the catalogue built into the program: the open dialog's labels, buttons,
// tips and menus, the line edits' context menus and a box's standard button, none in English.
TEST_P(TranslatedWindow, QtsOwnDialogsSpeakItFromTheBuiltInCatalogue) {
    const Expected* expected = ExpectedIn(GetParam());
    ASSERT_NE(expected, nullptr);
    UseLanguage(Language::Best({expected->code}));
    const TQtTranslations qtTexts(ReaderLanguage());
    // Read from the program itself, whatever Qt's translations folder holds.
    EXPECT_EQ(qtTexts.Source().toStdString(),
              std::string(":/lumetra/qt/qtbase_") + expected->code + ".qm");

    TForm1Window window(Services(), [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const DialogTexts dialog = OpenDialogTexts(window);
    for (const auto& [name, english] : EnglishOpenDialog) {
        SCOPED_TRACE(name);
        ASSERT_EQ(dialog.count(name), 1u);
        EXPECT_FALSE(dialog.at(name).empty());
        EXPECT_NE(dialog.at(name), english);
    }
    EXPECT_EQ(dialog.at("lookInLabel"), expected->lookIn);
    EXPECT_EQ(dialog.at("button Open"), expected->open);
    EXPECT_EQ(dialog.at("button Cancel"), expected->cancel);
    // The filters are the window's own texts.
    EXPECT_EQ(dialog.at("filter"), expected->filter);

    const std::vector<std::string> menu = LineEditMenu(window);
    ASSERT_EQ(menu.size(), EnglishLineEditMenu.size());
    for (std::size_t item = 0; item < menu.size(); ++item) {
        SCOPED_TRACE(EnglishLineEditMenu[item]);
        EXPECT_EQ(menu[item].empty(), EnglishLineEditMenu[item].empty());
        if (!menu[item].empty()) {
            EXPECT_NE(menu[item], EnglishLineEditMenu[item]);
        }
    }

    // A box whose buttons are Qt's: the report of a settings store that cannot be opened.
    TForm1Services failing = Services();
    failing.CreateSettingsStore = [](const std::string&) -> std::unique_ptr<TSettingsStore> {
        throw std::runtime_error("the settings cannot be read");
    };
    std::string ok;
    WhenShown<QMessageBox>([&ok](QMessageBox* box) {
        ok = box->button(QMessageBox::Ok)->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    TForm1Window reporting(failing, [] {});
    EXPECT_EQ(ok, expected->ok);
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedWindow, ::testing::Values("fr", "de", "es"),
                         [](const auto& param) { return std::string(param.param); });
