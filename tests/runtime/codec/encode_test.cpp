#include <gtest/gtest.h>
TEST(Placeholder, Encode) {}
