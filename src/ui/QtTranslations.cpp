/*
 * Keeps at most one Qt Russian translator installed, held in a function-local pointer that each
 * call clears before deciding whether to install a new one.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/Texts.h"

namespace quorlan::ui {

bool ApplyQtTranslations(int languageCode) {
    static QTranslator* installed = nullptr;
    // Without an application object nothing can be installed, and any earlier translator is left
    // in place.
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    // Removing the old translator first means a switch away from Russian, or a failed load, leaves
    // Qt's texts English.
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (languageCode != LANGUAGE_RUSSIAN) {
        return true;
    }
    auto* translator = new QTranslator;
    // qtbase_ru holds the base library's texts; Debian ships it in qt6-translations-l10n.
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

}  // namespace quorlan::ui
