// Feeds arbitrary text to the reading of a stored statistics day, the shift
// sums and the writing back. Nothing may crash or overflow; every count list
// read must hold 24 slots; the sums must agree with the lists; and the day
// written from what was read must read back to the same text.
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

namespace {

void checkDetect(const CountDetect& d)
{
    if (d.OK.size() != 24 || d.NG.size() != 24)
        std::abort();
    long long ok = 0;
    for (int v : d.OK) {
        if (v < 0)
            std::abort();
        ok += v;
    }
    const long long expected = ok > 2147483647LL ? 2147483647LL : ok;
    if (d.allDay.ok != expected || d.morning.ok > d.allDay.ok || d.night.ok > d.allDay.ok ||
        d.morning.ok < 0 || d.night.ok < 0)
        std::abort();
}

void checkCamera(const CountCamera& c)
{
    for (const CountDetect& d : c.data)
        checkDetect(d);
    checkDetect(c.cycle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    // The first bytes choose the shift hours, so the split is fuzzed as well.
    if (size >= 4) {
        model->morningsStart = data[0] % 24;
        model->morningsEnd = data[1] % 24;
        model->nightStart = data[2] % 24;
        model->nightEnd = data[3] % 24;
        data += 4;
        size -= 4;
    }

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CountGroupList list;
    ResStatisticsParam::StuCountFromJson(list, QJsonDocument::fromJson(bytes).object());
    model->calcCount(list);
    for (const CountGroup& g : list.groups) {
        if (g.morningStart < 0 || g.morningStart > 23 || g.nightStart < 0 || g.nightStart > 23)
            std::abort();
        for (const CountCamera& c : g.datas)
            checkCamera(c);
        checkCamera(g.total);
    }

    const QByteArray once =
        QJsonDocument(ResStatisticsParam::StuCountToJson(list)).toJson(QJsonDocument::Compact);
    CountGroupList again;
    ResStatisticsParam::StuCountFromJson(again, QJsonDocument::fromJson(once).object());
    const QByteArray twice =
        QJsonDocument(ResStatisticsParam::StuCountToJson(again)).toJson(QJsonDocument::Compact);
    if (once != twice)
        std::abort();
    return 0;
}
