// Feeds arbitrary bytes to the HTTP API's parameter readers: as a JSON body
// (time range, indexes, picture name) and as a raw name text. Nothing may
// crash; an accepted range is real, ordered and at most a year long; an
// accepted picture is a saver's bare name that resolves to a regular file
// inside the picture folder, never to the file a link in it points out to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include "networkapi_params.h"
#include "publictools.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A picture folder with one saved picture and a saver-named link pointing out.
struct Folder
{
    QTemporaryDir dir;
    QString root;
    QString outside;
    Folder()
    {
        root = dir.path() + QStringLiteral("/alarmimage");
        const QString ng = root + QStringLiteral("/camera1/detect1/NG/");
        QDir().mkpath(ng);
        QFile picture(ng + QStringLiteral("2024-03-15_10.00.00.000.jpg"));
        picture.open(QIODevice::WriteOnly);
        picture.write("\xFF\xD8");
        picture.close();
        outside = dir.path() + QStringLiteral("/secret.jpg");
        QFile secret(outside);
        secret.open(QIODevice::WriteOnly);
        secret.close();
        QFile::link(outside, ng + QStringLiteral("2024-03-15_10.00.00.001.jpg"));
        root = QFileInfo(root).canonicalFilePath();
        outside = QFileInfo(outside).canonicalFilePath();
    }
};

void checkPicture(const Folder& folder, int camera, int detect, bool ok, const QString& name)
{
    const QString path = NetworkApiParams::resolvePicture(folder.root, camera, detect, ok, name);
    if (path.isEmpty())
        return;
    check(NetworkApiParams::isSavedPictureName(name));
    check(path.startsWith(folder.root + QLatin1Char('/')));
    check(path != folder.outside);
    check(QFileInfo(path).isFile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static const Folder folder;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(input);
    const QString format = QString::fromLatin1(NetworkApiParams::kTimeFormat);

    const QDateTime time = NetworkApiParams::readTimeText(QJsonValue(text));
    if (time.isValid())
        check(time.toString(format) == text);

    const QJsonObject body = parseJson(input).object();
    QString start;
    QString finish;
    if (NetworkApiParams::readCountRange(body, &start, &finish) == NetworkApiParams::CountRange::Ok) {
        const QDateTime from = QDateTime::fromString(start, format);
        const QDateTime to = QDateTime::fromString(finish, format);
        check(from.isValid() && to.isValid() && from <= to);
        check(from.secsTo(to) <= NetworkApiParams::kMaxCountDays * 24 * 3600);
        check(start == body.value(QStringLiteral("starttime")).toString());
        check(finish == body.value(QStringLiteral("finishtime")).toString());
    }

    const int camera = NetworkApiParams::readIndex(body.value(QStringLiteral("camera_index")));
    const int detect = NetworkApiParams::readIndex(body.value(QStringLiteral("detect_index")));
    const QJsonValue cameraValue = body.value(QStringLiteral("camera_index"));
    if (camera != -1)
        check(cameraValue.isDouble() && cameraValue.toDouble() == camera);

    if (NetworkApiParams::isSavedPictureName(text))
        check(text.size() == 27 && !text.contains(QLatin1Char('/')) && text.endsWith(QLatin1String(".jpg")));
    checkPicture(folder, 0, 0, false, text);
    checkPicture(folder, camera, detect, body.value(QStringLiteral("detect_result")).toBool(),
                 body.value(QStringLiteral("picture_name")).toString());
    return 0;
}
