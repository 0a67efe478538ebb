// The product-flow and camera-device base classes: the shape their
// declarations promise, the id list and the do-nothing defaults.
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>
#include <QtCore/QStringList>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "act_proc_interface.h"

namespace {

// The declarations: a plain device list, an abstract QObject flow whose
// hooks take what callers hand them and give nothing back.
static_assert(!std::is_polymorphic_v<CamDevices_Interface>, "a plain class without virtual operations");
// Tests build CamDevices_Interface on the stack with no arguments, and this checks at compile time
// that they can.
static_assert(std::is_default_constructible_v<CamDevices_Interface>);
// The id list comes from a const call and is returned by value, so each comparison works on a
// copy.
static_assert(std::is_same_v<decltype(&CamDevices_Interface::getAllCamsIDs), QStringList (CamDevices_Interface::*)() const>);
// The list is taken by value; the tests hand it the temporary that infos() returns.
static_assert(std::is_same_v<decltype(&CamDevices_Interface::resetCameraBaseInfos),
                             void (CamDevices_Interface::*)(QList<CameraBaseInfo>)>);
static_assert(std::is_same_v<decltype(CameraBaseInfo::id), QString>);
static_assert(std::is_base_of_v<QObject, Product_Interface>);
// MinimalFlow becomes concrete by overriding RunProductFlow alone, so that is the only operation a
// flow has to supply.
static_assert(std::is_abstract_v<Product_Interface>);
// These signatures fix every hook to return void, which is what the file's leading comment means
// by giving nothing back.
static_assert(std::is_same_v<decltype(&Product_Interface::PushMsg2APP_OnFinishUnitWork_RunResult),
                             void (Product_Interface::*)(FlowUnit_Passport)>);
static_assert(std::is_same_v<decltype(&Product_Interface::PushMsg2Subscriber_DetectInfoOnce),
                             void (Product_Interface::*)(const QJsonObject&)>);
static_assert(std::is_same_v<decltype(&Product_Interface::Statistics_insertOnceDetectend),
                             void (Product_Interface::*)(QMap<QString, SCollect_Unit>)>);
static_assert(std::is_same_v<decltype(&Product_Interface::Statistics_updateCycleRecord), void (Product_Interface::*)()>);
static_assert(std::is_same_v<decltype(&Product_Interface::WorkRX_RunTrain_Var), void (Product_Interface::*)(int)>);

// Wraps each id in a CameraBaseInfo with its other fields defaulted, keeping the order, duplicates
// and empty strings exactly as given.
QList<CameraBaseInfo> infos(const QStringList& ids)
{
    QList<CameraBaseInfo> out;
    for (const QString& id : ids)
        out.append(CameraBaseInfo{id});
    return out;
}

// One test case: name becomes the test's name, so each must be unique and usable as an identifier.
struct IdsRow {
    const char* name;
    std::vector<QStringList> resets;  // handed to resetCameraBaseInfos in turn
    QStringList expected;
};

class CamDevicesTest : public ::testing::TestWithParam<IdsRow>
{
};

// Each list in resets replaces the one before it. For example, {a,b,c} followed by {z} must give
// {z}, and a row with no resets must give the empty list.
TEST_P(CamDevicesTest, IdsAreThoseOfTheLastListInItsOrder)
{
    const IdsRow& row = GetParam();
    CamDevices_Interface devices;
    for (const QStringList& ids : row.resets)
        devices.resetCameraBaseInfos(infos(ids));
    EXPECT_EQ(devices.getAllCamsIDs(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CamDevicesTest,
    ::testing::Values(IdsRow{"FreshIsEmpty", {}, {}},
                      IdsRow{"ThreeInTheGivenOrder", {{"cam-2", "cam-0", "cam-1"}}, {"cam-2", "cam-0", "cam-1"}},
                      IdsRow{"ResetReplacesNotAppends", {{"a", "b", "c"}, {"z"}}, {"z"}},
                      IdsRow{"ResetToEmpty", {{"a"}, {}}, {}},
                      IdsRow{"DuplicateAndEmptyIdsAreKept", {{"x", "", "x"}}, {"x", "", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A flow that gives only the one operation it must.
class MinimalFlow : public Product_Interface
{
public:
    using Product_Interface::Product_Interface;
    // Returns true without reading its argument; no test here calls it.
    bool RunProductFlow(const QJsonObject&) override { return true; }
    // Reads the base's _isRunning flag, which is reachable from this subclass, so the tests can
    // check that nothing sets it.
    bool running() const { return _isRunning; }
};
// The inherited constructor takes the parent; the tests build flows with a parent and with a null
// one.
static_assert(std::is_constructible_v<MinimalFlow, QObject*>, "built with its parent");

// A flow that takes every hook, to show the calls reach it.
class RecordingFlow : public MinimalFlow
{
public:
    using MinimalFlow::MinimalFlow;
    // Each override only appends its tag, so the order of calls shows that dispatch reached this
    // class.
    void PushMsg2APP_OnFinishUnitWork_RunResult(FlowUnit_Passport) override { calls << "passport"; }
    void PushMsg2Subscriber_DetectInfoOnce(const QJsonObject&) override { calls << "detectInfo"; }
    void Statistics_insertOnceDetectend(QMap<QString, SCollect_Unit>) override { calls << "insertOnce"; }
    void Statistics_updateCycleRecord() override { calls << "updateCycle"; }
    void WorkRX_RunTrain_Var(int) override { calls << "train"; }
    QStringList calls;
};

// Calls all five hooks through a base reference, with non-empty arguments, in the order the
// recording test expects.
void callEveryHook(Product_Interface& flow)
{
    FlowUnit_Passport passport;
    passport.unitName = QStringLiteral("unit");
    flow.PushMsg2APP_OnFinishUnitWork_RunResult(passport);
    flow.PushMsg2Subscriber_DetectInfoOnce(QJsonObject{{"detect", 1}});
    QMap<QString, SCollect_Unit> units;
    units.insert(QStringLiteral("camera 1"), SCollect_Unit{});
    flow.Statistics_insertOnceDetectend(units);
    flow.Statistics_updateCycleRecord();
    flow.WorkRX_RunTrain_Var(3);
}

TEST(ProductInterface, ConstructsUnderItsParentNotRunningWithoutMembersOfItsOwn)
{
    QObject parent;
    auto* flow = new MinimalFlow(&parent);
    EXPECT_EQ(flow->parent(), &parent);
    EXPECT_TRUE(parent.children().contains(flow));
    EXPECT_FALSE(flow->running());
    const QMetaObject& meta = Product_Interface::staticMetaObject;
    EXPECT_STREQ(meta.className(), "Product_Interface");
    EXPECT_EQ(meta.superClass(), &QObject::staticMetaObject);
    // Equal method and property counts with QObject mean Product_Interface adds no signals, slots,
    // invokables or properties of its own.
    EXPECT_EQ(meta.methodCount(), QObject::staticMetaObject.methodCount()) << "no signals or slots of its own";
    EXPECT_EQ(meta.propertyCount(), QObject::staticMetaObject.propertyCount());
}

TEST(ProductInterface, HooksNotTakenByAFlowDoNothing)
{
    QObject parent;
    MinimalFlow flow(&parent);
    flow.setObjectName(QStringLiteral("flow"));
    // The spy counts only emissions after this point, so the rename just above is not counted.
    QSignalSpy renamed(&flow, &QObject::objectNameChanged);
    callEveryHook(flow);
    EXPECT_FALSE(flow.running());
    EXPECT_EQ(flow.parent(), &parent);
    // The default hooks must leave the flow exactly as it was: no children, no dynamic properties,
    // the same name and parent, and not running.
    EXPECT_TRUE(flow.children().isEmpty());
    EXPECT_TRUE(flow.dynamicPropertyNames().isEmpty());
    EXPECT_EQ(flow.objectName(), QStringLiteral("flow"));
    EXPECT_EQ(renamed.count(), 0);
}

TEST(ProductInterface, HooksAreVirtualSoAFlowsOwnAreCalled)
{
    // A null parent is accepted; the stack object owns itself.
    RecordingFlow flow(nullptr);
    callEveryHook(flow);
    EXPECT_EQ(flow.calls, (QStringList{"passport", "detectInfo", "insertOnce", "updateCycle", "train"}));
    EXPECT_FALSE(flow.running());
}

}  // namespace
