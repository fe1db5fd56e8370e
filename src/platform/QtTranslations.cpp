/*
 * Loads the French qtbase texts from Qt's translations folder and installs them; false means that
 * loading or installing failed.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool LoadQtTranslations(QCoreApplication& app) {
    // The interface speaks French whatever the session's language is.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Its parent would otherwise keep the unused translator until the application ends.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
