#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace qntest {

// Debian's fonts-noto-cjk: one collection with the SC, TC, JP, KR and HK faces.
constexpr const char* kNotoCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The Noto CJK collection with the face `notoFamily` ("Noto Sans CJK KR")
// renamed to `newFamily`, standing in for a font installed or shipped under
// that name. Empty when the collection is missing or the face not found.
QByteArray notoRenamed(const QString& notoFamily, const QString& newFamily);

}  // namespace qntest
