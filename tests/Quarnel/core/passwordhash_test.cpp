/*
 * Checks PasswordHash, which turns a password into the text "pbkdf2-sha256$count$salt$key" and
 * checks a password against such text. One test reads a made hash field by field, and a table runs
 * verify over good and broken stored texts, including ones made by Python's hashlib. Another test
 * shows that each make draws its own salt, and the last shows how the iteration count is clamped
 * and carried inside the hash. The default count is process-wide state that tests lower with
 * setDefaultIterations; the fixture puts it back after each test.
 */
#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include "passwordhash.h"

namespace {

// Restores the default work factor after tests that lower it.
class PasswordHashTest : public ::testing::Test
{
protected:
    // TearDown runs after every test body, including one whose checks failed, so a lowered count
    // never carries over into the next test.
    void TearDown() override { PasswordHash::setDefaultIterations(PasswordHash::kDefaultIterations); }
};

TEST_F(PasswordHashTest, MadeHashHasTheStoredFormAndFitsTheField)
{
    // make without a count uses the default, so field 1 below must read kDefaultIterations.
    const QString hash = PasswordHash::make(QStringLiteral("9173"));
    // Splitting on '$' must give exactly four fields: scheme, count, base64 salt and base64 key.
    // Base64 itself has no '$', so a fifth field would mean a malformed hash.
    const QStringList parts = hash.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4) << hash.toStdString();
    EXPECT_EQ(parts[0], QString("pbkdf2-sha256"));
    EXPECT_EQ(parts[1].toInt(), PasswordHash::kDefaultIterations);
    EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1()).size(), PasswordHash::kSaltBytes);
    EXPECT_EQ(QByteArray::fromBase64(parts[3].toLatin1()).size(), PasswordHash::kKeyBytes);
    EXPECT_LE(hash.toUtf8().size(), 99);  // 100-byte field with its zero
    EXPECT_TRUE(PasswordHash::isHashForm(hash));
    // The plain password must appear nowhere in the stored text.
    EXPECT_FALSE(hash.contains(QLatin1String("9173")));
}

struct VerifyCase
{
    const char* name;
    QString plain;
    QString stored;
    bool expected;
};

TEST_F(PasswordHashTest, VerifyTable)
{
    // Every hash made below, h9173 included, carries this floor count and costs the least work.
    PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
    const QString hostile = QStringLiteral("x' OR '1'='1\"; DROP TABLE sysparam;-- %1");
    const QString h9173 = PasswordHash::make(QStringLiteral("9173"));
    const QString hHostile = PasswordHash::make(hostile);
    // A null QString is hashed here and checked below against the empty literal, so verify must
    // treat the two alike.
    const QString hEmpty = PasswordHash::make(QString());
    const QString hWide = PasswordHash::make(QStringLiteral("密码パス"));
    // Made elsewhere (Python's hashlib.pbkdf2_hmac, salt "0123456789abcdef"),
    // so a service tool's hashes check here.
    const QString python9173 = QStringLiteral(
        "pbkdf2-sha256$10000$MDEyMzQ1Njc4OWFiY2RlZg==$S35A5Xap1OMR3XjlhSgC1uHzg/7/Xldc+wxab5J91Y4=");
    const QString pythonWide = QStringLiteral(
        "pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$FN/YRwbrqMjGd663C+f2ni5YBVGooq4Wv5xZfOeBEmg=");
    // Each row holds a name for the failure message, the plain password, the stored text and
    // whether verify must accept it. The count replacements only change h9173 if its count field
    // reads "1000", the floor set above. "999", "1000001" and "+1000" must then be refused.
    // "missing field" keeps three fields and "extra field" adds a fifth. The key rows swap in a
    // 16-byte key, drop the trailing '=' padding, or change one base64 character of the key.
    const VerifyCase cases[] = {
        {"right password", "9173", h9173, true},
        {"hash made by another program", "9173", python9173, true},
        {"wrong password, other program", "9137", python9173, false},
        {"non-ASCII, other program", QStringLiteral("密码"), pythonWide, true},
        {"wrong password", "9174", h9173, false},
        {"prefix of the password", "917", h9173, false},
        {"longer than the password", "91730", h9173, false},
        {"quotes and SQL kept as text", hostile, hHostile, true},
        {"hostile text against another hash", hostile, h9173, false},
        {"empty password", "", hEmpty, true},
        {"non-ASCII password", QStringLiteral("密码パス"), hWide, true},
        {"plain text is no hash", "9173", "9173", false},
        {"empty stored text", "", "", false},
        {"other scheme", "9173", QString(h9173).replace("sha256", "sha1"), false},
        {"missing field", "9173", h9173.section('$', 0, 2), false},
        {"extra field", "9173", h9173 + "$x", false},
        {"iterations below the floor", "9173", QString(h9173).replace("$1000$", "$999$"), false},
        {"iterations above the ceiling", "9173", QString(h9173).replace("$1000$", "$1000001$"), false},
        {"iterations with a sign", "9173", QString(h9173).replace("$1000$", "$+1000$"), false},
        {"salt not base64", "9173", h9173.section('$', 0, 1) + "$*salt*$" + h9173.section('$', 3), false},
        {"key of the wrong length", "9173",
         h9173.section('$', 0, 2) + "$" + QString::fromLatin1(QByteArray(16, 'k').toBase64()), false},
        {"key without padding", "9173", python9173.left(python9173.size() - 1), false},
        {"one key bit changed", "9173", QString(python9173).replace("+wxab", "+wxac"), false},
    };
    for (const VerifyCase& c : cases) {
        EXPECT_EQ(PasswordHash::verify(c.plain, c.stored), c.expected) << c.name;
        // A stored text that verify accepts must also pass isHashForm, so the two checks never
        // disagree on an accepted hash.
        if (c.expected) {
            EXPECT_TRUE(PasswordHash::isHashForm(c.stored)) << c.name;
        }
    }
}

TEST_F(PasswordHashTest, SaltIsFreshForEveryHash)
{
    PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
    const QString a = PasswordHash::make(QStringLiteral("9173"));
    const QString b = PasswordHash::make(QStringLiteral("9173"));
    // Same password and same count, so only field 2, the salt, can make the texts differ; both
    // must still verify.
    EXPECT_NE(a, b);
    EXPECT_NE(a.section('$', 2, 2), b.section('$', 2, 2));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("9173"), a));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("9173"), b));
}

TEST_F(PasswordHashTest, WorkFactorStaysWithinItsLimits)
{
    // 10 is below the floor, so the setter clamps it up to kMinIterations rather than refusing it;
    // make's explicit 5 is clamped the same way, as field 1 of its result shows.
    PasswordHash::setDefaultIterations(10);
    EXPECT_EQ(PasswordHash::defaultIterations(), PasswordHash::kMinIterations);
    EXPECT_EQ(PasswordHash::make(QStringLiteral("a"), 5).section('$', 1, 1).toInt(),
              PasswordHash::kMinIterations);
    // A hash made with one count checks after the default changed.
    const QString h = PasswordHash::make(QStringLiteral("a"), 2000);
    // verify must take the count from field 1 of the stored text, not from the default, so the
    // hash made at 2000 still checks after the default moves.
    PasswordHash::setDefaultIterations(PasswordHash::kDefaultIterations);
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("a"), h));
}

}  // namespace
