#include "languagefonts.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>

#include "platformpaths.h"

Q_LOGGING_CATEGORY(lcFonts, "quarnel.fonts")

namespace languagefonts {

namespace {

// families() names a family that several foundries provide as "Family [Foundry]".
bool databaseHasFamily(const QStringList& families, const QString& family)
{
    // Appending " [" stops a longer family that merely begins with the same words, such as one
    // ending in " Bold", from matching.
    const QString withFoundry = family + QLatin1String(" [");
    for (const QString& listed : families) {
        if (listed == family || listed.startsWith(withFoundry))
            return true;
    }
    return false;
}

}  // namespace

QString familyOf(int lan)
{
    if (lan < 0 || lan >= kLanguageCount)
        return QString();
    // Every language but Korean (index 6) shares the Han Sans family.
    return QString::fromLatin1(lan == kKoreanIndex ? kKoPubFamily : kHanSansFamily);
}

QString fileOf(const QString& family)
{
    if (family == QLatin1String(kHanSansFamily))
        return QString::fromLatin1(kHanSansFile);
    if (family == QLatin1String(kKoPubFamily))
        return QString::fromLatin1(kKoPubFile);
    return QString();
}

QStringList substitutesFor(const QString& family)
{
    if (family == QLatin1String(kHanSansFamily))
        return {QString::fromLatin1(kHanSansSubstitute), QString::fromLatin1(kMarksSubstitute)};
    if (family == QLatin1String(kKoPubFamily))
        return {QString::fromLatin1(kKoPubSubstitute), QString::fromLatin1(kMarksSubstitute)};
    return {};
}

QStringList drawingFamilies(int lan)
{
    const QString family = familyOf(lan);
    if (family.isEmpty())
        return {};
    return QStringList{family} + substitutesFor(family);
}

Origin setUp(const QString& family)
{
    Origin origin = Origin::Missing;
    const QString file = fileOf(family);
    // This exact-name test does not accept a listing with a foundry suffix, unlike
    // databaseHasFamily below, so a family listed only as "Family [Foundry]" goes on to its file.
    if (QFontDatabase().families().contains(family))
        origin = Origin::Installed;
    else if (!file.isEmpty()
             && QFontDatabase::addApplicationFont(PlatformPaths::programPath(QStringLiteral("fonts/") + file)) != -1)
        origin = Origin::FontFile;

    // The stand-ins are named even when the family is there: they also draw
    // what its face lacks.
    const QStringList families = QFontDatabase().families();
    QStringList substitutes;
    for (const QString& substitute : substitutesFor(family)) {
        if (databaseHasFamily(families, substitute))
            substitutes << substitute;
        else
            qCWarning(lcFonts) << "Font family" << substitute << "is not installed";
    }
    // Qt appends to an existing substitution list, so removing it first makes a second setUp of
    // the same family replace the list rather than grow it.
    QFont::removeSubstitutions(family);
    QFont::insertSubstitutions(family, substitutes);
    if (!databaseHasFamily(families, family) && substitutes.isEmpty()) {
        qCWarning(lcFonts) << "Font family" << family << "and its substitutes" << substitutesFor(family)
                           << "are all missing";
    }
    // QFontInfo reports the family the font matcher actually picked for this name, after
    // substitutions.
    qCInfo(lcFonts) << "Font family" << family << "resolves to" << QFontInfo(QFont(family)).family() << "with"
                    << substitutes;
    return origin;
}

QFont fontOf(int lan)
{
    QFont font(familyOf(lan));
    font.setWeight(kFontWeight);
    return font;
}

}  // namespace languagefonts
