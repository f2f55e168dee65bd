// The Qt window in the reader's language: in English every text is the window's own, byte for
// byte; in French and German every caption is translated and fits its control, and a failure's
// box shows the translated message with the translated cause under it. LUMETRA_SCREENSHOTS
// names a folder for the window's pictures in each language.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "ui/form1.h"
#include "ui/qt/form1_window.h"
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
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, &shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            shown = {box->text().toStdString(), box->windowTitle().toStdString(),
                     box->informativeText().toStdString(),
                     box->button(QMessageBox::Ok)->text().toStdString()};
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            shown.CauseFits = label != nullptr && label->width() <= box->width();
            box->button(QMessageBox::Ok)->click();
        });
        poll->start();
        auto* ports = window.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ports->count() > 0; }, 5000));
        ports->setCurrentIndex(0);
        window.findChild<QPushButton*>(QStringLiteral("Button15"))->setEnabled(true);
        window.findChild<QPushButton*>(QStringLiteral("Button15"))->click();
        return shown;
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
    }
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Label33"))->text(), "download failed");
}

struct Expected {
    const char* code;
    const char *title, *download, *close, *browse, *connectTo, *file;
    const char *message, *caption, *failed, *missing, *missingCause;
};

const Expected Languages[] = {
    {"fr", "Transfert", "Transférer", "Fermer", "Parcourir", "Se connecter à", "Fichier",
     "Erreur\u00a0: impossible de se connecter à la calculatrice", "Erreur", "échec du transfert",
     "Impossible de trouver le fichier", "\u00a0: fichier introuvable"},
    {"de", "Herunterladen", "Herunterladen", "Schließen", "Durchsuchen", "Verbinden mit", "Datei",
     "Fehler: Verbindung zum Taschenrechner nicht möglich", "Fehler",
     "Herunterladen fehlgeschlagen", "Die Datei wurde nicht gefunden", ": Datei nicht vorhanden"},
    {"es", "Descarga", "Descargar", "Cerrar", "Examinar", "Conectar a", "Archivo",
     "Error: no se pudo conectar con la calculadora", "Error", "la descarga ha fallado",
     "No se encuentra el archivo", ": no existe el archivo"},
};

class TranslatedWindow : public LanguageTest {};

// Each caption in the language, each fitting its control, no control over another or past the
// window's edge; a stored width from English does not cut them again.
TEST_P(TranslatedWindow, ShowsItsLanguageWithNothingCut) {
    const Expected* expected = nullptr;
    for (const Expected& language : Languages) {
        expected = std::string(language.code) == GetParam() ? &language : expected;
    }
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
    SaveScreenshot(window, std::string("window-") + expected->code + "-failed");
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedWindow, ::testing::Values("fr", "de", "es"),
                         [](const auto& param) { return std::string(param.param); });
