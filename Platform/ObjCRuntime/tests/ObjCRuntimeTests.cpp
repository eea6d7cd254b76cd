#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <gtest/gtest.h>

namespace ObjCRuntimeTests {

TEST(ObjCRuntime, FindsClassesAndMethodsByNameOrNothing) {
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
    EXPECT_TRUE(class_respondsToSelector(cls, sel_registerName("describe")));
    EXPECT_FALSE(class_respondsToSelector(cls, sel_registerName("missing")));
    auto describe = class_getMethodImplementation(cls, sel_registerName("describe"));
    ASSERT_TRUE(describe);
    EXPECT_EQ(std::any_cast<std::string>(describe({}, {})), "base");
    auto alloc = class_getClassMethodImplementation(cls, sel_registerName("alloc"));
    EXPECT_EQ(std::any_cast<std::size_t>(alloc({}, {std::any(1), std::any(2)})), 2u);
    EXPECT_FALSE(class_getClassMethodImplementation(cls, sel_registerName("invalidate")));

    ObjCRuntime::unregisterClass("SLSBridgedOperationForTest");
    EXPECT_EQ(objc_getClass("SLSBridgedOperationForTest"), nullptr);
    // A class someone still holds stays usable.
    EXPECT_TRUE(class_respondsToSelector(cls, sel_registerName("invalidate")));
    EXPECT_THROW(ObjCRuntime::registerClass({"Orphan", "NoSuchBase", {}, {}}), std::invalid_argument);
}

} // namespace ObjCRuntimeTests
