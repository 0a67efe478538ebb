/*
 * Tests the rights an account record holds and the names it may take. Each record carries two
 * trees, permissions and specialPermissions, where each tree is an array of categories and each
 * category holds its items under "childs". Rights are read by item name through
 * getPermissionByObjectName. Numeric action codes map to item names by category bit and position.
 * Given trees merge into a record's existing items. Account names are checked before they become a
 * face snapshot path.
 */
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include "accountmanager.h"
#include "platformpaths.h"

namespace {

// The twelve item names exactly as the trees spell them in objectName; a lookup with any other
// spelling reads false.
const char* const kKeys[] = {"inputAndOuput", "advanceParam",   "newAccount", "networkParam",
                             "addTemplate",   "notDetectCur",   "retrain",    "stopDetect",
                             "deleteTemplate", "systemParam",   "adjustArea", "specialFeatures"};

// The right each role holds by default: module rights from administrators on,
// operation and setting rights from operators on, the special features only
// for the manufacturer.
bool expectedRight(int role, const QString& key)
{
    // specialFeatures is tested first because it is the one item that only the manufacturer role
    // holds.
    if (key == QLatin1String("specialFeatures"))
        return role == manufacturerAccount;
    // The > comparisons need the role constants to rise with rank, so that "above operator" means
    // administrator or manufacturer.
    if (key == QLatin1String("inputAndOuput") || key == QLatin1String("advanceParam")
        || key == QLatin1String("newAccount") || key == QLatin1String("networkParam"))
        return role > operatorAccount;
    // Every role above none holds the remaining operation and setting items; for role 0 all twelve
    // read false.
    return role > noneAccount;
}

AccountInfo ofRole(int role)
{
    AccountInfo info;
    info.accounttype = role;
    // resetAllPermission builds the trees from accounttype, so the type must be set before this
    // call.
    info.resetAllPermission();
    return info;
}

QJsonObject itemOf(const AccountInfo& info, const QString& key)
{
    // Both trees are searched, and the first child with a matching objectName wins; no match gives
    // an empty object, which callers test with isEmpty.
    for (const QJsonArray& tree : {info.permissions, info.specialPermissions})
        for (const QJsonValue& cat : tree)
            for (const QJsonValue& child : cat.toObject().value(QStringLiteral("childs")).toArray())
                if (child.toObject().value(QStringLiteral("objectName")).toString() == key)
                    return child.toObject();
    return QJsonObject();
}

TEST(AccountRights, EveryRoleHoldsItsDefaultRightsForAllTwelveKeys)
{
    // One role value per rank, from none (0) to manufacturer (8).
    for (int role : {0, 1, 2, 4, 8}) {
        const AccountInfo info = ofRole(role);
        for (const char* key : kKeys) {
            SCOPED_TRACE(testing::Message() << "role " << role << ", " << key);
            EXPECT_EQ(info.getPermissionByObjectName(QLatin1String(key)), expectedRight(role, QLatin1String(key)));
        }
        // "none" is the name given to codes without an item, so no role may hold it.
        EXPECT_FALSE(info.getPermissionByObjectName(QStringLiteral("none"))) << role;
    }
    // A record reset to nobody holds nothing.
    AccountInfo nobody = ofRole(8);
    // reset drops the type to 0 and clears every right, even the manufacturer's.
    nobody.reset();
    EXPECT_EQ(nobody.accounttype, 0);
    for (const char* key : kKeys)
        EXPECT_FALSE(nobody.getPermissionByObjectName(QLatin1String(key))) << key;
}

TEST(AccountRights, CodesNameTheItemAtTheirCategoryBitAndPosition)
{
    // The code of an item is its category's bit plus 0x100 shifted by its
    // place in the category, in tree order.
    const AccountInfo root = ofRole(8);
    int found = 0;
    for (const QJsonArray& tree : {root.permissions, root.specialPermissions}) {
        for (const QJsonValue& catValue : tree) {
            const QJsonObject cat = catValue.toObject();
            const QString catKey = cat.value(QStringLiteral("objectName")).toString();
            // Maps each category name to its bit; any other category name gives 0 and stops the
            // test.
            const int bit = catKey == QLatin1String("advancePermission")    ? 1
                            : catKey == QLatin1String("operatorPermission") ? 2
                            : catKey == QLatin1String("settingPermission")  ? 4
                            : catKey == QLatin1String("manufacturerPermission") ? 8
                                                                                : 0;
            ASSERT_NE(bit, 0) << catKey.toStdString();
            const QJsonArray childs = cat.value(QStringLiteral("childs")).toArray();
            for (int i = 0; i < childs.size(); ++i) {
                // For example, the third item (i = 2) of the category with bit 2 gets code 2 |
                // 0x400 = 0x402.
                const int code = bit | (0x100 << i);
                EXPECT_EQ(getPermissionNameByEnum(static_cast<OperateAction>(code)),
                          childs.at(i).toObject().value(QStringLiteral("objectName")).toString())
                    << std::hex << code;
                ++found;
            }
        }
    }
    // Twelve items spread over three ordinary categories and one special category.
    EXPECT_EQ(found, 12);
    EXPECT_EQ(root.permissions.size(), 3);
    EXPECT_EQ(root.specialPermissions.size(), 1);
}

TEST(AccountRights, CodesWithoutAnItemNeedARightNobodyHas)
{
    // Each code lacks exactly one category bit with one item position: it has no bit, several
    // bits, several positions, or a position its category does not reach.
    for (int code : {0, 0x103, 0x8008, 0xffff, 0x2002, 0x108 | 0x200}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        EXPECT_EQ(getPermissionNameByEnum(static_cast<OperateAction>(code)), QStringLiteral("none"));
        EXPECT_FALSE(ofRole(8).getPermissionByObjectName(getPermissionNameByEnum(static_cast<OperateAction>(code))));
    }
    // These actions carry no item, so they also map to "none".
    EXPECT_EQ(getPermissionNameByEnum(switchAccount), QStringLiteral("none"));
    EXPECT_EQ(getPermissionNameByEnum(adminOrManufacturer), QStringLiteral("none"));
}

TEST(AccountRights, MergeTakesOnlyValuesOfItemsTheRecordHas)
{
    AccountInfo admin = ofRole(2);
    const AccountInfo before = admin;
    const QJsonArray given{
        QJsonObject{{"objectName", "operatorPermission"},
                    {"textName", "renamed"},
                    {"childs", QJsonArray{QJsonObject{{"objectName", "retrain"}, {"textName", "x"}, {"value", false}},
                                          QJsonObject{{"objectName", "unknownItem"}, {"value", true}}}}},
        QJsonObject{{"objectName", "unknownCategory"},
                    {"childs", QJsonArray{QJsonObject{{"objectName", "addTemplate"}, {"value", false}}}}},
    };
    // The merge takes only the values of items the record already has under a matching category;
    // unknown items and unknown categories are dropped.
    admin.updatePermission(given);

    for (const char* key : kKeys) {
        // Only retrain is changed by the given tree, because addTemplate came under a category the
        // record lacks.
        const bool expected = QLatin1String(key) == QLatin1String("retrain") ? false : before.getPermissionByObjectName(QLatin1String(key));
        EXPECT_EQ(admin.getPermissionByObjectName(QLatin1String(key)), expected) << key;
    }
    // Texts and keys stay the record's own; nothing is added.
    QJsonObject retrain = itemOf(admin, QStringLiteral("retrain"));
    EXPECT_EQ(retrain.value("textName"), itemOf(before, QStringLiteral("retrain")).value("textName"));
    EXPECT_TRUE(itemOf(admin, QStringLiteral("unknownItem")).isEmpty());
    EXPECT_EQ(AccountInfo::findCategory(admin.permissions, "operatorPermission").value("textName"),
              AccountInfo::findCategory(before.permissions, "operatorPermission").value("textName"));
    EXPECT_EQ(admin.permissions.size(), before.permissions.size());
}

TEST(AccountRights, MergeLeavesTheOtherTreeAndMissingKeysAlone)
{
    const QJsonArray manufacturer{QJsonObject{
        {"objectName", "manufacturerPermission"},
        {"childs", QJsonArray{QJsonObject{{"objectName", "specialFeatures"}, {"value", true}}}}}};

    AccountInfo admin = ofRole(2);
    // updatePermission merges into permissions only, so a category from the special tree finds
    // nothing to match.
    admin.updatePermission(manufacturer);  // a category of the other tree
    EXPECT_FALSE(admin.getPermissionByObjectName("specialFeatures"));
    admin.updateAllPermission(QJsonObject{{"unrelated", manufacturer}});
    EXPECT_FALSE(admin.getPermissionByObjectName("specialFeatures"));
    // updateAllPermission sends a tree to the matching record tree by its key; an unknown key is
    // ignored.
    admin.updateAllPermission(QJsonObject{{"specialPermissions", manufacturer}});
    EXPECT_TRUE(admin.getPermissionByObjectName("specialFeatures"));

    // An item given without a value loses its value and reads false.
    admin.updatePermission(QJsonArray{QJsonObject{
        {"objectName", "settingPermission"}, {"childs", QJsonArray{QJsonObject{{"objectName", "systemParam"}}}}}});
    EXPECT_FALSE(admin.getPermissionByObjectName("systemParam"));
    EXPECT_FALSE(itemOf(admin, "systemParam").contains("value"));
    // Sibling items in the same category keep their values.
    EXPECT_TRUE(admin.getPermissionByObjectName("adjustArea"));
}

TEST(AccountRights, ARoleChangeAloneChangesNoRight)
{
    AccountInfo info = ofRole(1);
    // Rights stay as they were built until resetAllPermission rebuilds them from the new type.
    info.accounttype = 8;
    EXPECT_FALSE(info.getPermissionByObjectName("networkParam"));
    EXPECT_FALSE(info.getPermissionByObjectName("specialFeatures"));
    info.resetAllPermission();
    EXPECT_TRUE(info.getPermissionByObjectName("networkParam"));
    EXPECT_TRUE(info.getPermissionByObjectName("specialFeatures"));
}

TEST(AccountNames, NewNamesThatCouldLeaveTheFaceFolderAreRefused)
{
    struct Row
    {
        QString name;
        bool valid;
    };
    // Refused names include empty ones, names with path separators, names starting with a dot or
    // holding "..", control characters, and an invisible direction mark.
    const Row rows[] = {
        {"op1", true},          {"王工", true},       {"a.b", true},  {"", false},
        {"../x", false},        {"a/b", false},      {"a\\b", false}, {"..", false},
        {".hidden", false},     {"a..b", false},     {QStringLiteral("a\nb"), false},
        {QStringLiteral("a\tb"), false}, {QString(QChar(0x7f)), false}, {QStringLiteral("a\u200eb"), false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AccountManager::isValidAccountName(r.name), r.valid) << r.name.toStdString();
        // A refused name yields an empty path, so no file is created outside account/.
        const QString path = AccountManager::faceSnapshotPath(r.name);
        if (r.valid)
            EXPECT_EQ(path, PlatformPaths::programPath(QStringLiteral("account/") + r.name + QStringLiteral(".bmp")));
        else
            EXPECT_TRUE(path.isEmpty()) << r.name.toStdString();
    }
}

}  // namespace
