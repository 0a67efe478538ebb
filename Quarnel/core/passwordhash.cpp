/*
 * Creates and checks PBKDF2-SHA-256 password hash texts. make draws a fresh salt from the system
 * source and derives the key at the process-wide iteration count. verify parses the stored text
 * strictly, re-derives with the stored salt and count, and compares the two keys. The default
 * count is a relaxed atomic shared by all threads, and it only affects new hashes.
 */
#include "passwordhash.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtNetwork/QPasswordDigestor>

namespace PasswordHash {

namespace {

QAtomicInteger<int> gIterations(kDefaultIterations);

int clampIterations(int iterations)
{
    return qBound(kMinIterations, iterations, kMaxIterations);
}

// Strict base64: only the canonical padded form of its own bytes is accepted.
bool decodeBase64(const QString& text, QByteArray* out)
{
    if (text.isEmpty())
        return false;
    const QByteArray ascii = text.toLatin1();
    // toLatin1 replaces characters beyond Latin-1 with '?', so a text that does not survive the
    // round trip is refused instead of being decoded.
    if (QString::fromLatin1(ascii) != text)
        return false;
    const QByteArray::FromBase64Result r =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding and comparing refuses every non-canonical text, such as missing padding or
    // non-zero unused bits, so one salt or key has exactly one accepted text.
    if (!r || r.decoded.toBase64() != ascii)
        return false;
    *out = r.decoded;
    return true;
}

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& stored, Parsed* parsed)
{
    // Longer than any form this code makes: not worth splitting.
    if (stored.size() > 256)
        return false;
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme))
        return false;
    const QString& count = parts[1];
    // At most 7 digits, each one checked, so toInt cannot overflow, and signs or blanks that toInt
    // would accept are refused; the range check follows.
    if (count.isEmpty() || count.size() > 7)
        return false;
    for (const QChar c : count)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int iterations = count.toInt();
    if (iterations < kMinIterations || iterations > kMaxIterations)
        return false;
    if (!decodeBase64(parts[2], &parsed->salt) || !decodeBase64(parts[3], &parsed->key))
        return false;
    if (parsed->salt.size() < kMinSaltBytes || parsed->salt.size() > kMaxSaltBytes ||
        parsed->key.size() != kKeyBytes)
        return false;
    parsed->iterations = iterations;
    return true;
}

QByteArray derive(const QString& plain, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, plain.toUtf8(), salt,
                                              iterations, kKeyBytes);
}

bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte is visited whatever the first difference, so the time depends only on the length.
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QString make(const QString& plain, int iterations)
{
    // Zero or a negative count means the current default; the count is then clamped, so 10 becomes
    // 1000.
    const int n = clampIterations(iterations > 0 ? iterations : defaultIterations());
    // kSaltBytes / 4 words of 32 bits fill exactly kSaltBytes bytes, as long as kSaltBytes is a
    // multiple of 4.
    QVector<quint32> words(kSaltBytes / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray salt(reinterpret_cast<const char*>(words.constData()), kSaltBytes);
    const QByteArray key = derive(plain, salt, n);
    const QLatin1Char sep('$');
    return QString(QLatin1String(kScheme)) + sep + QString::number(n) + sep +
           QString::fromLatin1(salt.toBase64()) + sep + QString::fromLatin1(key.toBase64());
}

bool isHashForm(const QString& stored)
{
    Parsed parsed;
    return parse(stored, &parsed);
}

bool verify(const QString& plain, const QString& stored)
{
    Parsed parsed;
    if (!parse(stored, &parsed))
        return false;
    return equalInConstantTime(derive(plain, parsed.salt, parsed.iterations), parsed.key);
}

int defaultIterations()
{
    return gIterations.loadRelaxed();
}

void setDefaultIterations(int iterations)
{
    gIterations.storeRelaxed(clampIterations(iterations));
}

}  // namespace PasswordHash
