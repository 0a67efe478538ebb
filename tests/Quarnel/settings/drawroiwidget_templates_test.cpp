// The ROI editor's templates and picture browsing: slot choice and files of
// an added template, deleting one or all, stepping through templates, the
// recent NG ring and the result pictures, on camera views over the simulated
// plug-in and a parameter manager writing "RECORD.db".

#include <cstring>
#include <functional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include "backgroundwriter.h"
#include "cammerrecongnize.h"
#include "cammerwidget.h"
#include "channelfiles.h"
#include "colorbutton.h"
#include "drawroiwidget.h"
#include "elsewhereworkingdir.h"
#include "filesizelimit.h"
#include "flushstandin.h"
#include "globals.h"
#include "logcapture.h"
#include "parametermanager.h"
#include "settingsscreentest.h"
#include "testsupport.h"

namespace {

// The logging category of the background writer in the busy-disk test.
Q_LOGGING_CATEGORY(lcTemplatesTest, "quarnel.test.templates")

using qntest::prompts;

// Text rows of the messages and record remarks that the tests compare against.
constexpr int kRowFirstTemplate = 68;
constexpr int kRowDeleteTemplate = 69;
constexpr int kRowTemplateDeleted = 70;
constexpr int kRowAllDeleted = 71;
constexpr int kRowTemplateAdded = 109;

// Fixture for the template and picture tests; the page is a raw pointer because the window owns it
// as a child.
class DrawRoiTemplatesTest : public qntest::SettingsScreenTest
{
protected:
    void TearDown() override
    {
        // The base TearDown destroys the window and the page with it, so the pointer is only
        // cleared.
        page = nullptr;  // a child of the window
        qntest::SettingsScreenTest::TearDown();
    }

    void build(int cameras, const QJsonObject& more = QJsonObject())
    {
        // Sets up the camera views; `more` passes camera properties such as colour, width and
        // height.
        useCameras(cameras, 0, more);
        // Built after the cameras exist, because the page reads them when it is built.
        page = new DrawROIWidget(window.get());
    }

    // `total` slots for detection d of a view, `used` of them in use (each
    // filled with its own byte value).
    static void setSlots(CammerWidget* v, int d, int total, const std::vector<int>& used)
    {
        // gTempNum becomes the slot limit for the tests.
        gTempNum = total;
        // Both arrays are reset to `total` empty slots, so nothing from an earlier row remains.
        v->channel().templateBuf[d].assign(size_t(total), TemplateFrame());
        v->channel().templateValid[d].assign(size_t(total), 0);
        for (int slot : used) {
            // Slot n is filled with the byte 10 + n, so slot 1 holds 11 everywhere; the "slot 1
            // untouched" check relies on this.
            const std::vector<unsigned char> frame(size_t(v->channel().frameBytes), static_cast<unsigned char>(10 + slot));
            v->channel().setTemplate(d, slot, frame.data());
            v->channel().templateValid[d][size_t(slot)] = 1;
        }
        // The count is the number of slots filled.
        v->channel().templateCount[d] = int(used.size());
    }

    // Template t of detection d as a frame; empty when the slot holds none.
    static std::vector<unsigned char> templateOf(const CammerWidget* v, int d, int t)
    {
        std::vector<unsigned char> frame(size_t(v->channel().frameBytes));
        // A slot without a template gives an empty vector, so a comparison tells a free slot from
        // a filled one.
        if (!v->channel().templateFrame(d, t, frame.data()))
            frame.clear();
        return frame;
    }

    // An NG frame in ring slot `pos` of detection d: black but its first byte.
    static void putNg(CammerWidget* v, int d, int pos, unsigned char first)
    {
        // Every byte but the first is 0; the first byte tells the stored frames apart.
        std::vector<unsigned char> frame(size_t(v->channel().frameBytes), 0);
        frame[0] = first;
        // The ASSERT returns only from this helper; the calling test goes on.
        ASSERT_TRUE(v->channel().storeHistory(d, pos, frame.data()));
    }

    static std::vector<int> usedSlots(const CammerWidget* v, int d)
    {
        std::vector<int> used;
        for (size_t i = 0; i < v->channel().templateValid[d].size(); ++i) {
            if (v->channel().templateValid[d][i])
                used.push_back(int(i));
        }
        return used;
    }

    // A file in the program folder, last modified `ageSeconds` ago.
    static void writeAged(const QString& path, int ageSeconds, const QByteArray& content = "old")
    {
        // Creates the folder, since the rows remove it between runs.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
        // Backdates the modification time, which the oldest-file choice uses.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
    }

    // A frame the camera view holds as its newest one: byte i = (i * 7) & 255.
    static std::vector<unsigned char> pattern(const CammerWidget* v)
    {
        // For example, bytes 0, 7, 14, ..., 252, then 3 for i = 37, since 259 & 255 = 3.
        std::vector<unsigned char> frame(size_t(v->channel().frameBytes));
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned char>((i * 7) & 0xFF);
        return frame;
    }

    // One camera with the record database, its templates on show in the
    // editor for detection 0; its view.
    CammerWidget* editTemplatesOfOneCamera()
    {
        // The record database must exist so that deletions can write their remarks.
        useDatabases();
        build(1);
        window->setCurCamera(0);
        window->setEditDetect(0);
        // Source 0 is the template source.
        gSource = 0;
        return view(0);
    }

