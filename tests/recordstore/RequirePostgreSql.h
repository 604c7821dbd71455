#pragma once

#include <gtest/gtest.h>

#include "PgServer.h"

// Skips the test when PostgreSQL is missing, or fails it when it is required (CI=true).
#define REQUIRE_POSTGRESQL(available, reason)                                       \
  do {                                                                              \
    if (!(available)) {                                                             \
      if (::vireo::test::PgRequired()) FAIL() << "PostgreSQL required: " << reason; \
      GTEST_SKIP() << reason;                                                       \
    }                                                                               \
  } while (false)
