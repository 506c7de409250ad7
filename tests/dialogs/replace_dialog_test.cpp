/*
 * Checks that the replace dialog starts each question with no answer, keeps the button clicked and
 * hides, and shows the name and both dates.
 */
#include "mainwindow/dialogs/replace_dialog.h"

#include "support/dialog_test_support.h"

#include <gtest/gtest.h>

using dialogs::ReplaceDialog;
using routes::ReplaceAnswer;

TEST(ReplaceDialog, ShowsTheStoredAndTheOlderObjectAndKeepsTheAnswer)
{
    dialogs_test::ensureApplication();
    ReplaceDialog dialog(60);
    // The base time is midnight UTC on 12 December 2026. With the 60-minute offset given to the
    // dialog, one hour later reads 12/12 02:00 and one day earlier reads 11/12 01:00.
    routes::ReplaceQuestion q{2, 1234, "Bergen - Stavanger", 1797033600 + 3600, 1797033600 - 86400};
    for (auto which : {ReplaceAnswer::Yes, ReplaceAnswer::YesToAll, ReplaceAnswer::No, ReplaceAnswer::NoToAll}) {
        dialog.prepare(q);
        EXPECT_EQ(dialog.answer(), ReplaceAnswer::None);
        dialog.show();
        dialog.button(which).click();
        EXPECT_EQ(dialog.answer(), which);
        EXPECT_FALSE(dialog.isVisible());
    }
    dialog.prepare(q);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Replace route 1234"));
    EXPECT_EQ(dialog.nameLabel().text(), QStringLiteral("Bergen - Stavanger"));
    EXPECT_EQ(dialog.datedLabel().text(), QStringLiteral("12/12-26 02:00"));
    EXPECT_EQ(dialog.olderLabel().text(), QStringLiteral("11/12-26 01:00"));
    dialog.show();
    dialogs_test::grabToPng(dialog, QStringLiteral("replace_dialog"));
}
