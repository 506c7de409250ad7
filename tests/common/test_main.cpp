// The main function of a test program that holds the tests of a whole folder.
//
//   test_FOLDER --source=STEM [GoogleTest options]
//
// runs only the tests written in STEM.cpp (each test source is one CTest
// entry, as if it were a program of its own); without --source every test of
// the folder runs. A --gtest_filter still narrows the choice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string_view stemOf(std::string_view path)
{
    if (const auto slash = path.find_last_of('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (const auto dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
    return path;
}

// Leaves out every test not written in `source`: the names go into the
// negative part of the filter, after whatever the caller asked for. Returns
// how many tests the source holds.
int keepOnlySource(std::string_view source)
{
    const auto* unit = ::testing::UnitTest::GetInstance();
    std::string others;
    int mine = 0;
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const auto* suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const auto* info = suite->GetTestInfo(t);
            if (stemOf(info->file()) == source) {
                ++mine;
                continue;
            }
            others += others.empty() ? "" : ":";
            others += suite->name();
            others += '.';
            others += info->name();
        }
    }
    if (others.empty()) return mine;
    std::string filter = ::testing::GTEST_FLAG(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    filter += others;
    ::testing::GTEST_FLAG(filter) = filter;
    return mine;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--source=", 9) != 0) continue;
        const std::string_view source = argv[i] + 9;
        if (keepOnlySource(source) == 0) {
            std::fprintf(stderr, "%s: no test is written in a source named %.*s\n", argv[0],
                         static_cast<int>(source.size()), source.data());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
