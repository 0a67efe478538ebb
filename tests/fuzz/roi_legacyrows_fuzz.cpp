// Feeds arbitrary rows of the older per-camera ROI tables to the import: one
// row per line, its name, a blank, then its value ("ROI0-3 3 25 100 0 1 0 0
// 60 70 160 170"). The import must keep every limit and leave a store whose
// document reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "camerachannel.h"
#include "cammersingleton.h"
#include "globals.h"

namespace {

class FuzzView : public CameraChannel
{
public:
    FuzzView()
    {
        imageWidth = 64;
        imageHeight = 48;
        fullScaleX = 1920.0f / 64.0f;
        fullScaleY = 1080.0f / 48.0f;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The import reports impossible counts; thousands of lines a second would
// only slow the fuzzer down.
void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto previous = qInstallMessageHandler(ignoreMessages);
    (void)previous;
    gShowW = 1920;
    gShowH = 1080;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QHash<QString, QString> rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank > 0)
            rows.insert(line.left(blank), line.mid(blank + 1));
    }

    FuzzView view;
    auto store = std::make_unique<CammerSingleton>(&view, 0);
    store->LoadDatafromRows([&rows](const QString& name, QString& value) {
        const auto it = rows.constFind(name);
        if (it == rows.cend())
            return false;
        value = it.value();
        return true;
    });
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        check(store->roiCount[d] >= 0 && store->roiCount[d] <= CammerSingleton::kRois);
        for (int r = 0; r < store->roiCount[d]; ++r) {
            check(store->roiOutput[r] >= 0 && store->roiOutput[r] < CammerSingleton::kOutputs);
            const RePolygon& polygon = store->polygons[d][r];
            check(polygon.count >= 0 && polygon.count <= CammerSingleton::kMaxPolygonPoints);
            if (store->roiType[d][r] == CammerSingleton::kRoiRect) {
                const QRect& rect = store->rects[d][r].rect;
                check(rect.left() <= rect.right() && rect.top() <= rect.bottom());
            }
        }
    }

    QJsonArray rois;
    store->GetAllROIs(rois);
    FuzzView again;
    auto reloaded = std::make_unique<CammerSingleton>(&again, 0);
    reloaded->SetAllROIs(rois);
    for (int d = 0; d < CammerSingleton::kDetections; ++d)
        check(reloaded->roiCount[d] == store->roiCount[d]);
    return 0;
}
