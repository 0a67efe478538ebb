#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

class QTranslator;

// Installs the Qt translator of the station's language and sets the
// application font that can show its script. Used once per start, on the main
// thread, before the event loop runs.
class LanguageManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLanguageCount = 7;
    static constexpr int kKoreanIndex = 6;
    static constexpr int kFontWeight = 50;

    // Font files looked for under "./fonts/" when their family is not installed.
    static constexpr const char* kHanSansFile = "SourceHanSansCN-Normal.ttf";
    static constexpr const char* kHanSansFamily = "Source Han Sans CN";
    static constexpr const char* kKoPubFile = "kopubheiti.otf";
    static constexpr const char* kKoPubFamily = "KoPubDotum_Pro";
    // Drawn in place of a family that is neither installed nor in "./fonts/".
    static constexpr const char* kHanSansSubstitute = "Noto Sans CJK SC";
    static constexpr const char* kKoPubSubstitute = "Noto Sans CJK KR";
    // Draws the few marks the CJK faces lack (Vietnamese tone marks typed as
    // combining characters), so that no glyph is left to fontconfig's order.
    static constexpr const char* kMarksSubstitute = "DejaVu Sans";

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
