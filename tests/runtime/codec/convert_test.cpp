#include <gtest/gtest.h>
TEST(Placeholder, Convert) {}
