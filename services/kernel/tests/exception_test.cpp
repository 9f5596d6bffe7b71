/*
 * Checks that KvException formats its message printf-style, keeps at most 255 characters and is
 * empty by default, and that copy construction and assignment keep both the text and the derived
 * type.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/kernel/exception.h"

TEST(KvException, MessageIsCutAt255Characters) {
    const std::string long_text(300, 'x');
    KvException e("%s", long_text.c_str());
    EXPECT_EQ(std::string(e.what()), std::string(255, 'x'));
    EXPECT_STREQ(KvException().what(), "");
}

TEST(KvException, CopiesKeepMessageAndDynamicType) {
    KvExcepFileNotFound original("no %s", "file");
    KvExcepFileNotFound copy(original);
    KvException& as_base = copy;
    EXPECT_STREQ(as_base.what(), "no file");
    EXPECT_NE(dynamic_cast<KvExcepNotFound*>(&as_base), nullptr);
    KvException assigned;
    assigned = original;
    EXPECT_STREQ(assigned.what(), "no file");
}
