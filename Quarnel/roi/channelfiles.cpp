#include "channelfiles.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QPointer>
#include <QtCore/QVector>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include "backgroundwriter.h"
#include "bmpfile.h"
#include "camerachannel.h"
#include "filereplace.h"
#include "globals.h"
#include "platformpaths.h"
#include "viewzoomapi.h"
#include "wizardpara.h"

// Same category as the view's ROI editing: operators filter these lines by it.
Q_LOGGING_CATEGORY(lcChannelFiles, "quarnel.camera.edit")

namespace {

// The window's grey table when it has one, else a plain ramp.
QVector<QRgb> greyPalette()
{
    if (const ViewZoomApi* w = ViewZoomApi::instance()) {
        if (w->grayColorTable().size() == 256)
            return w->grayColorTable();
    }
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

QString detectFolder(int camera, int detect)
{
    return PlatformPaths::programPath(QStringLiteral("cammer%1%2").arg(camera + 1).arg(detect + 1));
}

}  // namespace

bool ChannelFiles::writeFrame(const CameraChannel& channel, const QString& path, QString* error)
{
    const QImage image = frameImage(channel, error);
    return !image.isNull() && writeFrameImage(image, path, error);
}

QImage ChannelFiles::frameImage(const CameraChannel& channel, QString* error)
{
    const int w = channel.imageWidth;
    const int h = channel.imageHeight;
    const size_t lineBytes = size_t(std::max(channel.colorMode ? w * 4 : w, 0));
    if (w <= 0 || h <= 0 || channel.grabBuffer.size() < lineBytes * size_t(h)) {
        if (error)
            *error = QStringLiteral("no whole frame");
        return QImage();
    }
    // Row by row into an image of Qt's own line padding.
    QImage image(w, h, channel.colorMode ? QImage::Format_RGB32 : QImage::Format_Indexed8);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), channel.grabBuffer.data() + size_t(y) * lineBytes, lineBytes);
    if (!channel.colorMode)
        image.setColorTable(greyPalette());
    return image;
}

bool ChannelFiles::writeFrameImage(const QImage& image, const QString& path, QString* error)
{
    return writeFileWhole(
        path, [&image](QIODevice& out) { return QImageWriter(&out, "bmp").write(image); }, error);
}

int ChannelFiles::templateSlots()
{
    return std::clamp(gTempNum, 1, CameraChannel::kMaxTemplates);
}

QString ChannelFiles::templatePath(int camera, int detect, int index)
{
    return PlatformPaths::programPath(
        QStringLiteral("cammer%1%2/template%3.bmp").arg(camera + 1).arg(detect + 1).arg(index));
}

int ChannelFiles::ignoreDetections()
{
    const int sysFun = gpWPara ? gpWPara->sysFun : 0;
    return std::min(sysFun == 3 ? CameraChannel::kDetections : gDNum, CameraChannel::kDetections);
}

