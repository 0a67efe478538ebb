// Feeds arbitrary text to the reading of "resstatistics.json". Nothing may
// crash; every shift hour read must be a clock hour; the hours read must
// compare equal to themselves in checkParam; the shift labels stay within
// one day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "resstatistics.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    model->dayStart = 1718000000u;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    model->laodConfigFromJson(json);

    const int hours[] = {model->morningsStart, model->morningsEnd, model->nightStart,
                         model->nightEnd};
    for (int h : hours)
        if (h < 0 || h > 23)
            std::abort();
    if (!json.contains(QStringLiteral("time")) && model->dayStart != 1718000000u)
        std::abort();

    QJsonObject same{{QStringLiteral("morningsStart"), hours[0]},
                     {QStringLiteral("morningsEnd"), hours[1]},
                     {QStringLiteral("nightStart"), hours[2]},
                     {QStringLiteral("nightEnd"), hours[3]}};
    if (model->checkParam(same))
        std::abort();
    if (same.value(QStringLiteral("time")).toString() != QString::number(model->dayStart))
        std::abort();
    for (ShiftType shift : {Morning, Night, AllDay})
        if (model->getShiftTimeList(shift).size() > 24 || model->getRes(shift, true, 8, 8).size() > 24)
            std::abort();
    (void)model->getCurDBDate();
    return 0;
}
