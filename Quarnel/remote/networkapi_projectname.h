#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QJsonObject;

// Readers of the project routes' inputs. Pure functions, shared with the
// fuzz target: a project name comes from a remote client and ends up in
// file paths, so it is taken apart here and nowhere else.
namespace projectname {

// Key of the name in change_project's body.
constexpr const char* kBodyKey = "change_project";

enum class Check { Ok, Empty, BadFormat };

// The body's name; empty when missing or not a string.
QString fromBody(const QJsonObject& body);

// Empty, or holding anything but ASCII letters, digits, "-" and "_", or
// longer than a group folder name may be: BadFormat.
Check check(const QString& name);

// The names a client may switch to, in the order of `folders`: those that
// pass `check`, "default" left out.
QStringList offered(const QStringList& folders);

}  // namespace projectname