namespace {

// The picture of a template frame as its file holds it; it shares no memory
// with `frame`.
QImage templateImage(const CameraChannel& channel, const unsigned char* frame)
{
    if (channel.colorMode)
        return QImage(frame, channel.imageWidth, channel.imageHeight, channel.imageWidth * 4, QImage::Format_RGB32)
            .copy();
    QImage image(frame, channel.imageWidth, channel.imageHeight, channel.imageWidth, QImage::Format_Indexed8);
    image.setColorTable(greyPalette());
    // The writer pads every line to four bytes and reads that padding from
    // the picture: give it a copy with padded lines of its own.
    return image.copy();
}

// The frame a template picture holds, without the padding a grey picture's
// lines may have (then in `rows`); null for a picture of no frame.
const unsigned char* frameOf(const QImage& image, std::vector<unsigned char>& rows)
{
    if (image.isNull())
        return nullptr;
    const size_t lineBytes = size_t(image.width()) * size_t(image.depth() / 8);
    if (size_t(image.bytesPerLine()) == lineBytes)
        return image.constBits();
    rows.resize(lineBytes * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(rows.data() + size_t(y) * lineBytes, image.constScanLine(y), lineBytes);
    return rows.data();
}

// Why a template write wrote nothing while the files were closed.
QString closedReason()
{
    return QStringLiteral("the template files are closed: the parameter group is being replaced");
}

bool slotHeld(const CameraChannel& channel, int detect, int index, QString* error)
{
    if (channel.frameBytes > 0 && channel.templateHeld(detect, index, false))
        return true;
    if (error)
        *error = QStringLiteral("camera %1 has no template slot %2 for detection %3")
                     .arg(channel.cameraIndex + 1)
                     .arg(index)
                     .arg(detect + 1);
    return false;
}

}  // namespace

bool ChannelFiles::writeTemplate(int detect, int index, const unsigned char* frame, QString* error, bool* busy)
{
    if (busy)
        *busy = false;
    if (!frame || !slotHeld(_channel, detect, index, error))
        return false;
    // Only a write of this very slot, running on a writer thread, is waited
    // for: one queued behind other cameras' files finds this one on disk and
    // writes nothing.
    TemplateWrites& writes = *_channel.templateWrites;
    const quint64 number = writes.beginNow(detect, index, kTemplateWaitMs);
    if (number == 0 && writes.isClosed()) {
        qCWarning(lcChannelFiles).noquote()
            << QStringLiteral("camera %1 detection %2 template %3 not taken: %4")
                   .arg(_channel.cameraIndex + 1)
                   .arg(detect + 1)
                   .arg(index)
                   .arg(closedReason());
        if (error)
            *error = closedReason();
        return false;
    }
    if (number == 0) {
        qCWarning(lcChannelFiles).noquote()
            << QStringLiteral("camera %1 detection %2 template %3 not taken: its file was still being written after %4 ms")
                   .arg(_channel.cameraIndex + 1)
                   .arg(detect + 1)
                   .arg(index)
                   .arg(kTemplateWaitMs);
        if (error)
            *error = QStringLiteral("its file is still being written");
        if (busy)
            *busy = true;
        return false;
    }
    const QString path = templatePath(_channel.cameraIndex, detect, index);
    QDir().mkpath(QFileInfo(path).path());
    // Whole or not at all: a restart, and the screens that show the
    // template, find the old file or the whole new one.
    const bool written = writeBmpWhole(templateImage(_channel, frame), path, error);
    writes.end(detect, index, number, written);
    return written && _channel.setTemplate(detect, index, frame, path);
}

QString ChannelFiles::busyMessage()
{
    return QCoreApplication::translate("ChannelFiles", "磁盘繁忙，模板未保存，\n仍使用原模板，\n请稍后再试！");
}

bool ChannelFiles::writeTemplateLater(int detect, int index, const unsigned char* frame, BackgroundWriter& writer,
                                      QObject* context, std::function<void(bool, const QString&)> done,
                                      QString* error)
{
    if (!frame || !slotHeld(_channel, detect, index, error))
        return false;
    const QString path = templatePath(_channel.cameraIndex, detect, index);
    // The one copy the job holds: the file is written from it and the slot
    // takes it back from it.
    const QImage image = templateImage(_channel, frame);
    const std::shared_ptr<TemplateWrites> writes = _channel.templateWrites;
    const quint64 number = writes->ask();
    const int frameBytes = _channel.frameBytes;
    CameraChannel* channel = &_channel;
    QPointer<QObject> owner(context);
    const bool queued = writer.post(
        _channel.cameraIndex,
        [=] {
            // Nothing to write when a later template of the slot is on disk.
            QString why;
            bool written = false;
            if (writes->begin(detect, index, number)) {
                QDir().mkpath(QFileInfo(path).path());
                written = writeBmpWhole(image, path, &why);
                if (!written && why.isEmpty())
                    why = QStringLiteral("the file could not be written");
                writes->end(detect, index, number, written);
            } else if (writes->isClosed()) {
                why = closedReason();
            }
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            // Taken on the thread that owns the channel, and only while the
            // file is the one on disk.
            QMetaObject::invokeMethod(app, [=] {
                if (!owner)
                    return;
                if (!written) {
                    done(false, why);
                    return;
                }
                if (!writes->onDisk(detect, index, number)) {
                    done(false, QString());
                    return;
                }
                std::vector<unsigned char> rows;
                const unsigned char* taken = frameOf(image, rows);
                if (channel->frameBytes != frameBytes || !taken || !channel->setTemplate(detect, index, taken, path)) {
                    done(false, QStringLiteral("the slot is gone"));
                    return;
                }
                done(true, QString());
            }, Qt::QueuedConnection);
        },
        image.sizeInBytes());
    if (!queued && error)
        *error = QStringLiteral("the file writer's queue is full");
    return queued;
}

void ChannelFiles::LoadIgnorePoint()
{
    const int n = ignoreDetections();
    for (int d = 0; d < n; ++d) {
        std::vector<unsigned char>& mask = _channel.ignoreMask[d];
        mask.assign(size_t(_channel.pixelCount), 0);
        const QString path = detectFolder(_channel.cameraIndex, d) + QStringLiteral("/ignorepoint.bmp");
        QImage image;
        const bool loaded = image.load(path);
        if (loaded && image.width() == _channel.imageWidth && image.height() == _channel.imageHeight && gpWPara
            && gpWPara->isShowIgnoreAlarm) {
            // Palette indices of an indexed file are the grey levels; any other
            // file is read as grey.
            if (image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_Grayscale8)
                image = image.convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < _channel.imageHeight; ++y)
                std::memcpy(mask.data() + size_t(y) * size_t(_channel.imageWidth), image.constScanLine(y),
                            size_t(_channel.imageWidth));
            continue;
        }
        if (loaded && (image.width() != _channel.imageWidth || image.height() != _channel.imageHeight))
            qCInfo(lcChannelFiles) << "camera" << _channel.cameraIndex << "ignore mask" << path << "has size"
                                   << image.size() << "instead of" << _channel.imageWidth << "x"
                                   << _channel.imageHeight << ", replaced";
        SaveIgnorePoint(d);
    }
}

