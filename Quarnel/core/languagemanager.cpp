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

// families() names a family that several foundries provide as "Family [Foundry]".
bool databaseHasFamily(const QStringList& families, const QString& family)
{
    const QString withFoundry = family + QLatin1String(" [");
    for (const QString& listed : families) {
        if (listed == family || listed.startsWith(withFoundry))
            return true;
    }
    return false;
}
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
    _fontTable.insert(QString::fromLatin1(kHanSansFile), QString::fromLatin1(kHanSansFamily));
    _fontTable.insert(QString::fromLatin1(kKoPubFile), QString::fromLatin1(kKoPubFamily));

    for (auto it = _fontTable.constBegin(); it != _fontTable.constEnd(); ++it) {
        const QString& family = it.value();
        if (isContainFamily(family))
            qInfo().noquote() << family + QStringLiteral("已在系统中，无需加载");
        else if (QFontDatabase::addApplicationFont(PlatformPaths::programPath(QStringLiteral("fonts/") + it.key()))
                 == -1)
            qInfo().noquote() << family + QStringLiteral("加载失败");

        // The stand-ins are named even when the family is there: they also
        // draw what its face lacks, so no glyph is left to whatever font the
        // machine's fontconfig happens to rank first.
        const QStringList families = QFontDatabase().families();
        QStringList substitutes;
        for (const QString& substitute : substitutesFor(family)) {
            if (databaseHasFamily(families, substitute))
                substitutes << substitute;
            else
                qCWarning(lcLanguage) << "Font family" << substitute << "is not installed";
        }
        QFont::removeSubstitutions(family);
        QFont::insertSubstitutions(family, substitutes);
        if (!isContainFamily(family) && substitutes.isEmpty()) {
            qCWarning(lcLanguage) << "Font family" << family << "and its substitutes"
                                  << substitutesFor(family) << "are all missing";
        }
        qCInfo(lcLanguage) << "Font family" << family << "resolves to" << QFontInfo(QFont(family)).family()
                           << "with" << substitutes;
    }

    const QStringList families = QFontDatabase().families();
    for (const QString& family : families)
        qInfo().noquote() << family;
}

void LanguageManager::switchLanguage(int index)
{
    // The translator names are relative to the program folder.
    const QString name = getTranslatorFileNameByIndex(index);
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
    const QString file =
        QString::fromLatin1(index == kKoreanIndex ? kKoPubFile : kHanSansFile);
    _font.setFamily(_fontTable.value(file));
    _font.setWeight(kFontWeight);
    QGuiApplication::setFont(_font);
}

QString LanguageManager::familyByIndex(int index)
{
    if (index < 0 || index >= kLanguageCount)
        return QString();
    return QString::fromLatin1(index == kKoreanIndex ? kKoPubFamily : kHanSansFamily);
}

QStringList LanguageManager::substitutesFor(const QString& family)
{
    if (family == QLatin1String(kHanSansFamily))
        return {QString::fromLatin1(kHanSansSubstitute), QString::fromLatin1(kMarksSubstitute)};
    if (family == QLatin1String(kKoPubFamily))
        return {QString::fromLatin1(kKoPubSubstitute), QString::fromLatin1(kMarksSubstitute)};
    return {};
}

bool LanguageManager::isContainFamily(QString family)
{
    return QFontDatabase().families().contains(family);
}