    DrawROIWidget* page = nullptr;
};

// ---------------------------------------------------------------------------
// Adding

TEST_F(DrawRoiTemplatesTest, AddFillsTheFirstFreeSlotAndWritesItsFile)
{
    build(1);
    CammerWidget* v = view(0);
    // Five slots with 0, 1 and 3 in use: the first free one is 2.
    setSlots(v, 0, 5, {0, 1, 3});
    const std::vector<unsigned char> frame = pattern(v);
    v->channel().grabBuffer = frame;
    // The camera must be not OK for the add to proceed from live.
    v->channel().allOK = false;
    // Source 1 is live, whose grabbed frame becomes the template.
    gSource = 1;

    // Camera 0, detection 0.
    page->AddTemp(0, 0);

    EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(v->channel().templateCount[0], 4);
    EXPECT_EQ(templateOf(v, 0, 2), frame);
    // The folder holds the camera and detection counted from 1, here both 1; the file number is
    // the slot.
    EXPECT_TRUE(QFile::exists("./cammer11/template2.bmp"));
    EXPECT_EQ(templateOf(v, 0, 1), std::vector<unsigned char>(size_t(v->channel().frameBytes), 11)) << "slot 1 untouched";
}

// Started from another folder: the template goes into the program folder and
// nothing into the working folder.
TEST_F(DrawRoiTemplatesTest, AddStartedElsewhereWritesOnlyIntoTheProgramFolder)
{
    // The working folder is another one for this scope; leftovers lists whatever was written into
    // it.
    qntest::ElsewhereWorkingDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    build(1);
    CammerWidget* v = view(0);
    setSlots(v, 0, 5, {0, 1});
    v->channel().grabBuffer = pattern(v);
    v->channel().allOK = false;
    gSource = 1;

    page->AddTemp(0, 0);
    const QStringList left = elsewhere.leftovers();

    EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0, 1, 2}));
    // The file is found under the program folder, and the working folder is left empty.
    EXPECT_TRUE(QFile::exists(programDir.filePath(QStringLiteral("cammer11/template2.bmp"))));
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// Nothing is added for a camera that is OK (outside the recent NG source),
// nor with a single slot, which only resampling replaces.
TEST_F(DrawRoiTemplatesTest, AddChangesNothingForAnOkCameraOrASingleSlot)
{
    struct Case
    {
        const char* name;
        int source;
        bool cameraOK;
        int slotTotal;
    };
    // An OK camera on live, then a single slot both from live and from the recent NG source.
    const Case cases[] = {
        {"OK camera, live", 1, true, 3},
        {"one slot, live", 1, false, 1},
        {"one slot, recent NG", 2, false, 1},
    };
    build(1);
    CammerWidget* v = view(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only slot 0 is in use, filled with 10.
        setSlots(v, 0, c.slotTotal, {0});
        v->channel().grabBuffer = pattern(v);
        v->channel().allOK = c.cameraOK;
        gSource = c.source;

        page->AddTemp(0, 0);

        EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0}));
        EXPECT_EQ(templateOf(v, 0, 0), std::vector<unsigned char>(size_t(v->channel().frameBytes), 10));
        // No template file is written.
        EXPECT_EQ(QDir("./cammer11").entryList({"template*"}, QDir::Files), QStringList());
        // No retraining is marked.
        EXPECT_FALSE(page->needRetrain[0]);
    }
}

// Every slot in use: which file is replaced, by file names and ages.
TEST_F(DrawRoiTemplatesTest, AddWithEverySlotUsedReplacesTheOldestTemplateFileButTemplate0)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<QString, int>> files;  // name, age in seconds
        int written;
        QStringList removed;
    };
    // For example, in the first row template0 is skipped and template3, the oldest of the rest, is
    // replaced. In the second, the stale template7 is removed and slot 4 written. With no
    // candidate file, slot 4 is written.
    const std::vector<Case> cases = {
        {"oldest but template0", {{"template0.bmp", 500}, {"template3.bmp", 400}, {"template1.bmp", 300}}, 3, {}},
        {"stale slot 7", {{"template0.bmp", 500}, {"template7.bmp", 400}, {"template2.bmp", 300}}, 4,
         {"template7.bmp"}},
        {"names of no slot skipped",
         {{"template_old.bmp", 900}, {"template+1.bmp", 850}, {"template 3.bmp", 800}, {"templateA.bmp", 750},
          {"template.bmp", 700}, {"template2.bmp", 100}},
         2,
         {}},
        {"only template0", {{"template0.bmp", 500}}, 4, {}},
        {"no file", {}, 4, {}},
    };
    build(1);
    CammerWidget* v = view(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row, so only that row's files take part in the choice.
        QDir("./cammer11").removeRecursively();
        for (const auto& f : c.files)
            writeAged("./cammer11/" + f.first, f.second);
        setSlots(v, 0, 5, {0, 1, 2, 3, 4});
        const std::vector<unsigned char> frame = pattern(v);
        v->channel().grabBuffer = frame;
        v->channel().allOK = false;
        gSource = 1;

        page->AddTemp(0, 0);

        EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(v->channel().templateCount[0], 5);
        // Only the chosen slot holds the new frame; every other slot keeps its own.
        for (int slot = 0; slot < 5; ++slot) {
            if (slot == c.written)
                EXPECT_EQ(templateOf(v, 0, slot), frame) << "slot " << slot;
            else
                EXPECT_NE(templateOf(v, 0, slot), frame) << "slot " << slot;
        }
        const QString written = QStringLiteral("./cammer11/template%1.bmp").arg(c.written);
        // The written file has the camera's image size.
        EXPECT_TRUE(QImage(written).size() == QSize(v->channel().imageWidth, v->channel().imageHeight)) << written.toStdString();
        for (const QString& gone : c.removed)
            EXPECT_FALSE(QFile::exists("./cammer11/" + gone)) << gone.toStdString();
        for (const auto& f : c.files) {
            if (!c.removed.contains(f.first) && f.first != QFileInfo(written).fileName()) {
                // Every other file keeps its three bytes of "old" content.
                EXPECT_EQ(QFileInfo("./cammer11/" + f.first).size(), 3) << f.first.toStdString() << " kept";
            }
        }
    }
}

