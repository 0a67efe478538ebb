#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

// The fonts every language of the station is drawn in, set up the same way by
// every program that draws station texts (the station, the recovery launcher,
// the help pages). A language has one family; a family the machine lacks is
// taken from "fonts/" of the program folder, and each family gets an explicit
// list of stand-ins (its Noto CJK face, then DejaVu Sans for the marks the CJK
// faces lack), so no glyph is left to whatever font fontconfig ranks first on
// the machine at hand. QtGui and the platform paths only: the recovery
// launcher links it too.
namespace languagefonts {

constexpr int kLanguageCount = 7;
constexpr int kKoreanIndex = 6;
constexpr int kFontWeight = 50;

// Font files under "fonts/" and the families they provide.
constexpr const char* kHanSansFile = "SourceHanSansCN-Normal.ttf";
constexpr const char* kHanSansFamily = "Source Han Sans CN";
constexpr const char* kKoPubFile = "kopubheiti.otf";
constexpr const char* kKoPubFamily = "KoPubDotum_Pro";
// Drawn in place of a family that is neither installed nor in "fonts/", and
// for what its face lacks.
constexpr const char* kHanSansSubstitute = "Noto Sans CJK SC";
constexpr const char* kKoPubSubstitute = "Noto Sans CJK KR";
// The few marks the CJK faces lack (Vietnamese tone marks typed as combining
// characters).
constexpr const char* kMarksSubstitute = "DejaVu Sans";

// The family of language `lan` ("Source Han Sans CN", "KoPubDotum_Pro" for
// Korean); empty outside 0 to 6.
QString familyOf(int lan);
// The file under "fonts/" that provides `family`; empty for other families.
QString fileOf(const QString& family);
// The stand-ins of `family`, in the order they are tried after it.
QStringList substitutesFor(const QString& family);
// Every family a text of language `lan` may be drawn in: its family, then its
// stand-ins. Empty outside 0 to 6.
QStringList drawingFamilies(int lan);

enum class Origin {
    Installed,  // the machine has the family
    FontFile,   // added from "fonts/" of the program folder
    Missing,    // neither: its stand-ins draw it
};

// Makes `family` drawable: adds its file from "fonts/" of the program folder
// (PlatformPaths) when the machine lacks the family, and names its stand-ins
// that are installed. Logs what the family resolves to.
Origin setUp(const QString& family);

// The font of language `lan`: its family at weight 50.
QFont fontOf(int lan);

}  // namespace languagefonts
