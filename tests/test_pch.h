// Headers that nearly every test includes, compiled once per build and
// shared by every test program.  Only headers that no test configures with
// macros of its own belong here, and no Qt header: Qt defines `emit`,
// `slots` and `signals` as macros, and a test must be free to include a
// header that uses those words as names before any Qt header.
#pragma once

#include "test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