// The files read back as the view's loader reads them: 32-bit for a colour
// camera, 8-bit with the grey palette for a grey one (a width that needs
// line padding).
class DrawRoiTemplateFilesTest : public DrawRoiTemplatesTest
{
protected:
    // Builds one camera with the given colour mode and width and a height of 48, then adds a
    // template into slot 1 from live.
    void addAndReadBack(bool color, int width)
    {
        build(1, QJsonObject{{"color", color}, {"width", width}, {"height", 48}});
        CammerWidget* v = view(0);
        ASSERT_EQ(v->channel().colorMode, color);
        ASSERT_EQ(v->channel().imageWidth, width);
        // Three slots with only slot 0 in use, so the add writes template1.
        setSlots(v, 0, 3, {0});
        const std::vector<unsigned char> frame = pattern(v);
        v->channel().grabBuffer = frame;
        v->channel().allOK = false;
        gSource = 1;

        page->AddTemp(0, 0);

        QFile file("./cammer11/template1.bmp");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_GT(bytes.size(), 30);
        // Bytes 28 and 29 of a BMP file are the little-endian bits per pixel of its info header.
        EXPECT_EQ(quint8(bytes[28]) | (quint8(bytes[29]) << 8), color ? 32 : 8) << "bits per pixel";
        const QImage image = QImage::fromData(bytes, "BMP");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(v->channel().imageWidth, v->channel().imageHeight));
        if (!color) {
            EXPECT_EQ(image.format(), QImage::Format_Indexed8);
            // The grey palette must be exactly the window's grey colour table.
            EXPECT_EQ(image.colorTable(), window->grayColorTable());
        }
        const int bpp = color ? 4 : 1;
        for (int y = 0; y < image.height(); ++y) {
            const unsigned char* line = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                // The frame is stored row by row without padding; a grey width of 62 makes the BMP
                // rows carry two padding bytes, which the scan-line reading skips.
                const unsigned char* want = frame.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(bpp);
                if (color) {
                    const QRgb got = reinterpret_cast<const QRgb*>(line)[x];
                    // Colour frame bytes are in blue, green, red order within each 4-byte pixel.
                    ASSERT_EQ(qBlue(got), want[0]) << x << "," << y;
                    ASSERT_EQ(qGreen(got), want[1]) << x << "," << y;
                    ASSERT_EQ(qRed(got), want[2]) << x << "," << y;
                } else {
                    ASSERT_EQ(line[x], want[0]) << x << "," << y;
                }
            }
        }
    }
};

TEST_F(DrawRoiTemplateFilesTest, ColourTemplateIs32Bit)
{
    addAndReadBack(true, 64);
}

TEST_F(DrawRoiTemplateFilesTest, GreyTemplateIs8BitWithTheGreyPalette)
{
    addAndReadBack(false, 62);
}

// A colour template is kept in its file, not in memory: the editor shows
// what the file holds, and nothing of a file that no longer holds it.
TEST_F(DrawRoiTemplatesTest, AddedColourTemplateIsShownFromItsFile)
{
    build(1, QJsonObject{{"color", true}});
    CammerWidget* v = view(0);
    ASSERT_TRUE(v->channel().colorMode);
    window->setCurCamera(0);
    window->setEditDetect(0);
    setSlots(v, 0, 3, {0});
    std::vector<unsigned char> frame = pattern(v);
    // Byte 3 of every pixel is the alpha byte.
    for (size_t i = 3; i < frame.size(); i += 4)
        frame[i] = 0xFF;  // opaque, as cameras deliver colour frames
    v->channel().grabBuffer = frame;
    v->channel().allOK = false;
    gSource = 1;

    page->AddTemp(0, 0);

    const TemplateFrame& slot = v->channel().templateBuf[0][1];
    // The slot refers to the written file.
    EXPECT_EQ(QFileInfo(slot.file()).canonicalFilePath(), QFileInfo("./cammer11/template1.bmp").canonicalFilePath());
    // One byte per pixel stays resident: the 8-bit image, not the colour frame.
    EXPECT_EQ(slot.residentBytes(), size_t(v->channel().pixelCount)) << "only the 8-bit image stays in memory";

    // Template source; stepping from slot 0 reaches slot 1.
    gSource = 0;
    v->channel().curTemplate = 0;
    page->SlotTempNext();
    ASSERT_EQ(v->channel().curTemplate, 1);
    // The shown buffer is the colour frame read back from the file.
    EXPECT_EQ(v->channel().showBuffer, frame);

    QImage other(v->channel().imageWidth, v->channel().imageHeight, QImage::Format_RGB32);
    other.fill(Qt::red);
    // The file is replaced by a red picture of the same size.
    ASSERT_TRUE(other.save("./cammer11/template1.bmp"));
    // Two steps over slots 0 and 1 come back to slot 1, which is read from its file again.
    page->SlotTempNext();
    page->SlotTempNext();
    ASSERT_EQ(v->channel().curTemplate, 1);
    // The replaced file is not shown; the buffer is all zeros.
    EXPECT_EQ(v->channel().showBuffer, std::vector<unsigned char>(frame.size(), 0)) << "black, not the other picture";
}

