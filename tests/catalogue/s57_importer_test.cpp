// The S-57 importer's rules without an import: the error report's buttons
// and decisions, the failure messages, finding an exchange set's catalogue,
// and log paths made only from valid dataset names.
#include "catalogue/s57_importer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace catalogue;
using namespace chartengine;

TEST(S57Importer, ReportButtonsAndDecisions)
{
    struct Case {
        int proposed;
        bool invbase;
        bool cont, skip;
        int withoutReport;
    };
    const Case cases[] = {
        {kDecisionContinue, false, true, true, kDecisionContinue},
        {kDecisionSkip, false, false, true, kDecisionSkip},
        {kDecisionSkip, true, true, true, kDecisionSkip},
        // A proposed stop is never turned into continue, with or without the report.
        {kDecisionStop, false, false, false, kDecisionStop},
        {kDecisionStop, true, false, false, kDecisionStop},
        {7, false, true, true, kDecisionContinue},
    };
    for (const auto& c : cases) {
        const auto [cont, skip] = S57Importer::ReportButtons(c.proposed, c.invbase);
        EXPECT_EQ(cont, c.cont) << c.proposed << c.invbase;
        EXPECT_EQ(skip, c.skip) << c.proposed << c.invbase;
        EXPECT_EQ(S57Importer::DecisionWithoutReport(c.proposed), c.withoutReport) << c.proposed;
    }
    EXPECT_EQ(S57Importer::DecisionOfButton(1), kDecisionContinue);
    EXPECT_EQ(S57Importer::DecisionOfButton(2), kDecisionSkip);
    EXPECT_EQ(S57Importer::DecisionOfButton(3), kDecisionStop);
    EXPECT_EQ(S57Importer::DecisionOfButton(0), kDecisionStop);  // closed otherwise
}

TEST(S57Importer, FailureMessages)
{
    EXPECT_EQ(S57Importer::failureMessage(E_INVALIDARG), "Import cancelled due to critical errors in the S57 data.");
    EXPECT_EQ(S57Importer::failureMessage(E_CANCELLED), "The operation was cancelled by the user.");
    EXPECT_EQ(S57Importer::failureMessage(static_cast<HRESULT>(0x800703F4u)),
              "The configuration registry key could not be read.");
    EXPECT_EQ(S57Importer::failureMessage(E_FAIL), "Internal error.");
    EXPECT_EQ(S57Importer::failureMessage(E_NO_DATABASE), "Internal error.");
}

TEST(S57Importer, FindsTheCatalogueAndMakesLogPathsOfValidNamesOnly)
{
    QTemporaryDir root;
    const fs::path top = root.path().toStdString();
    ChartLibraryContext context;
    context.library = ChartLibrary::forProgramFolder(top.string());
    context.programFolder = top.string();
    S57Importer importer(context, nullptr);

    fs::create_directories(top / "a" / "ENC_ROOT");
    std::ofstream(top / "a" / "ENC_ROOT" / "CATALOG.031") << "x";
    std::string folder = (top / "a").string();
    ASSERT_TRUE(importer.FindCatalogue(folder));
    EXPECT_EQ(folder, (top / "a").string() + "/ENC_ROOT/");
    EXPECT_EQ(importer.sourceFolder(), folder);
    // Both at the top: CATALOG.030 decides.
    fs::create_directories(top / "b");
    std::ofstream(top / "b" / "CATALOG.031") << "x";
    std::ofstream(top / "b" / "CATALOG.030") << "x";
    folder = (top / "b").string() + "/";
    ASSERT_TRUE(importer.FindCatalogue(folder));
    EXPECT_EQ(folder, (top / "b").string() + "/");
    std::string none = (top / "c").string();
    EXPECT_FALSE(importer.FindCatalogue(none));
    EXPECT_EQ(none, (top / "c").string());

    EXPECT_EQ(importer.importLogPath(), top.string() + "/S57Import.log");
    const std::string set = context.library.chartSetFolder("(S57 NOAA)");
    EXPECT_EQ(importer.datasetLogPath("(S57 NOAA)", "US5WA22M"), set + "US5WA22M.LLL");
    for (const char* bad : {"../../x", "US5WA22", "us5wa22m", "A/B/CDEF", "*", ""})
        EXPECT_EQ(importer.datasetLogPath("(S57 NOAA)", bad), "") << bad;
    EXPECT_EQ(importer.datasetLogPath("../x", "US5WA22M"), "");
}

TEST(S57Importer, NewDatabaseNames)
{
    for (const char* good : {"noaa", "Puget Sound_2-b", "A", "12345678901234567890123456789012"})
        EXPECT_TRUE(isValidNewDatabaseName(good)) << good;
    for (const char* bad :
         {"", "   ", "../x", "a/b", "a\\b", "x*", "(S57)", "a.b", "123456789012345678901234567890123"})
        EXPECT_FALSE(isValidNewDatabaseName(bad)) << bad;
}
