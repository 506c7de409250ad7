#include "core/settings_datetime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// Date-time texts

TEST(SettingsDateTime, WritesOneFixedForm)
{
    EXPECT_EQ(core::FormatSettingsDateTime(0.0), "1899-12-30 00:00:00");
    EXPECT_EQ(core::FormatSettingsDateTime(45000.75), "2023-03-15 18:00:00");
    EXPECT_EQ(core::FormatSettingsDateTime(-1.25), "1899-12-29 06:00:00");
    EXPECT_EQ(core::FormatSettingsDateTime(2.0 - 1e-9), "1900-01-01 00:00:00");  // rounds to next day
    EXPECT_EQ(core::FormatSettingsDateTime(std::nan("")), "");
    EXPECT_EQ(core::FormatSettingsDateTime(INFINITY), "");
    EXPECT_EQ(core::FormatSettingsDateTime(1e300), "");
    EXPECT_EQ(core::FormatSettingsDateTime(3000000.0), "");  // past the year 9999
}

TEST(SettingsDateTime, WhatIsWrittenReadsBack)
{
    for (double v : {0.0, 1.0, 45000.75, 45123.0 + 3723.0 / 86400.0, -1.25, -700.5, 2958465.0}) {
        const std::string text = core::FormatSettingsDateTime(v);
        ASSERT_FALSE(text.empty()) << v;
        const auto back = core::ParseSettingsDateTime(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_NEAR(*back, v, 1e-9) << text;
    }
}

TEST(SettingsDateTime, ReadsOlderForms)
{
    struct Case {
        const char* text;
        double days;
    };
    const double t170310 = (17 * 3600 + 3 * 60 + 10) / 86400.0;
    const Case cases[] = {
        {"30.12.1899", 0.0},
        {"15.03.2023 18:00:00", 45000.75},
        {"15.3.2023 18.00.00", 45000.75},
        {"15.03.23 18:00", 45000.75},
        {"1.1.1950", 18264.0},
        {"2023-03-15 17:03:10", 45000 + t170310},
        {"2023-03-15T17:03:10", 45000 + t170310},
        {"2023/03/15", 45000.0},
        {"15-03-2023 17:03:10", 45000 + t170310},
        {"3/15/2023 5:03:10 PM", 45000 + t170310},
        {"3/5/2023 12:00:00 AM", 44990.0},
        {"3/5/2023 12:30:00 pm", 44990.0 + 0.5 + 30 * 60 / 86400.0},
        {"15/03/2023 17:03:10", 45000 + t170310},
        {"03/15/2023 17:03:10", 45000 + t170310},  // the day cannot be first
        {"05/03/2023 17:03:10", 44990 + t170310},  // day first without AM/PM
        {"  15.03.2023   18:00:00  ", 45000.75},
        {"15.03.2023 18:00:00.500", 45000.75 + 0.5 / 86400.0},
        {"29.12.1899 06:00:00", -1.25},
    };
    for (const Case& c : cases) {
        const auto v = core::ParseSettingsDateTime(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_NEAR(*v, c.days, 1e-9) << c.text;
    }
}

TEST(SettingsDateTime, RejectsTextsThatDoNotConvert)
{
    for (const char* text : {"", "  ", "yesterday", "45000.75", "31.02.2023", "2023-13-01", "15.03.2023 24:00:00",
                             "15.03.2023 18:60", "15.03.2023 13:00 PM", "15.03.2023 18", "15.03.2023 x",
                             "15.03/2023", "123.03.2023", "15.03.2023 18:00:00 junk", "2023-03-15 18:00:00Z"}) {
        EXPECT_FALSE(core::ParseSettingsDateTime(text).has_value()) << text;
    }
}

}  // namespace
