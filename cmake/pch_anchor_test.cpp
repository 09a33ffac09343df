// The one source of the executable that owns the tests' precompiled header; gtest_main gives it main.
#include <gtest/gtest.h>