TEST_F(DrawRoiTemplatesTest, AddFromLiveRetrainsAtOnceAndRecordsFromRecentNgOnlyMarks)
{
    useDatabases();
    build(2);
    for (int c = 0; c < 2; ++c) {
        setSlots(view(c), 0, 3, {0});
        view(c)->channel().allOK = false;
        // The valid masks are released so the check can see whether training ran.
        view(c)->pRecong->validMask[0].release();
    }
    window->setCurDetect(0);
    window->setEditDetect(0);

    gSource = 1;
    // An add from live trains at once: the mask is filled, detection 0 is forced OK, the view's
    // detect type is ADDTEMP_DETECT and no retraining is marked.
    page->AddTemp(0, 0);
    EXPECT_FALSE(view(0)->pRecong->validMask[0].empty()) << "trained";
    EXPECT_TRUE(view(0)->channel().forcedOK[0]);
    EXPECT_EQ(view(0)->detectType, ADDTEMP_DETECT);
    EXPECT_FALSE(page->needRetrain[0]);

    gSource = 2;
    std::vector<unsigned char> ng = pattern(view(1));
    // The first byte marks this NG frame among the patterns.
    ng[0] = 201;
    ASSERT_TRUE(view(1)->channel().storeHistory(0, 0, ng.data()));
    // One picture stored, with ring position 0 on show.
    view(1)->channel().historyPos[0] = 1;
    view(1)->channel().historyShow = 0;
    // An add from the recent NG source copies the picture on show, does not train, and only marks
    // camera 1 for retraining.
    page->AddTemp(1, 0);
    EXPECT_EQ(usedSlots(view(1), 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(templateOf(view(1), 0, 1), ng) << "the NG picture on show";
    EXPECT_TRUE(view(1)->pRecong->validMask[0].empty()) << "not trained";
    EXPECT_FALSE(view(1)->channel().forcedOK[0]);
    EXPECT_NE(view(1)->detectType, ADDTEMP_DETECT);
    EXPECT_TRUE(page->needRetrain[1]);

    const QStringList remarks = recordRemarks(QStringLiteral("operate"), 1);
    EXPECT_EQ(remarks, QStringList{lanStr(kRowTemplateAdded).arg(1)});
}

// A ring slot no NG has filled holds no picture: adding from it is refused
// with a message, and no slot, file or retraining follows.
TEST_F(DrawRoiTemplatesTest, AddFromAnEmptyRecentNgSlotIsRefused)
{
    struct Case
    {
        const char* name;
        int fill;  // NG pictures stored so far
        int shown; // ring position on show
    };
    // For example, fill 3 with position 7 on show: position 7 is past the three stored pictures.
    const Case cases[] = {
        {"nothing stored since the start", 0, 0},
        {"position beyond the fill", 2, 2},
        {"position beyond the fill, ring wrapped once", 3, 7},
    };
    useDatabases();
    build(1);
    CammerWidget* v = view(0);
    window->setEditDetect(0);
    v->channel().allOK = false;
    gSource = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir("./cammer11").removeRecursively();
        setSlots(v, 0, 3, {0});
        // Every ring slot is cleared first, so only this row's pictures are stored.
        for (int pos = 0; pos < CammerWidget::kHistory; ++pos)
            v->channel().clearHistory(0, pos);
        for (int pos = 0; pos < c.fill; ++pos)
            putNg(v, 0, pos, 1);
        // The ring's fill: the number of pictures stored so far.
        v->channel().historyPos[0] = c.fill;
        v->channel().historyShow = c.shown;
        page->needRetrain[0] = false;

        prompts().expectMessage();
        page->AddTemp(0, 0);
        EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(720)});
        prompts().verifyAndReset();

        EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0}));
        EXPECT_EQ(v->channel().templateCount[0], 1);
        EXPECT_EQ(QDir("./cammer11").entryList({"template*"}, QDir::Files), QStringList());
        EXPECT_FALSE(page->needRetrain[0]);
    }
    // A marker closes the test, so anything queued before it is written.
    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("operate"));
    EXPECT_EQ(recordRemarks(QStringLiteral("operate"), 1), QStringList{QStringLiteral("end")});
}

