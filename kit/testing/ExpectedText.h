#pragma once

#include <string>

#include "kit/foundation/Result.h"

namespace kit::testing {

// The environment variable that turns comparisons into rewrites: with OVIDRA_REWRITE_EXPECTED=1
// every expected file a test reaches is written from what the test saw (scripts/rewrite-expected
// runs the screen tests that way after a deliberate layout change).
inline constexpr const char* kRewriteExpectedVariable = "OVIDRA_REWRITE_EXPECTED";

// Whether this run rewrites expected files instead of comparing with them.
bool rewritingExpected();

// Compares `actual` with the text kept in the file at `path`. Fails with the first line that
// differs (number, expected, actual) or with the reason the file cannot be read. When rewriting,
// replaces the file whole (folders made as needed) and succeeds.
Result<void> matchExpected(const std::string& actual, const std::string& path);

}  // namespace kit::testing
