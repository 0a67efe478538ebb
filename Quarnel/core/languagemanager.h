#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

#include "languagefonts.h"

class QTranslator;

// Installs the Qt translator of the station's language and sets the
// application font that can show its script. Used once per start, on the main
// thread, before the event loop runs.
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLanguageCount = languagefonts::kLanguageCount;
    static constexpr int kKoreanIndex = languagefonts::kKoreanIndex;
    static constexpr int kFontWeight = languagefonts::kFontWeight;

    // Font files looked for under "./fonts/" when their family is not
    // installed, and the stand-ins of each family (languagefonts.h).
    static constexpr const char* kHanSansFile = languagefonts::kHanSansFile;
    static constexpr const char* kHanSansFamily = languagefonts::kHanSansFamily;
    static constexpr const char* kKoPubFile = languagefonts::kKoPubFile;
    static constexpr const char* kKoPubFamily = languagefonts::kKoPubFamily;
    static constexpr const char* kHanSansSubstitute = languagefonts::kHanSansSubstitute;
    static constexpr const char* kKoPubSubstitute = languagefonts::kKoPubSubstitute;
    static constexpr const char* kMarksSubstitute = languagefonts::kMarksSubstitute;

    explicit LanguageManager(QObject* parent = nullptr);

    // The one instance of the process, made on first use and never freed.
    static LanguageManager* getInstance();

    void initFont();
    void switchLanguage(int index);
    bool switchLanguage(QString const& fileName);
    QString getTranslatorFileNameByIndex(int index);
    void setFontByIndex(int index);
    bool isContainFamily(QString family);

    // The family a language's font names ("Source Han Sans CN", or
    // "KoPubDotum_Pro" for Korean); empty outside 0 to 6.
    static QString familyByIndex(int index);
    // The installed families that stand in for `family`, in the order Qt
    // tries them after it: its Noto CJK face, then the marks family.
    static QStringList substitutesFor(const QString& family);

signals:
    void languageChanged(bool ok);

private:
    static LanguageManager* instance;

    QTranslator* _translator = nullptr;  // child of this object
    QMap<QString, QString> _fontTable;   // font file name -> family it provides
    QFont _font;
};
