#pragma once
// Moved to the tests' support library (target plu_test_support); this name stays for the
// test files that still include it from here.
#include "tests/support/TestUiLoop.h"
