#pragma once

#include <QtCore/QString>

class QFileInfo;
class StickCopy;

// The all-files export takes the whole program folder to a stick. The
// account store holds the accounts' password hashes and their faces, every
// parameter file the settings password's hash, and the face pictures show
// who works here: who may set the station up need not take them home. Only
// the roles that manage the accounts (administrator, manufacturer) take it
// all; anybody else gets each "PARAM.db" without its settings password (a
// set loaded from it keeps the target's own) and no account store and face
// pictures, so groups and templates still move.
namespace allfilesexport {

// The account logged in now may take the account store and faces along.
bool mayTakeAccounts();

// Copies the program folder's entry `entry` to `target` on the stick. Files
// written without the password go through `scratch`, a folder of the
// caller's. Any thread.
void copyEntry(StickCopy& stick, const QFileInfo& entry, const QString& target, bool withAccounts,
               const QString& scratch);

}  // namespace allfilesexport
