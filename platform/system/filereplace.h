#pragma once

#include <QtCore/QString>

// The last step of writing a file whole: the finished `temporary` takes the
// place of `target` in one step, so that a reader, or the next start after a
// power cut, finds either the old file or the whole new one. Both must be on
// one file system. False when the rename fails; `temporary` is then left
// where it was and `target` as it was.
bool replaceFileInOneStep(const QString& temporary, const QString& target);
