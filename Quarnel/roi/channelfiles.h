#pragma once

#include <functional>
#include <vector>

class BackgroundWriter;
class CameraChannel;
class QImage;
class QObject;
class QString;

// The files a camera's channel keeps across a restart: its templates
// ("cammer<camera><detect>/template<index>.bmp") and its ignore masks
// ("cammer<camera><detect>/ignorepoint.bmp", 8-bit grey), in the program
// folder. Each file is written whole before the channel takes what it holds,
// so what the station measures with is what a restart loads. No widget: the
// ROI editor, the settings screen and the view reach them through the channel.
class ChannelFiles
{
public:
    explicit ChannelFiles(CameraChannel& channel) : _channel(channel) {}

    // Template slots per detection: `gTempNum` kept within 1 to the channel's limit.
    static int templateSlots();
    // "cammer<camera+1><detect+1>/template<index>.bmp" in the program folder.
    static QString templatePath(int camera, int detect, int index);
    // Detections with ignore masks: 8 in machine mode 3, else gDNum.
    static int ignoreDetections();

    // Writes the channel's newest frame (grabBuffer) as it came, whole, as a
    // BMP in Qt's form (24-bit colour, or 8-bit with the grey palette): the
    // frames the save mode keeps. False, with the reason in `error` and an
    // older file of that name as it was, when there is no whole frame or it
    // cannot be written.
    static bool writeFrame(const CameraChannel& channel, const QString& path, QString* error = nullptr);
    // writeFrame in two halves, for a writer thread: a copy of the newest
    // frame (null, with the reason, when there is no whole one), and the
    // whole write of such a copy (any thread).
    static QImage frameImage(const CameraChannel& channel, QString* error = nullptr);
    static bool writeFrameImage(const QImage& image, const QString& path, QString* error = nullptr);

    // How long a template taken on the GUI thread waits for its slot's file
    // while a writer thread writes it. One template file of the largest
    // camera, 20 MB, lands well within it on a sound disk; a disk that takes
    // longer is stalled, and the screen and the verdicts wait for it no
    // longer: the template is then not taken and the operator is told.
    static constexpr int kTemplateWaitMs = 1000;
    // What the operator is told then, in the station's language.
    static QString busyMessage();

    // Writes a frame of `frameBytes` whole as the file of template `index` of
    // a detection (32-bit BMP on a colour camera, 8-bit with the grey
    // palette on a grey one) and then makes it that template, read back from
    // the file when shown. False, with the reason in `error` and the slot as
    // it was, in memory and on disk, when the slot is not prepared, the file
    // cannot be written, the channel's template files are closed
    // (TemplateWrites::close; a line logged), or a writer thread still
    // writes the slot's file after kTemplateWaitMs (then `busy` is set, and
    // a line logged). Once this one is on disk, a write of the slot still
    // queued writes nothing.
    bool writeTemplate(int detect, int index, const unsigned char* frame, QString* error = nullptr,
                       bool* busy = nullptr);
    // writeTemplate with the file written on `writer`'s thread: the slot
    // takes the frame on this thread once the file is whole, and only while
    // no later template of the slot was written. `done` then runs on this
    // thread with the outcome, unless `context` is gone: not taken with an
    // empty error when a later template of the slot is the file on disk
    // (and the one taken); not taken, with the reason, when the channel's
    // template files were closed before the write began (it then writes
    // nothing, not even the folder). False, with the reason in `error`,
    // when nothing was queued (no slot, queue full).
    bool writeTemplateLater(int detect, int index, const unsigned char* frame, BackgroundWriter& writer,
                            QObject* context, std::function<void(bool taken, const QString& error)> done,
                            QString* error = nullptr);

    // The ignore masks of the detections in use from their files; a file
    // that is missing, of another size, or not to be shown is replaced by an
    // empty mask, stored at once.
    void LoadIgnorePoint();
    // Stores the ignore mask of `detect` whole; false when it could not.
    bool SaveIgnorePoint(int detect);
    // Takes `mask` as the ignore mask of `detect` only once it is stored
    // whole; false, with the old mask kept in memory as on disk, when it
    // could not be.
    bool replaceIgnoreMask(int detect, std::vector<unsigned char> mask);
    // Every detection in use without ignore marks, in memory and on disk.
    void DeleteIgnorePoint();

private:
    CameraChannel& _channel;
};