// The slot the editor chose still has its file written on a writer thread,
// past the time the screen may wait for it: the template is not added (in
// memory or on disk), the operator is told that the disk is busy and a line
// says which template waited.
TEST_F(DrawRoiTemplatesTest, AddWhoseSlotIsStillBeingWrittenIsNotAddedAndSaysWhy)
{
    build(1);
    CammerWidget* v = view(0);
    setSlots(v, 0, 5, {0, 1});
    v->channel().grabBuffer = pattern(v);
    v->channel().allOK = false;
    v->channel().forcedOK[0] = false;
    window->setCurDetect(0);
    gSource = 1;
    const std::vector<unsigned char> before = templateOf(v, 0, 2);
    {
        // The writer thread and context must stay alive until the held write has finished.
        BackgroundWriter writer(QStringLiteral("template files"), 4, lcTemplatesTest());
        QObject context;
        // Holds the write of this one path for five times the wait the editor allows, scaled.
        qntest::HeldFlush disk({QStringLiteral("cammer11/template2.bmp")},
                               qntest::scaled(5 * ChannelFiles::kTemplateWaitMs));
        const std::vector<unsigned char> other(size_t(v->channel().frameBytes), 99);
        // Queues a different frame (99 everywhere) for slot 2, the slot the add will choose.
        ASSERT_TRUE(ChannelFiles(v->channel()).writeTemplateLater(0, 2, other.data(), writer, &context,
                                                                  [](bool, const QString&) {}));
        // Waits until the writer is inside the held write.
        ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000)));

        prompts().expectMessage();
        qntest::LogCapture logged;
        // AddTemp returns false when the slot's file is still being written.
        EXPECT_FALSE(page->AddTemp(0, 0));
        // The disk is still held, so the editor gave up waiting instead of waiting out the write.
        EXPECT_FALSE(disk.passed()) << "the editor waited for the file";
        EXPECT_EQ(prompts().shownTexts(), QStringList{ChannelFiles::busyMessage()});
        prompts().verifyAndReset();
        EXPECT_TRUE(logged.has(QtWarningMsg, QStringLiteral("camera 1 detection 1 template 2 not taken: its file was "
                                                            "still being written")))
            << logged.dump();
        EXPECT_TRUE(logged.has(QtWarningMsg, QStringLiteral("template not added"))) << logged.dump();
        EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0, 1}));
        EXPECT_EQ(v->channel().templateCount[0], 2);
        EXPECT_EQ(templateOf(v, 0, 2), before);
        // The held write has not finished, so no file exists yet.
        EXPECT_FALSE(QFile::exists("./cammer11/template2.bmp"));
        EXPECT_FALSE(v->channel().forcedOK[0]) << "nothing judged as added";
        // Releases the write and waits for the writer to go idle before it goes out of scope.
        disk.open();
        ASSERT_TRUE(writer.waitIdle(qntest::scaled(10000)));
    }
}

// The template file cannot be written whole: a message, the log, no
// record, no retraining, the slots as they were and the file a restart
// would load untouched.
TEST_F(DrawRoiTemplatesTest, AddThatCannotStoreItsFileChangesNothing)
{
    struct Case
    {
        const char* name;
        std::vector<int> used;  // of 5 slots
        std::vector<std::pair<QString, int>> files;  // name, age in seconds
        const char* blocked;    // a folder in place of this file, or null
        bool fullDisk;
    };
    // A folder in place of the slot 2 file; a 1024-byte file size limit with every slot used; a
    // folder at template4 while template7 of a larger limit stays.
    const Case cases[] = {
        {"a folder in the file's place", {0, 1}, {{"template0.bmp", 500}, {"template1.bmp", 400}}, "template2.bmp",
         false},
        {"a full disk with every slot used",
         {0, 1, 2, 3, 4},
         {{"template0.bmp", 500}, {"template3.bmp", 400}, {"template1.bmp", 300}},
         nullptr,
         true},
        {"a file of a former larger limit stays", {0, 1, 2, 3, 4}, {{"template0.bmp", 500}, {"template7.bmp", 400}},
         "template4.bmp", false},
    };
    useDatabases();
    build(1);
    CammerWidget* v = view(0);
    window->setCurDetect(0);
    gSource = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir("./cammer11").removeRecursively();
        QMap<QString, QByteArray> before;
        for (const auto& f : c.files) {
            writeAged("./cammer11/" + f.first, f.second, "old " + f.first.toUtf8());
            before.insert(f.first, "old " + f.first.toUtf8());
        }
        if (c.blocked) {
            // A folder with a child at the file path means the file cannot be created there.
            ASSERT_TRUE(QDir().mkpath(QStringLiteral("./cammer11/%1/keep").arg(QLatin1String(c.blocked))));
        }
        setSlots(v, 0, 5, c.used);
        std::vector<std::vector<unsigned char>> frames;
        for (int slot = 0; slot < 5; ++slot)
            frames.push_back(templateOf(v, 0, slot));
        v->channel().grabBuffer = pattern(v);
        v->channel().allOK = false;
        v->channel().forcedOK[0] = false;
        v->pRecong->validMask[0].release();

        prompts().expectMessage();
        qntest::LogCapture logged;
        bool added = true;
        if (c.fullDisk) {
            // The limit holds only inside this scope, around the add.
            qntest::FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.isSet());
            added = page->AddTemp(0, 0);
        } else {
            added = page->AddTemp(0, 0);
        }
        EXPECT_FALSE(added);
        // The failure message is the text of row 731.
        EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(731)});
        prompts().verifyAndReset();
        EXPECT_TRUE(logged.has(QtWarningMsg, QStringLiteral("template not added"))) << logged.dump();

        EXPECT_EQ(usedSlots(v, 0), c.used);
        EXPECT_EQ(v->channel().templateCount[0], int(c.used.size()));
        for (int slot = 0; slot < 5; ++slot)
            EXPECT_EQ(templateOf(v, 0, slot), frames[size_t(slot)]) << "slot " << slot;
        EXPECT_TRUE(v->pRecong->validMask[0].empty()) << "not retrained";
        EXPECT_FALSE(v->channel().forcedOK[0]);
        // Every file that was there keeps its content.
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(programDir.readFile("cammer11/" + it.key()), it.value()) << it.key().toStdString();
        // Nothing half written is left beside them.
        QStringList expected = before.keys();
        if (c.blocked)
            expected << QLatin1String(c.blocked);
        expected.sort();
        EXPECT_EQ(QDir("./cammer11").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  expected);
    }
    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("operate"));
    EXPECT_EQ(recordRemarks(QStringLiteral("operate"), 1), QStringList{QStringLiteral("end")});
}

