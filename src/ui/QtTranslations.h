#pragma once
// Qt's own texts (the file choosers, Yes and No) in the interface's language: Qt's translations
// of its base library, installed while the interface speaks Russian.

namespace quorlan::ui {

// Installs Qt's Russian translations for 1251 and removes them for any other code. False when
// Russian was asked for and the translations are not on this system (Qt's texts stay English).
bool ApplyQtTranslations(int languageCode);

}  // namespace quorlan::ui
