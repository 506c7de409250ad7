// Where the tests find the reference data, the sources and the built
// programs.  The paths are compiled into one small library per build, so the
// tests themselves compile to the same objects in every checkout.
#pragma once

namespace voldra_test {
const char* sharedData();  // ../shared/data beside the checkout
const char* sourceDir();
const char* binaryDir();
}  // namespace voldra_test
