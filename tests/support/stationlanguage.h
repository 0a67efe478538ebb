#pragma once

// Puts the station into a language for a test: gLan, the Qt translator of the
// language (from `translatorDir`, when the build made it) and the language
// font, as the start-up does. Only for tests that link the core library.

#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include "globals.h"
#include "languagemanager.h"

namespace qntest {

inline void useStationLanguage(int lan, const QString& translatorDir)
{
    gLan = lan;
    LanguageManager* languages = LanguageManager::getInstance();
    const QString name = QFileInfo(languages->getTranslatorFileNameByIndex(lan)).fileName();
    const QString translator = translatorDir + QLatin1Char('/') + name;
    if (QFileInfo(translator).isFile())
        languages->switchLanguage(translator);
    languages->setFontByIndex(lan);
}

}  // namespace qntest