// ---------------------------------------------------------------------------
// Deleting

TEST_F(DrawRoiTemplatesTest, DeleteCurrentRefusesSlot0AndFreesAnother)
{
    useDatabases();
    build(1);
    CammerWidget* v = view(0);
    setSlots(v, 0, 5, {0, 2, 3});
    for (int slot : {0, 2, 3})
        writeAged(QStringLiteral("./cammer11/template%1.bmp").arg(slot), 100);
    window->setCurCamera(0);
    window->setEditDetect(0);
    gSource = 0;

    // Slot 0 cannot be deleted: the message of kRowFirstTemplate is shown and nothing changes.
    v->channel().curTemplate = 0;
    prompts().expectMessage();
    page->SlotTempDeleteCur();
    EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(kRowFirstTemplate)});
    prompts().verifyAndReset();
    EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0, 2, 3}));

    v->channel().curTemplate = 2;
    // Answering no to the question keeps both the slot and the file.
    prompts().expectQuestion(false);
    page->SlotTempDeleteCur();
    prompts().verifyAndReset();
    EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0, 2, 3})) << "answered no";
    EXPECT_TRUE(QFile::exists("./cammer11/template2.bmp"));

    // Answering yes frees slot 2, removes its file, marks retraining and shows slot 3, the next
    // used slot.
    prompts().expectQuestion(true);
    page->SlotTempDeleteCur();
    EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(kRowDeleteTemplate)});
    prompts().verifyAndReset();
    EXPECT_EQ(usedSlots(v, 0), (std::vector<int>{0, 3}));
    EXPECT_EQ(v->channel().templateCount[0], 2);
    EXPECT_FALSE(QFile::exists("./cammer11/template2.bmp"));
    EXPECT_TRUE(QFile::exists("./cammer11/template3.bmp"));
    EXPECT_TRUE(page->needRetrain[0]);
    EXPECT_EQ(v->channel().curTemplate, 3) << "the next template in use";
    EXPECT_EQ(v->channel().showBuffer, templateOf(v, 0, 3));

    // One remark records the deletion, with arguments 1 and 3.
    EXPECT_EQ(recordRemarks(QStringLiteral("operate"), 1), QStringList{lanStr(kRowTemplateDeleted).arg(1).arg(3)});
}

// A template's file cannot be removed (a folder of that name): its slot
// stays, the operator is told, and no deletion is recorded, since the next
// start would load the template again. For one template nothing else
// changes; deleting all clears what could go.
TEST_F(DrawRoiTemplatesTest, DeleteWhoseFileStaysKeepsTheSlot)
{
    struct Case
    {
        const char* name;
        std::function<void(DrawROIWidget&)> act;
        std::vector<int> left;
        int shown;
    };
    // Deleting the current template asks a question and then shows the failure message of row 732;
    // deleting all shows only that message.
    const Case cases[] = {
        {"the current template",
         [](DrawROIWidget& page) {
             prompts().expectQuestion(true);
             prompts().expectMessage();
             page.SlotTempDeleteCur();
             EXPECT_EQ(prompts().shownTexts(), (QStringList{lanStr(kRowDeleteTemplate), lanStr(732)}));
         },
         {0, 2, 3}, 2},
        {"all templates",
         [](DrawROIWidget& page) {
             prompts().expectMessage();
             page.SlotTempDeleteAll();
             EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(732)});
         },
         {0, 2}, 0},
    };
    // One camera with the record database, editing detection 0 on the template source.
    CammerWidget* v = editTemplatesOfOneCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir("./cammer11").removeRecursively();
        setSlots(v, 0, 5, {0, 2, 3});
        writeAged("./cammer11/template0.bmp", 100);
        writeAged("./cammer11/template3.bmp", 100);
        // A folder at the path of the slot 2 file keeps the file from being removed.
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("./cammer11/template2.bmp/keep")));
        v->channel().curTemplate = 2;
        page->needRetrain[0] = false;

        c.act(*page);
        prompts().verifyAndReset();
        EXPECT_EQ(usedSlots(v, 0), c.left);
        EXPECT_EQ(v->channel().templateCount[0], int(c.left.size()));
        // The current template stays on slot 2 after the failed single deletion, and goes to 0
        // after deleting all.
        EXPECT_EQ(v->channel().curTemplate, c.shown);
        EXPECT_TRUE(QFileInfo(QStringLiteral("./cammer11/template2.bmp/keep")).isDir());
    }
    // Deleting all removed template3, whose file could go; template0 stays as slot 0 is kept.
    EXPECT_FALSE(QFile::exists("./cammer11/template3.bmp")) << "what could go went";

    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("operate"));
    EXPECT_EQ(recordRemarks(QStringLiteral("operate"), 1), QStringList{QStringLiteral("end")});
    // No remark was written for either deletion.
    EXPECT_TRUE(recordRemarks(QStringLiteral("run")).isEmpty());
}

