// Qt's own texts in the reader's language: the open dialog's labels, buttons and menus, the
// line edits' context menus, the boxes' standard buttons and the command line's help. Qt's
// catalogues for the languages we have are built into the program (":/lumetra/qt/"), so
// nothing is looked up in a translations folder that may be missing.
#pragma once

#include <QString>
#include <QTranslator>

#include "utils/translate.h"

namespace lumetra {

// Qt's catalogue for `language` in the application while the object lasts; none for English,
// whose texts are Qt's as written. Needs the application object.
class TQtTranslations {
  public:
    explicit TQtTranslations(const Language& language);
    ~TQtTranslations();
    TQtTranslations(const TQtTranslations&) = delete;
    TQtTranslations& operator=(const TQtTranslations&) = delete;

    // Where the catalogue in use was read from; empty when none is.
    QString Source() const;

  private:
    QTranslator Translator;
    bool Installed = false;
};

}  // namespace lumetra
