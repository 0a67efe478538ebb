#pragma once

#include <QtCore/QString>

// Stored passwords: "pbkdf2-sha256$<iterations>$<base64 salt>$<base64 key>",
// PBKDF2 with HMAC-SHA-256 (Qt's QPasswordDigestor), a 16-byte salt from the
// system's random source and a 32-byte key. About 90 characters, so it fits
// the 100-byte password fields of the parameter set and the accounts.
namespace PasswordHash {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kDefaultIterations = 50000;
constexpr int kMinIterations = 1000;
// A stored text cannot ask for more work than this at a check.
constexpr int kMaxIterations = 1000000;
constexpr int kSaltBytes = 16;
constexpr int kMinSaltBytes = 8;
constexpr int kMaxSaltBytes = 64;
constexpr int kKeyBytes = 32;

// The hash form of `plain` (its UTF-8 bytes) with a fresh salt. `iterations`
// 0 means the current default; other values are kept within the limits above.
QString make(const QString& plain, int iterations = 0);

// Whether `stored` is a well-formed hash text within the limits above.
bool isHashForm(const QString& stored);

// Whether `plain` is the password behind the hash text `stored`; false for
// anything that is not a hash text. The keys are compared in constant time.
bool verify(const QString& plain, const QString& stored);

// Iterations of new hashes. Tests and fuzzing lower it to keep runs short;
// the count is stored in every hash, so checks never depend on it.
int defaultIterations();
void setDefaultIterations(int iterations);

}  // namespace PasswordHash