// The slot on show may be free (stepping found no template): deleting it
// asks nothing, removes nothing and records nothing.
TEST_F(DrawRoiTemplatesTest, DeleteOnAFreeSlotRecordsNothing)
{
    struct Case
    {
        const char* name;
        std::vector<int> used;
        int shown;
    };
    const Case cases[] = {
        {"free slot between used ones", {0, 3}, 2},
        {"no template taught", {}, 2},
        {"last slot, freed before", {0, 1}, 4},
    };
    CammerWidget* v = editTemplatesOfOneCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shown slot is free in every row.
        setSlots(v, 0, 5, c.used);
        // A stale file of the free slot stays for resampling to tidy.
        writeAged(QStringLiteral("./cammer11/template%1.bmp").arg(c.shown), 100);
        v->channel().curTemplate = c.shown;
        page->needRetrain[0] = false;

        page->SlotTempDeleteCur();  // no box scripted: a question fails the test

        EXPECT_EQ(usedSlots(v, 0), c.used);
        EXPECT_EQ(v->channel().templateCount[0], int(c.used.size()));
        EXPECT_TRUE(QFile::exists(QStringLiteral("./cammer11/template%1.bmp").arg(c.shown)));
        EXPECT_FALSE(page->needRetrain[0]);
        EXPECT_EQ(v->channel().curTemplate, c.shown);
    }
    // A marker closes the test, so anything queued before it is written.
    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("operate"));
    EXPECT_EQ(recordRemarks(QStringLiteral("operate"), 1), QStringList{QStringLiteral("end")});
}

TEST_F(DrawRoiTemplatesTest, DeleteAllWithSeparateSamplingTouchesTheChosenCameraOnly)
{
    useDatabases();
    // The hub collects the sync requests the deletion sends.
    qntest::FakeNetworkHub hub;
    build(3);
    // Separate sampling is switched on after the page is built.
    live.isSeparateSampling = 1;
    for (int c = 0; c < 3; ++c) {
        for (int d = 0; d < gDNum; ++d) {
            // Every camera and detection gets slots 0, 1 and 3 with their files.
            setSlots(view(c), d, 4, {0, 1, 3});
            for (int slot : {0, 1, 3})
                writeAged(QStringLiteral("./cammer%1%2/template%3.bmp").arg(c + 1).arg(d + 1).arg(slot), 10);
        }
        view(c)->channel().curTemplate = 3;
    }
    // Camera 1 is the chosen one; the others must be untouched.
    window->setCurCamera(1);

    page->SlotTempDeleteAll();

    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        for (int d = 0; d < gDNum; ++d) {
            const QString folder = QStringLiteral("./cammer%1%2").arg(c + 1).arg(d + 1);
            const QStringList left = QDir(folder).entryList({"template*"}, QDir::Files, QDir::Name);
            if (c == 1) {
                EXPECT_EQ(usedSlots(view(c), d), (std::vector<int>{0}));
                EXPECT_EQ(view(c)->channel().templateCount[d], 1);
                EXPECT_EQ(left, QStringList{"template0.bmp"});
            } else {
                EXPECT_EQ(usedSlots(view(c), d), (std::vector<int>{0, 1, 3}));
                EXPECT_EQ(left, (QStringList{"template0.bmp", "template1.bmp", "template3.bmp"}));
            }
        }
        // Only camera 1 is marked for retraining and goes back to template 0.
        EXPECT_EQ(page->needRetrain[c], c == 1);
        EXPECT_EQ(view(c)->channel().curTemplate, c == 1 ? 0 : 3);
    }
    // One sync request; its arrays pair by position, camera 1 with detection 0 and camera 1 with
    // detection 1.
    ASSERT_EQ(hub.syncTempLists().size(), 1);
    EXPECT_EQ(hub.syncTempLists().first(),
              (QJsonObject{{"camera", QJsonArray{1, 1}}, {"detect", QJsonArray{0, 1}}}));
    // Deleting all writes one "run" record with the text of kRowAllDeleted.
    EXPECT_EQ(recordRemarks(QStringLiteral("run"), 1), QStringList{lanStr(kRowAllDeleted)});
}

// ---------------------------------------------------------------------------
// Stepping

TEST_F(DrawRoiTemplatesTest, TemplateSteppingSkipsFreeSlotsAndStopsWithNoneInUse)
{
    build(1);
    CammerWidget* v = view(0);
    window->setCurCamera(0);
    window->setEditDetect(1);
    gSource = 0;
    // Detection 1 with slots 0 and 3 in use.
    setSlots(v, 1, 5, {0, 3});
    // Camera 1, detection 2, slot 3.
    writeAged("./cammer12/template3.bmp", 3600);

    v->channel().curTemplate = 0;
    // Stepping back from 0 wraps to slot 3, skipping the free slots.
    page->SlotTempLast();
    EXPECT_EQ(v->channel().curTemplate, 3);
    EXPECT_EQ(v->channel().showBuffer, templateOf(v, 1, 3));
    // The template time is the file's modification time in the format yyyy-MM-dd hh.mm.ss.
    EXPECT_EQ(gTempTime, QFileInfo("./cammer12/template3.bmp").lastModified().toString("yyyy-MM-dd hh.mm.ss"));
    page->SlotTempNext();
    EXPECT_EQ(v->channel().curTemplate, 0);
    page->SlotTempNext();
    EXPECT_EQ(v->channel().curTemplate, 3);

    // No slot in use: the search ends, the slot and the display stay.
    setSlots(v, 1, 5, {});
    v->channel().curTemplate = 2;
    std::fill(v->channel().showBuffer.begin(), v->channel().showBuffer.end(), 77);
    page->SlotTempNext();
    page->SlotTempLast();
    EXPECT_EQ(v->channel().curTemplate, 2);
    EXPECT_EQ(v->channel().showBuffer, std::vector<unsigned char>(v->channel().showBuffer.size(), 77));
}

