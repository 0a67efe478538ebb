#include "languagemanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QTranslator>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>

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

QString substituteFor(const QString& family)
{
    if (family == QLatin1String(LanguageManager::kHanSansFamily))
        return QString::fromLatin1(LanguageManager::kHanSansSubstitute);
    if (family == QLatin1String(LanguageManager::kKoPubFamily))
        return QString::fromLatin1(LanguageManager::kKoPubSubstitute);
    return QString();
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
        if (isContainFamily(family)) {
            qInfo().noquote() << family + QStringLiteral("已在系统中，无需加载");
            continue;
        }
        if (QFontDatabase::addApplicationFont(QStringLiteral("./fonts/") + it.key()) == -1)
            qInfo().noquote() << family + QStringLiteral("加载失败");

        // Neither installed nor shipped: keep the family name in the code and
        // let Qt draw it with a Noto CJK face that has the same glyph coverage.
        if (isContainFamily(family))
            continue;
        const QString substitute = substituteFor(family);
        if (databaseHasFamily(QFontDatabase().families(), substitute)) {
            QFont::insertSubstitution(family, substitute);
            qCInfo(lcLanguage) << "Font family" << family << "is drawn with" << substitute;
        } else {
            qCWarning(lcLanguage) << "Font family" << family << "and its substitute"
                                  << substitute << "are both missing";
        }
    }

    const QStringList families = QFontDatabase().families();
    for (const QString& family : families)
        qInfo().noquote() << family;
}

void LanguageManager::switchLanguage(int index)
{
    if (switchLanguage(getTranslatorFileNameByIndex(index))) {
        setFontByIndex(index);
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

bool LanguageManager::isContainFamily(QString family)
{
    return QFontDatabase().families().contains(family);
}
