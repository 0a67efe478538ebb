/*
 * Chooses a USB stick for a job through a `DiskManager`. `listedSticks` and `isStillThere` accept
 * only sticks whose recorded mount path still has that device mounted. `pickStick` either takes
 * the first listed stick or filters the present sticks by file system, prefers ones the monitor
 * already holds, and mounts the choice via `mountForJob`. `FindAU` and `FindU_ByManual` wrap this,
 * and their no-argument forms use the `DiskManager` singleton.
 */
#include "findau.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <algorithm>

#include "diskmanager.h"

Q_LOGGING_CATEGORY(lcFindAU, "quarnel.persistence.usbjob")

namespace {

bool isExportFileSystem(const QString& type)
{
    // The file system type must match one of these strings exactly, case included.
    static const QStringList types = {QStringLiteral("vfat"), QStringLiteral("ntfs"),
                                      QStringLiteral("exfat")};
    return types.contains(type);
}

}  // namespace

QVector<StickChoice> listedSticks(const DiskManager& monitor)
{
    QVector<StickChoice> sticks;
    for (const UPanInfo& stick : monitor.getDiskList()) {
        // A mount path alone is not enough: `isMounted` must confirm the device at that path, so
        // stale entries are skipped.
        if (!stick.mountPath.isEmpty() && DiskManager::isMounted(stick.mountPath, stick.device))
            sticks.append(StickChoice{stick.mountPath, stick.device, stick.uuid});
    }
    return sticks;
}

bool isStillThere(const StickChoice& stick)
{
    return !stick.isEmpty() && DiskManager::isMounted(stick.mountPath, stick.device);
}

StickChoice pickStick(DiskManager& monitor, StickPick how)
{
    if (how == StickPick::Listed)
        return listedSticks(monitor).value(0);

    qCInfo(lcFindAU) << "findAU";
    QVector<UPanInfo> candidates;
    for (const UPanInfo& stick : monitor.presentSticks())
        if (isExportFileSystem(stick.fsType))
            candidates.append(stick);
    if (candidates.isEmpty())
        return StickChoice();

    // A stick the monitor holds needs no command; among those, its list order.
    const QVector<UPanInfo> held = monitor.getDiskList();
    // The rank is the position in the monitor's list, matched on both uuid and device; a stick not
    // held ranks `held.size()`, after every held one.
    auto rank = [&held](const UPanInfo& stick) {
        for (int i = 0; i < held.size(); ++i)
            if (held.at(i).uuid == stick.uuid && held.at(i).device == stick.device)
                return i;
        return int(held.size());
    };
    // A stable sort keeps the `presentSticks` order among sticks of equal rank.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&rank](const UPanInfo& a, const UPanInfo& b) { return rank(a) < rank(b); });

    const UPanInfo& pick = candidates.first();
    qCInfo(lcFindAU) << "FindAU" << "pickdev" << pick.device;
    const QString path = monitor.mountForJob(pick);
    // The job writes only while this device is the one on top there.
    if (path.isEmpty() || !DiskManager::isMounted(path, pick.device))
        return StickChoice();
    return StickChoice{path, pick.device, pick.uuid};
}

QString FindAU()
{
    return FindAU(*DiskManager::getInstance());
}

QString FindAU(DiskManager& monitor)
{
    return pickStick(monitor, StickPick::MountForJob).mountPath;
}

bool FindU_ByManual()
{
    return FindU_ByManual(*DiskManager::getInstance());
}

bool FindU_ByManual(DiskManager& monitor)
{
    const QVector<UPanInfo> sticks = monitor.presentSticks();
    // "/dev/sdb1" is tried first; a device that is not present is skipped, and the first one that
    // mounts ends the search.
    for (const QString& device : {QStringLiteral("/dev/sdb1"), QStringLiteral("/dev/sdc1")}) {
        const auto it = std::find_if(sticks.cbegin(), sticks.cend(),
                                     [&device](const UPanInfo& s) { return s.device == device; });
        if (it == sticks.cend())
            continue;
        if (!monitor.mountForJob(*it).isEmpty())
            return true;
    }
    return false;
}
