#pragma once
// The translations of a run, chosen by the locale: Qt's own texts (the
// qtbase catalogue from Qt's translations folder: standard buttons, file
// dialogs) and the program's catalogue, quorlin_<language>.qm, built into the
// program from translations/*.ts or placed in the "translations" folder
// beside the executable. The program's texts are written in English in the
// code, so with no catalogue for the locale they stay exactly as written.
#include <QLocale>
#include <QString>
#include <QStringList>

namespace quorlin::ui {

struct InstalledTranslations {
    bool qt = false;       // a qtbase catalogue was found and installed
    bool program = false;  // a catalogue of our own texts was found and installed
};

// Where the program's catalogue is looked for, in this order: the built-in
// resources, then the "translations" folder beside the executable.
QStringList ProgramCatalogueFolders();

// Replaces the translators installed by an earlier call by those for `locale`.
InstalledTranslations InstallTranslators(const QLocale& locale = QLocale(),
                                         const QStringList& programFolders = ProgramCatalogueFolders());
// Removes the translators installed by InstallTranslators.
void RemoveTranslators();

} // namespace quorlin::ui
