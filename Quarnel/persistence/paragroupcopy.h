#pragma once

#include <functional>

#include <QtCore/QString>
#include <QtCore/QStringList>

// Parameter groups on disk: one folder per group under "./paraGroup" with a
// "PARAM.db" and the template folders "cammer<c><d>". Group names come from
// folder listings, the settings screen and remote clients, so they are checked
// against one safe pattern, and every copy and removal is done with Qt's file
// classes inside folders whose canonical paths were checked; no name ever
// reaches a shell. Shared by the Modbus group change and the settings
// screen's group restore.
namespace paragroup {

constexpr const char* kGroupFolder = "paraGroup";
constexpr const char* kParamDb = "PARAM.db";
// Working folder of a restore in the program folder; removed when done.
constexpr const char* kStagingFolder = ".paraGroupRestore";
// Working folder of a backup in the program folder; removed when done.
constexpr const char* kBackupStagingFolder = ".paraGroupBackup";
constexpr const char* kDefaultGroup = "default";
// The stored group index: the group's position in groupFolders(), -1 for
// "default".
constexpr const char* kGroupIndexFile = "sysadd.txt";
constexpr int kMaxNameChars = 64;

// A name that may become a folder name: letters of any script, digits, "_"
// and "-", with single dots between such runs; at most kMaxNameChars.
bool isSafeGroupName(const QString& name);

// What a name typed for a new or overwritten group is.
enum class NameCheck { Ok, Empty, Default, Unsafe };

// A name a backup may use: letters of any script, digits, "_" and "-" only,
// at most kMaxNameChars, and not the factory group "default" in any letter
// case (a folder "Default" beside it would shadow it on a stick or a
// case-blind disk).
NameCheck checkNewGroupName(const QString& name);

// The group folders under <programDir>/paraGroup ("default" included), in
// character-code order: the list a group index counts in.
QStringList groupFolders(const QString& programDir);

// "cammer12" for camera 1 and detection 2 (both counted from 1).
QString templateFolderName(int camera, int detect);

// The content of kGroupIndexFile for a stored index ("2\n").
QByteArray groupIndexText(int index);

// Makes group `name` the program folder's settings: its "PARAM.db" and its
// template folders, with the group index naming it (kGroupIndexFile), are
// first copied whole into the staging folder, each file read back and
// checked against what was read while copying, and flushed; only then are the
// template folders of the layout in use (`cameras` x `detections`) and those
// the group brings, "PARAM.db" and the index replaced under a journal, and the
// replaced ones put back should a rename or the check of what was placed
// fail. So the next start finds the new settings under the new index, or the
// old ones under the old. Other files of the group folder (the factory files
// of "default") stay where they are. False, with the reason in `error`, when
// the program folder was left as it was (or, should putting back fail too,
// with the staging folder kept for recoverInterrupted).
bool restoreGroup(const QString& programDir, const QString& name, int cameras, int detections,
                  QString* error = nullptr);

// The listed group (not "default") whose folder name equals `name` without
// regard to letter case, spelled as on disk; empty when there is none.
QString existingGroupSpelling(const QString& programDir, const QString& name);

// Saves the program folder's "PARAM.db" and the template folders of the
// layout in use (`cameras` x `detections`; a missing one is left out) as
// group `name`: all is copied into the staging folder, each file read back
// and checked against what was read while copying, and the names checked,
// before the group folder is swapped in whole; an old
// folder of that name comes back should the swap fail. False, with the
// reason in `error`, when the group folder was left as it was.
bool backupGroup(const QString& programDir, const QString& name, int cameras, int detections,
                 QString* error = nullptr);

// Settles a restore or backup that a power cut interrupted, before
// "PARAM.db" is opened: a swap that had placed and checked everything keeps
// it, any other is undone, so the folder holds the old set or the whole new
// group. False when a journal could not be read or an entry could not be
// put back (the work folder is then kept with what it holds, for the next
// start or a person), or a work folder could not be removed.
bool recoverInterrupted(const QString& programDir);

// Test seam: called after each step of a swap (each rename, then the mark
// that it is done, counted from 1); true stops the swap there as a power cut
// would, leaving everything for recoverInterrupted. Empty: never stops.
void setSwapStopForTest(std::function<bool(int step)> stop);

// Removes the folder of group `name` (never "default"); a link goes, not
// what it points to.
bool removeGroup(const QString& programDir, const QString& name, QString* error = nullptr);

// Whether `copy` holds the same names, kinds and file sizes as `original`,
// all the way down; the first difference goes to `error`.
bool sameTree(const QString& original, const QString& copy, QString* error = nullptr);

}  // namespace paragroup