TEST_F(DrawRoiTemplatesTest, RecentNgRingStepsWithinItsFill)
{
    struct Case
    {
        int fill;
        bool next;
        int from;
        int to;
    };
    // A fill larger than the ring (25) steps over positions 0 to 9, as 9 to 0 and 0 to 9 show; an
    // empty ring stays at 0.
    const Case cases[] = {
        {3, true, 0, 1}, {3, true, 1, 2}, {3, true, 2, 0}, {3, false, 0, 2},
        {25, true, 8, 9}, {25, true, 9, 0}, {25, false, 0, 9}, {0, true, 0, 0}, {0, false, 0, 0},
    };
    build(1);
    CammerWidget* v = view(0);
    window->setCurCamera(0);
    window->setEditDetect(0);
    gSource = 2;
    for (int pos = 0; pos < CammerWidget::kHistory; ++pos)
        putNg(v, 0, pos, static_cast<unsigned char>(100 + pos));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fill " << c.fill << (c.next ? " next from " : " last from ") << c.from);
        v->channel().historyPos[0] = c.fill;
        v->channel().historyShow = c.from;
        c.next ? page->SlotTempNext() : page->SlotTempLast();
        EXPECT_EQ(v->channel().historyShow, c.to);
        // An empty ring shows no picture, so only the position is checked.
        if (c.fill > 0) {
            EXPECT_EQ(v->channel().showBuffer[0], 100 + c.to);
        }
    }
}

// ---------------------------------------------------------------------------
// Result pictures

class DrawRoiPicturesTest : public DrawRoiTemplatesTest
{
protected:
    // `count` pictures "pic<n>.jpg" in a result folder, pic0 the oldest;
    // picture n is n pixels wide (1 + n % 50) so a loaded one is known.
    void makePictures(const QString& folder, int count)
    {
        QDir().mkpath(folder);
        for (int n = 0; n < count; ++n) {
            // The width 1 + n % 50 tells a loaded picture apart: picture 249 is 50 wide.
            QImage image(1 + n % 50, 4, QImage::Format_RGB32);
            image.fill(Qt::gray);
            // The number has three digits (pic007); picture n is n - count seconds old, so pic000
            // is the oldest.
            const QString path = QStringLiteral("%1/pic%2.jpg").arg(folder).arg(n, 3, 10, QLatin1Char('0'));
            ASSERT_TRUE(image.save(path, "JPG"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(n - count),
                                         QFileDevice::FileModificationTime));
        }
    }

    QStringList rangeItems() const
    {
        QStringList items;
        for (int i = 0; i < page->cmbRange->count(); ++i)
            items << page->cmbRange->itemText(i);
        return items;
    }

    // The NG pictures of camera 1, first detection: `count` of them in a
    // folder of their own.
    void openNgPictures(int count)
    {
        if (!page)
            build(1);
        // Each count gets its own folder, so rows do not share pictures.
        const QString folder = QDir::current().filePath(QStringLiteral("results/ng%1").arg(count));
        makePictures(folder, count);
        window->setResultDir(0, 0, 0, folder);
        window->setCurCamera(0);
        window->setEditDetect(0);
        // Source 4 is the NG pictures.
        page->SlotChangeSource(4);
    }
};

TEST_F(DrawRoiPicturesTest, PicturesAreListedNewestFirstInRangesOfAHundred)
{
    openNgPictures(250);
    EXPECT_EQ(gSource, 4);
    // NG pictures, not OK ones.
    EXPECT_EQ(page->picIsOK, 0);
    EXPECT_EQ(page->picCount(), 250);
    // 250 pictures fill three ranges of 100, the last holding 50.
    EXPECT_EQ(rangeItems(), (QStringList{"1~100", "101~200", "201~300"}));
    EXPECT_EQ(page->picIndex(), 0);
    // Index 0 is the newest picture, pic249.
    EXPECT_EQ(page->picName(), "pic249");
    EXPECT_EQ(page->picImage().width(), 1 + 249 % 50);

    // Stepping wraps inside the range.
    page->SlotTempLast();
    // Stepping back from 0 wraps to 99, the end of the first range: 249 - 99 gives pic150.
    EXPECT_EQ(page->picIndex(), 99);
    EXPECT_EQ(page->picName(), "pic150");
    EXPECT_EQ(page->picImage().width(), 1 + 150 % 50);
    page->SlotTempNext();
    EXPECT_EQ(page->picIndex(), 0);

    // The third range starts at index 200: 249 - 200 gives pic049.
    page->cmbRange->setCurrentIndex(2);
    EXPECT_EQ(page->picIndex(), 200);
    EXPECT_EQ(page->picName(), "pic049");
    page->SlotTempLast();
    // The third range holds only 50 pictures, so wrapping back ends at 249, not 299.
    EXPECT_EQ(page->picIndex(), 249) << "the range's last picture";
    page->SlotTempNext();
    EXPECT_EQ(page->picIndex(), 200);
}

TEST_F(DrawRoiPicturesTest, RangeItemsCoverOnlyPicturesThatExist)
{
    struct Case
    {
        int count;
        QStringList items;
    };
    // Even no pictures gives one range; 101 pictures need a second one.
    for (const Case& c : {Case{0, {"1~100"}}, Case{100, {"1~100"}}, Case{101, {"1~100", "101~200"}}}) {
        SCOPED_TRACE(c.count);
        openNgPictures(c.count);
        EXPECT_EQ(page->picCount(), c.count);
        EXPECT_EQ(rangeItems(), c.items);
        if (c.count == 0) {
            EXPECT_EQ(page->picName(), QString());
            // With no pictures, stepping stays on index 0.
            page->SlotTempNext();
            EXPECT_EQ(page->picIndex(), 0);
        }
    }
}

}  // namespace