bool ChannelFiles::SaveIgnorePoint(int detect)
{
    if (detect < 0 || detect >= CameraChannel::kDetections)
        return false;
    const std::vector<unsigned char>& mask = _channel.ignoreMask[detect];
    if (mask.size() != size_t(_channel.pixelCount) || _channel.pixelCount <= 0) {
        qCInfo(lcChannelFiles) << "camera" << _channel.cameraIndex << "detect" << detect
                               << "has no ignore mask to save";
        return false;
    }
    QImage image(_channel.imageWidth, _channel.imageHeight, QImage::Format_Indexed8);
    image.setColorTable(greyPalette());
    for (int y = 0; y < _channel.imageHeight; ++y)
        std::memcpy(image.scanLine(y), mask.data() + size_t(y) * size_t(_channel.imageWidth),
                    size_t(_channel.imageWidth));

    const QString folder = detectFolder(_channel.cameraIndex, detect);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/ignorepoint.bmp");
    // Whole or not at all: a restart finds the old mask or the new one.
    QString error;
    if (!writeBmpWhole(image, path, &error)) {
        qCWarning(lcChannelFiles).noquote() << "camera" << _channel.cameraIndex << "ignore points not saved:" << error;
        return false;
    }
    return true;
}

bool ChannelFiles::replaceIgnoreMask(int detect, std::vector<unsigned char> mask)
{
    if (detect < 0 || detect >= CameraChannel::kDetections)
        return false;
    _channel.ignoreMask[detect].swap(mask);
    if (SaveIgnorePoint(detect))
        return true;
    _channel.ignoreMask[detect].swap(mask);
    return false;
}

void ChannelFiles::DeleteIgnorePoint()
{
    const int n = ignoreDetections();
    for (int d = 0; d < n; ++d) {
        _channel.ignoreMask[d].assign(size_t(_channel.pixelCount), 0);
        SaveIgnorePoint(d);
    }
}
