#pragma once

// Puts the station into a language for a test as the start-up does: the
// language fonts set up once per process (LanguageManager::initFont, with its
// named stand-ins), then gLan, the Qt translator of the language (from
// `translatorDir`) and the language font. Every screen test draws through
// this, so its layouts are measured in the fonts the station resolves, not in
// whatever family fontconfig ranks first, and in the translated texts: a
// translator the build did not make fails the test (its rows would measure
// the Chinese sources). Only for tests that link the core library.

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "globals.h"
#include "languagemanager.h"

namespace qntest {

inline void useStationFonts()
{
    static const bool ready = [] {
        LanguageManager::getInstance()->initFont();
        return true;
    }();
    (void)ready;
}

inline void useStationLanguage(int lan, const QString& translatorDir)
{
    useStationFonts();
    gLan = lan;
    LanguageManager* languages = LanguageManager::getInstance();
    const QString name = QFileInfo(languages->getTranslatorFileNameByIndex(lan)).fileName();
    const QString translator = translatorDir + QLatin1Char('/') + name;
    if (!QFileInfo(translator).isFile())
        ADD_FAILURE() << "no translator " << translator.toStdString() << " (the resources target builds it)";
    else if (!languages->switchLanguage(translator))
        ADD_FAILURE() << "the translator " << translator.toStdString() << " does not load";
    languages->setFontByIndex(lan);
    // The station builds its screens once the language font is set; widgets
    // a test made before (a stand-in main window) take the new font as they
    // would once the event loop runs.
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(widget, &change);
    }
}

}  // namespace qntest
