#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

// Pure readers of the HTTP API's request parameters. They take what a client
// sent, so every one of them accepts any input and never throws.
namespace NetworkApiParams {

// The "yyyy-MM-dd hh:mm:ss" form of the count routes.
extern const char* const kTimeFormat;
// Longest production-count range, in days.
constexpr qint64 kMaxCountDays = 366;

// A JSON string of exactly "yyyy-MM-dd hh:mm:ss" naming a real local time;
// an invalid QDateTime otherwise (numbers, "2024-1-5 ...", "2024-02-30 ...",
// the ISO "T" form, padded spaces).
QDateTime readTimeText(const QJsonValue& value);

enum class CountRange { Ok, BadTime, TooLong };
// "starttime" and "finishtime" of `body`: both valid time texts, finish not
// before start (BadTime), at most kMaxCountDays apart (TooLong). On Ok the
// two texts are set in their canonical form.
CountRange readCountRange(const QJsonObject& body, QString* start, QString* finish);

// A JSON integer in int range, else -1 (strings, fractions, null, missing).
int readIndex(const QJsonValue& value);

// A bare picture name as the image saver writes it:
// "yyyy-MM-dd_hh.mm.ss.zzz.jpg" with a real date and time.
bool isSavedPictureName(const QString& name);

// The result picture `name` under `root` (camera and detection from 0), as a
// canonical path: only for a saver's name that resolves, links followed, to a
// regular file inside the canonical `root`. Empty otherwise.
QString resolvePicture(const QString& root, int camera, int detect, bool ok, const QString& name);

}  // namespace NetworkApiParams
