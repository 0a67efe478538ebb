/*
 * Checks the Qt .ts translation files against one another and against the texts lupdate finds in
 * the sources, and checks that the built .qm files load. readTs turns a .ts file into a flat list
 * of messages with their context. key reduces each message to a context-plus-source string, so
 * every comparison is a set operation on keys. sourceTexts runs lupdate into a temporary .ts file
 * and reads it back with the same readTs, so source texts and file entries give comparable keys.
 * zh_CN, the first entry of kLanguages, is the reference the other languages must match.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtCore/QXmlStreamReader>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

// One message entry together with the name of its enclosing context; unfinished is set when the
// translation element carries type="unfinished".
struct TsMessage
{
    QString context;
    QString source;
    bool unfinished = false;
    QString translation;
};

// Reads in document order, remembering the current context's name and filling one TsMessage per
// message element. A message is appended only when its translation element is read, so a message
// with no translation element never enters the list. ok is false when the file can't be opened or
// the XML holds an error; reading stops at the error, and the messages read before it are still
// returned.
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
                // Cleared at each context start so a context with no name element doesn't take the
                // previous context's name.
                context.clear();
            } else if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                // Reset per message so fields such as unfinished don't carry over from the message
                // before.
                current = TsMessage();
                current.context = context;
            } else if (name == QLatin1String("source")) {
                current.source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                // A translation with no type attribute gives an empty string, so a finished entry
                // is neither unfinished nor gone.
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                current.unfinished = type == QLatin1String("unfinished");
                // Vanished and obsolete entries stay in the file but are left out of the list, so
                // they count neither as texts nor as keys.
                const bool gone = type == QLatin1String("vanished") || type == QLatin1String("obsolete");
                // IncludeChildElements joins the text of child elements, such as numerusform
                // entries, instead of failing on them.
                current.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (!gone)
                    messages.append(current);
            }
        }
    }
    *ok = !xml.hasError();
    return messages;
}

// Index 0, zh_CN, is the reference list; the tests that compare against it iterate mid(1).
const QStringList kLanguages = {"zh_CN", "en_US", "zh_TW", "ja_JP", "vi_VN", "ru_RU", "ko_KR"};

// The 0x1f separator lets named split the key back apart: context "MainWindow" and source "Save"
// give "MainWindow\x1fSave".
QString key(const TsMessage& m)
{
    return m.context + QLatin1Char('\x1f') + m.source;
}

QString named(const QString& k)
{
    // section(sep, 1) takes everything after the first separator, and section(sep, 0, 0)
    // everything before it, so the key above reads "Save" in MainWindow.
    return QLatin1Char('"') + k.section(QLatin1Char('\x1f'), 1) + QStringLiteral("\" in ") + k.section(QLatin1Char('\x1f'), 0, 0);
}

// The texts the sources pass through Qt's translation, as lupdate finds
// them (`arguments`: the sources, or lupdate's list file as "@file").
QSet<QString> sourceTexts(const QStringList& arguments, QString* failure)
{
    QSet<QString> keys;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *failure = QStringLiteral("no temporary folder");
        return keys;
    }
    // The .ts file lives in the temporary folder and is removed with it once this function
    // returns.
    const QString ts = dir.filePath(QStringLiteral("found.ts"));
    QProcess lupdate;
    // Merged channels put lupdate's error output into readAll, so the failure text carries
    // lupdate's own message.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(QUARNEL_LUPDATE),
                  QStringList{QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-silent")} +
                      arguments + QStringList{QStringLiteral("-ts"), ts});
    // A run that outlasts 120 s, crashes or exits non-zero leaves failure set and returns an empty
    // set.
    if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit || lupdate.exitCode() != 0) {
        *failure = QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAll());
        return keys;
    }
    bool ok = false;
    for (const TsMessage& m : readTs(ts, &ok))
        keys.insert(key(m));
    // The keys read so far are still returned; callers assert that failure is empty before they
    // use them.
    if (!ok)
        *failure = QStringLiteral("lupdate wrote no readable file");
    return keys;
}

TEST(Translations, EveryLanguageTranslatesEveryText)
{
    const QString dir = qntest::sourceDir() + "/resources/translations/";
    bool ok = false;
    const QList<TsMessage> reference = readTs(dir + "trans_zh_CN.ts", &ok);
    ASSERT_TRUE(ok);
    QSet<QString> referenceKeys;
    for (const TsMessage& m : reference)
        referenceKeys.insert(key(m));

    // Each language other than zh_CN must list exactly the reference's keys, and every entry it
    // lists must have a non-empty finished translation.
    for (const QString& lang : kLanguages.mid(1)) {
        const QList<TsMessage> messages = readTs(dir + "trans_" + lang + ".ts", &ok);
        ASSERT_TRUE(ok) << lang.toStdString();
        QSet<QString> keys;
        for (const TsMessage& m : messages) {
            keys.insert(key(m));
            // An empty translation counts as untranslated even when it is not marked unfinished.
            EXPECT_FALSE(m.unfinished || m.translation.isEmpty())
                << lang.toStdString() << ": unfinished \"" << m.source.toStdString() << "\" in "
                << m.context.toStdString();
        }
        // Set equality reports texts the language lacks as well as texts only it keeps.
        EXPECT_EQ(keys, referenceKeys) << lang.toStdString() << " lists other texts than zh_CN";
    }
}

// The build only reads the .ts files; a text the sources translate and the
// files lack (or one they keep that no source has any more) is named here,
// and the update_translations target brings the files up to date.
TEST(Translations, EveryTextTheSourcesTranslateHasAnEntry)
{
    QString failure;
    const QSet<QString> found =
        sourceTexts({QLatin1Char('@') + QStringLiteral(QUARNEL_LUPDATE_LIST)}, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The lower bound makes an lupdate run that finds almost nothing fail here, instead of
    // reporting every zh_CN entry as stale.
    ASSERT_GT(found.size(), 100);
    bool ok = false;
    QSet<QString> listed;
    for (const TsMessage& m : readTs(qntest::sourceDir() + "/resources/translations/trans_zh_CN.ts", &ok))
        listed.insert(key(m));
    ASSERT_TRUE(ok);
    // Both differences are checked, but only against zh_CN, because the first test ties the other
    // languages to it.
    for (const QString& k : found - listed)
        ADD_FAILURE() << "no entry for " << named(k).toStdString()
                      << " (cmake --build <build> --target update_translations, then translate it)";
    for (const QString& k : listed - found)
        ADD_FAILURE() << "an entry no source has any more: " << named(k).toStdString()
                      << " (cmake --build <build> --target update_translations)";
}

// The recovery launcher's own translators, kept by hand: every text its
// sources translate has an entry in each.
TEST(Translations, EveryTextTheLauncherTranslatesHasAnEntry)
{
    QString failure;
    // The launcher's folder is passed to lupdate directly. Only found - listed is checked, so
    // entries kept by hand that no source uses are allowed.
    const QSet<QString> found = sourceTexts({qntest::sourceDir() + QStringLiteral("/recovery_launcher")}, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_GT(found.size(), 5);
    for (const QString& lang : kLanguages.mid(1)) {
        bool ok = false;
        QSet<QString> listed;
        for (const TsMessage& m :
             readTs(qntest::sourceDir() + "/resources/ranvik_translations/trans_" + lang + ".ts", &ok))
            listed.insert(key(m));
        ASSERT_TRUE(ok) << lang.toStdString();
        // Each language is compared on its own, so a missing text is reported once per language
        // that lacks it.
        for (const QString& k : found - listed)
            ADD_FAILURE() << lang.toStdString() << ": no entry for " << named(k).toStdString();
    }
}

TEST(Translations, BuiltTranslatorsLoad)
{
    // Covers zh_CN too. A missing .qm file stops the test at the first language without one, while
    // a file that fails to load only records a failure.
    for (const QString& lang : kLanguages) {
        const QString qm = qntest::buildDir() + "/Translator/trans_" + lang + ".qm";
        ASSERT_TRUE(QFileInfo::exists(qm)) << qm.toStdString();
        QTranslator translator;
        EXPECT_TRUE(translator.load(qm)) << qm.toStdString();
    }
}

}  // namespace
