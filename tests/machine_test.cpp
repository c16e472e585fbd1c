#include <gtest/gtest.h>
TEST(Machine, Placeholder) {}
