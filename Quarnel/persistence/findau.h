#pragma once

#include <QtCore/QString>

class DiskManager;

// One-off mounting of a USB stick for a job such as the statistics export.
// Both use the station mount points of the USB-stick monitor and take what
// they mount into its list, so the monitor neither mounts it again nor leaves
// it behind when it goes. Neither ever unmounts anything: a stick the image
// copier writes to stays where it is.

// A USB stick with a FAT, NTFS or exFAT file system, off the system disk:
// one the monitor has mounted already is used where it is, else the first
// by device name is mounted on a free mount point. Returns the mount point
// the job writes to ("/mnt", "/mnt0" ... under the root), or an empty string.
// A job that writes there takes pickStick(monitor, StickPick::MountForJob)
// instead, which names the device too.
QString FindAU();
QString FindAU(DiskManager& monitor);

// The fixed-device variant: "/dev/sdb1", else "/dev/sdc1", when that device
// is a USB stick. True when one of them is mounted on a station mount point.
bool FindU_ByManual();
bool FindU_ByManual(DiskManager& monitor);
