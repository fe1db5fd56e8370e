#pragma once

class QCoreApplication;

// Installs Qt's own French texts (standard dialogs and buttons, from Debian's
// qt6-translations-l10n) on `app`; the translator lives as long as the application. Returns
// false when they are not installed, and the program then goes on with Qt's English.
bool LoadQtTranslations(QCoreApplication& app);
