#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTranslator>
#include <QtCore/QXmlStreamReader>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

struct TsMessage
{
    QString context;
    QString source;
    bool unfinished = false;
    QString translation;
};

QList<TsMessage> readTs(const QString& path, bool* ok)
{
    QList<TsMessage> messages;
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("context")) {
                context.clear();
            } else if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                current = TsMessage();
                current.context = context;
            } else if (name == QLatin1String("source")) {
                current.source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                current.unfinished = type == QLatin1String("unfinished");
                const bool gone = type == QLatin1String("vanished") || type == QLatin1String("obsolete");
                current.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (!gone)
                    messages.append(current);
            }
        }
    }
    *ok = !xml.hasError();
    return messages;
}

const QStringList kLanguages = {"zh_CN", "en_US", "zh_TW", "ja_JP", "vi_VN", "ru_RU", "ko_KR"};

TEST(Translations, EveryLanguageTranslatesEveryText)
{
    const QString dir = qntest::sourceDir() + "/resources/translations/";
    bool ok = false;
    const QList<TsMessage> reference = readTs(dir + "trans_zh_CN.ts", &ok);
    ASSERT_TRUE(ok);
    QSet<QString> referenceKeys;
    for (const TsMessage& m : reference)
        referenceKeys.insert(m.context + QLatin1Char('\x1f') + m.source);

    for (const QString& lang : kLanguages.mid(1)) {
        const QList<TsMessage> messages = readTs(dir + "trans_" + lang + ".ts", &ok);
        ASSERT_TRUE(ok) << lang.toStdString();
        QSet<QString> keys;
        for (const TsMessage& m : messages) {
            keys.insert(m.context + QLatin1Char('\x1f') + m.source);
            EXPECT_FALSE(m.unfinished || m.translation.isEmpty())
                << lang.toStdString() << ": unfinished \"" << m.source.toStdString() << "\" in "
                << m.context.toStdString();
        }
        EXPECT_EQ(keys, referenceKeys) << lang.toStdString() << " lists other texts than zh_CN";
    }
}

TEST(Translations, BuiltTranslatorsLoad)
{
    for (const QString& lang : kLanguages) {
        const QString qm = qntest::buildDir() + "/Translator/trans_" + lang + ".qm";
        ASSERT_TRUE(QFileInfo::exists(qm)) << qm.toStdString();
        QTranslator translator;
        EXPECT_TRUE(translator.load(qm)) << qm.toStdString();
    }
}

}  // namespace
