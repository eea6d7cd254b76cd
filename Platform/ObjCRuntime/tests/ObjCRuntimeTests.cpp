/*
 * Exercises the runtime through its public functions, first with classes registered from a
 * description and then with class pairs built step by step. Both tests work on the same
 * process-wide registry, which keeps its contents between them, so they use distinct class names
 * and either unregister a class or number its name.
 */
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <gtest/gtest.h>

namespace ObjCRuntimeTests {

TEST(ObjCRuntime, FindsClassesAndMethodsByNameOrNothing) {
    // This holds on a repeated run in the same process only because the test unregisters the name
    // further down.
    EXPECT_EQ(objc_getClass("SLSBridgedOperationForTest"), nullptr);
    ObjCRuntime::registerClass({"BaseForTest", "", {{"describe", [](std::any, const std::vector<std::any>&) {
                                                          return std::any(std::string("base"));
                                                      }}},
                                {}});
    auto cls = ObjCRuntime::registerClass(
        {"SLSBridgedOperationForTest",
         "BaseForTest",
         {{"invalidate", [](std::any, const std::vector<std::any>&) { return std::any(true); }}},
         {{"alloc", [](std::any, const std::vector<std::any>& arguments) { return std::any(arguments.size()); }}}});
    EXPECT_EQ(objc_getClass("SLSBridgedOperationForTest"), cls);
    EXPECT_EQ(NSClassFromString("SLSBridgedOperationForTest"), cls);
    EXPECT_STREQ(class_getName(cls), "SLSBridgedOperationForTest");
    EXPECT_EQ(sel_registerName("invalidate"), sel_registerName("invalidate"));
    EXPECT_TRUE(class_respondsToSelector(cls, sel_registerName("invalidate")));
    // The class does not define `describe` itself; the answer comes from BaseForTest through the
    // superclass walk.
    EXPECT_TRUE(class_respondsToSelector(cls, sel_registerName("describe")));
    EXPECT_FALSE(class_respondsToSelector(cls, sel_registerName("missing")));
    auto describe = class_getMethodImplementation(cls, sel_registerName("describe"));
    ASSERT_TRUE(describe);
    EXPECT_EQ(std::any_cast<std::string>(describe({}, {})), "base");
    auto alloc = class_getClassMethodImplementation(cls, sel_registerName("alloc"));
    // Two arguments give a size of 2. The cast must name std::size_t, the type the lambda stored,
    // since any_cast throws for another integer type.
    EXPECT_EQ(std::any_cast<std::size_t>(alloc({}, {std::any(1), std::any(2)})), 2u);
    // `invalidate` exists only on the instance side, so the class-side search ends with an empty
    // IMP.
    EXPECT_FALSE(class_getClassMethodImplementation(cls, sel_registerName("invalidate")));

    ObjCRuntime::unregisterClass("SLSBridgedOperationForTest");
    EXPECT_EQ(objc_getClass("SLSBridgedOperationForTest"), nullptr);
    // A class someone still holds stays usable.
    EXPECT_TRUE(class_respondsToSelector(cls, sel_registerName("invalidate")));
    // The superclass is checked before the class is listed, so the failed call leaves no "Orphan"
    // behind.
    EXPECT_THROW(ObjCRuntime::registerClass({"Orphan", "NoSuchBase", {}, {}}), std::invalid_argument);
}

TEST(ObjCRuntime, ClassPairsAreMadeFilledAndRegisteredOrDisposedOf) {
    // The counter gives each run new names (the first ends in 1). Pairs left registered or pending
    // would otherwise make objc_allocateClassPair answer null when the test is repeated in one
    // process.
    static int round = 0;
    const std::string tag = std::to_string(++round);
    Class base = ObjCRuntime::registerClass({"PairBaseForTest" + tag, "", {{"answer", [](std::any, const std::vector<std::any>&) {
                                                                           return std::any(1);
                                                                       }}},
                                            {}});
    SEL answer = sel_registerName("answer");
    EXPECT_EQ(method_getTypeEncoding(class_getInstanceMethod(base, answer)), nullptr);
    EXPECT_TRUE(ObjCRuntime::setInstanceMethodTypeEncoding(base, answer, "q16@0:8"));
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(base, answer)), "q16@0:8");

    // A taken name gives no pair; a pair is not found by name until registered.
    EXPECT_EQ(objc_allocateClassPair(base, ("PairBaseForTest" + tag).c_str(), 0), nullptr);
    Class made = objc_allocateClassPair(base, ("PairMadeForTest" + tag).c_str(), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(objc_getClass(("PairMadeForTest" + tag).c_str()), nullptr);
    // A pending pair reserves its name although objc_getClass cannot see it yet.
    EXPECT_EQ(objc_allocateClassPair(base, ("PairMadeForTest" + tag).c_str(), 0), nullptr);
    EXPECT_TRUE(class_addMethod(made, answer, [](std::any, const std::vector<std::any>&) { return std::any(2); }, "q16@0:8"));
    // The refused second add leaves the first implementation in place, which is why the call
    // through the object below answers 2 and not 3.
    EXPECT_FALSE(class_addMethod(made, answer, [](std::any, const std::vector<std::any>&) { return std::any(3); }, "q16@0:8"));
    objc_registerClassPair(made);
    EXPECT_EQ(objc_getClass(("PairMadeForTest" + tag).c_str()), made);
    EXPECT_EQ(class_getSuperclass(made), base);

    auto object = std::make_shared<objc_object>();
    object->isa = base;
    EXPECT_EQ(object_setClass(object, made), base);
    // The search starts at the object's new class, whose own `answer` hides the base's, which
    // would give 1.
    EXPECT_EQ(std::any_cast<int>(class_getMethodImplementation(object_getClass(object), answer)({}, {})), 2);

    // A disposed pair frees its name.
    Class dropped = objc_allocateClassPair(base, ("PairDroppedForTest" + tag).c_str(), 0);
    objc_disposeClassPair(dropped);
    EXPECT_EQ(objc_getClass(("PairDroppedForTest" + tag).c_str()), nullptr);
    // This pair stays pending after the test, so its name remains taken for the rest of the
    // process.
    EXPECT_NE(objc_allocateClassPair(base, ("PairDroppedForTest" + tag).c_str(), 0), nullptr);

    EXPECT_TRUE(ObjCRuntime::removeInstanceMethod(made, answer));
    // With the override gone, the same lookup reaches the base class and answers 1 again.
    EXPECT_EQ(std::any_cast<int>(class_getMethodImplementation(made, answer)({}, {})), 1);
}

} // namespace ObjCRuntimeTests
