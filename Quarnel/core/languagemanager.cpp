/*
 * Singleton that installs one Qt translator at a time and sets the matching application font.
 * initFont fills a table from font file to family and sets up each family through languagefonts.
 * switchLanguage(int) maps a language index to a translator path under the program folder and
 * swaps the translator in. Only on success does it take the family from the table, make it the
 * application font and emit languageChanged(true); otherwise it emits languageChanged(false).
 * initFont must run before setFontByIndex, or the table lookup yields an empty family.
 */
#include "languagemanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QTranslator>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>

#include "platformpaths.h"

Q_LOGGING_CATEGORY(lcLanguage, "quarnel.core.language")

namespace {
const char* const kTranslatorFiles[LanguageManager::kLanguageCount] = {
    "./Translator/trans_zh_CN.qm", "./Translator/trans_en_US.qm",
    "./Translator/trans_zh_TW.qm", "./Translator/trans_ja_JP.qm",
    "./Translator/trans_vi_VN.qm", "./Translator/trans_ru_RU.qm",
    "./Translator/trans_ko_KR.qm",
};

}  // namespace

LanguageManager* LanguageManager::instance = nullptr;

LanguageManager::LanguageManager(QObject* parent)
    : QObject(parent)
{
}

LanguageManager* LanguageManager::getInstance()
{
    if (!instance)
        instance = new LanguageManager(nullptr);
    return instance;
}

void LanguageManager::initFont()
{
    // The table is keyed by file name, so the loop below visits the two families in key order, not
    // in this list's order.
    for (const char* family : {kHanSansFamily, kKoPubFamily})
        _fontTable.insert(languagefonts::fileOf(QString::fromLatin1(family)), QString::fromLatin1(family));

    for (auto it = _fontTable.constBegin(); it != _fontTable.constEnd(); ++it) {
        const QString& family = it.value();
        switch (languagefonts::setUp(family)) {
        case languagefonts::Origin::Installed:
            // The log lines say the family is already installed and needs no loading, or that
            // loading failed; a family added from its file logs nothing here.
            qInfo().noquote() << family + QStringLiteral("已在系统中，无需加载");
            break;
        case languagefonts::Origin::Missing:
            qInfo().noquote() << family + QStringLiteral("加载失败");
            break;
        case languagefonts::Origin::FontFile:
            break;
        }
    }

    // Logs every family the database knows once loading is done, one per line.
    const QStringList families = QFontDatabase().families();
    for (const QString& family : families)
        qInfo().noquote() << family;
}

void LanguageManager::switchLanguage(int index)
{
    // The translator names are relative to the program folder.
    const QString name = getTranslatorFileNameByIndex(index);
    // An empty name (an index outside 0 to 6) stays empty, so the overload below rejects it rather
    // than testing the program folder itself.
    const QString file = name.isEmpty() ? name : QDir::cleanPath(PlatformPaths::programPath(name));
    if (switchLanguage(file)) {
        setFontByIndex(index);
        qCInfo(lcLanguage) << "Language" << index << "is drawn in" << _font.family() << "resolved to"
                           << QFontInfo(_font).family();
        emit languageChanged(true);
    } else {
        emit languageChanged(false);
    }
}

bool LanguageManager::switchLanguage(QString const& fileName)
{
    // A folder of that name is no translator file either.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;

    // The old translator is removed and deleted before the new one loads, so when loading fails no
    // translator is installed and texts show in their source language.
    if (_translator) {
        QCoreApplication::removeTranslator(_translator);
        delete _translator;
    }
    _translator = new QTranslator(this);
    if (!_translator->load(fileName))
        return false;
    QCoreApplication::installTranslator(_translator);
    return true;
}

QString LanguageManager::getTranslatorFileNameByIndex(int index)
{
    if (index < 0 || index >= kLanguageCount)
        return QString();
    return QString::fromLatin1(kTranslatorFiles[index]);
}

void LanguageManager::setFontByIndex(int index)
{
    // Chooses by font file and then looks up the family in the table initFont filled. Korean (6)
    // gets KoPub; every other index, including out-of-range ones, gets Han Sans.
    const QString file =
        QString::fromLatin1(index == kKoreanIndex ? kKoPubFile : kHanSansFile);
    _font.setFamily(_fontTable.value(file));
    _font.setWeight(kFontWeight);
    QGuiApplication::setFont(_font);
}

QString LanguageManager::familyByIndex(int index)
{
    return languagefonts::familyOf(index);
}

QStringList LanguageManager::substitutesFor(const QString& family)
{
    return languagefonts::substitutesFor(family);
}

bool LanguageManager::isContainFamily(QString family)
{
    return QFontDatabase().families().contains(family);
}
