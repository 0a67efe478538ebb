/*
 * Checks values taken from JSON request bodies: timestamps that must match kTimeFormat exactly,
 * time ranges no longer than kMaxCountDays, whole-number indexes, and picture file names carrying
 * a millisecond timestamp. resolvePicture maps a camera, a detection, a result and a name to an
 * existing file under a picture root, refusing paths that resolve outside it. Failures come back
 * as an invalid time, -1, an empty string or a CountRange code, so every caller must check the
 * result.
 */
#include "networkapi_params.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <limits>

namespace NetworkApiParams {

const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss";

QDateTime readTimeText(const QJsonValue& value)
{
    if (!value.isString())
        return QDateTime();
    const QString text = value.toString();
    // 19 characters is exactly what kTimeFormat produces: 10 for the date, a space and 8 for the
    // time.
    if (text.size() != 19)
        return QDateTime();
    const QString format = QString::fromLatin1(kTimeFormat);
    const QDateTime time = QDateTime::fromString(text, format);
    // fromString takes one-digit fields and rolls some values over; only
    // the exact text of a real time passes.
    if (!time.isValid() || time.toString(format) != text)
        return QDateTime();
    return time;
}

CountRange readCountRange(const QJsonObject& body, QString* start, QString* finish)
{
    const QDateTime from = readTimeText(body.value(QStringLiteral("starttime")));
    const QDateTime to = readTimeText(body.value(QStringLiteral("finishtime")));
    // Equal times pass; a finish before the start gives BadTime.
    if (!from.isValid() || !to.isValid() || to < from)
        return CountRange::BadTime;
    // The span in seconds is compared with kMaxCountDays × 86400, so a span of exactly the limit
    // still passes.
    if (from.secsTo(to) > kMaxCountDays * 24 * 3600)
        return CountRange::TooLong;
    const QString format = QString::fromLatin1(kTimeFormat);
    // Both outputs are optional and are written only on Ok.
    if (start)
        *start = from.toString(format);
    if (finish)
        *finish = to.toString(format);
    return CountRange::Ok;
}

int readIndex(const QJsonValue& value)
{
    // Only JSON numbers are taken, so the string "3" gives -1. A valid -1 also gives -1, so
    // callers cannot tell it from an error.
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // The floor test refuses 2.5; the range test keeps the cast below defined.
    if (!std::isfinite(number) || std::floor(number) != number
        || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(number);
}

bool isSavedPictureName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A(\\d{4}-\\d{2}-\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}\\.\\d{3})\\.jpg\\z"));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch())
        return false;
    const QString stamp = match.captured(1);
    const QString format = QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz");
    const QDateTime time = QDateTime::fromString(stamp, format);
    return time.isValid() && time.toString(format) == stamp;
}

QString resolvePicture(const QString& root, int camera, int detect, bool ok, const QString& name)
{
    // Excluding INT_MAX keeps camera + 1 and detect + 1 from overflowing; folders count from 1, so
    // camera 0 maps to camera1.
    if (camera < 0 || detect < 0 || camera == std::numeric_limits<int>::max()
        || detect == std::numeric_limits<int>::max() || !isSavedPictureName(name))
        return QString();
    // The root must exist; its canonical form is the prefix the checks below compare against.
    const QString rootPath = QFileInfo(root).canonicalFilePath();
    if (rootPath.isEmpty())
        return QString();
    const QString path = QStringLiteral("%1/camera%2/detect%3/%4/%5")
                             .arg(root)
                             .arg(camera + 1)
                             .arg(detect + 1)
                             .arg(ok ? QStringLiteral("OK") : QStringLiteral("NG"), name);
    const QFileInfo info(path);
    // canonicalFilePath follows links: a link pointing out of the folder
    // resolves outside it and is refused.
    const QString real = info.canonicalFilePath();
    // The trailing '/' keeps a sibling such as /pics2 from passing as inside /pics.
    if (real.isEmpty() || !real.startsWith(rootPath + QLatin1Char('/')))
        return QString();
    // Only regular files are returned; a directory with a picture-like name is refused.
    if (!QFileInfo(real).isFile())
        return QString();
    return real;
}

}  // namespace NetworkApiParams
