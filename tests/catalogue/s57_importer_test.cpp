// The S-57 importer's rules without an import: the error report's buttons
// and decisions, the failure messages, finding an exchange set's catalogue,
// log paths made only from valid dataset names; the chart library's listing.
#include "catalogue/chart_library.h"
#include "catalogue/s57_importer.h"

#include "chartengine/fake_engine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace catalogue;
using namespace chartengine;

// Runs the pure decision rules of the importer, which need no importer object: which buttons the
// report offers for a proposed decision, what is decided when no report is shown, and what a
// pressed button means.
TEST(S57Importer, ReportButtonsAndDecisions)
{
    // One row: the engine's proposed decision and the invbase flag go in; whether Continue and
    // Skip are offered, and the decision taken without a report, are expected out.
    struct Case {
        int proposed;
        bool invbase;
        bool cont, skip;
        int withoutReport;
    };
    // The flag matters for a proposed skip, where it adds Continue to the buttons. For a proposed
    // stop neither button is offered with either flag value. The unknown value 7 is handled like
    // continue.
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
        // The proposed value and the flag are streamed so that a failure names its row.
        EXPECT_EQ(cont, c.cont) << c.proposed << c.invbase;
        EXPECT_EQ(skip, c.skip) << c.proposed << c.invbase;
        EXPECT_EQ(S57Importer::DecisionWithoutReport(c.proposed), c.withoutReport) << c.proposed;
    }
    // Buttons count from 1. A result outside the three, such as 0, must fall to stop, so that
    // closing the report cannot let an import go on.
    EXPECT_EQ(S57Importer::DecisionOfButton(1), kDecisionContinue);
    EXPECT_EQ(S57Importer::DecisionOfButton(2), kDecisionSkip);
    EXPECT_EQ(S57Importer::DecisionOfButton(3), kDecisionStop);
    EXPECT_EQ(S57Importer::DecisionOfButton(0), kDecisionStop);  // closed otherwise
}

TEST(S57Importer, FailureMessages)
{
    EXPECT_EQ(S57Importer::failureMessage(E_INVALIDARG), "Import cancelled due to critical errors in the S57 data.");
    EXPECT_EQ(S57Importer::failureMessage(E_CANCELLED), "The operation was cancelled by the user.");
    // The upper half 0x8007 marks a wrapped Win32 error; the lower half 0x03F4 is its code 1012,
    // which has a message of its own.
    EXPECT_EQ(S57Importer::failureMessage(static_cast<HRESULT>(0x800703F4u)),
              "The configuration registry key could not be read.");
    EXPECT_EQ(S57Importer::failureMessage(E_FAIL), "Internal error.");
    // A missing database has no text of its own and gets the same general message as E_FAIL.
    EXPECT_EQ(S57Importer::failureMessage(E_NO_DATABASE), "Internal error.");
}

TEST(S57Importer, FindsTheCatalogueAndMakesLogPathsOfValidNamesOnly)
{
    // The folder and everything made in it are removed when this object goes out of scope.
    QTemporaryDir root;
    const fs::path top = root.path().toStdString();
    ChartLibraryContext context;
    // The library and the program folder share one root, so the log paths expected below can be
    // built from top.
    context.library = ChartLibrary::forProgramFolder(top.string());
    context.programFolder = top.string();
    S57Importer importer(context, nullptr);

    fs::create_directories(top / "a" / "ENC_ROOT");
    // One byte is enough here: the search succeeds on the file being there, without a valid
    // catalogue inside.
    std::ofstream(top / "a" / "ENC_ROOT" / "CATALOG.031") << "x";
    std::string folder = (top / "a").string();
    // The argument is both input and output. The catalogue lies one level down, so "a" comes back
    // as "a/ENC_ROOT/" with a closing slash, and the importer keeps the same folder as its source.
    ASSERT_TRUE(importer.FindCatalogue(folder));
    EXPECT_EQ(folder, (top / "a").string() + "/ENC_ROOT/");
    EXPECT_EQ(importer.sourceFolder(), folder);
    // Both at the top: CATALOG.030 decides.
    fs::create_directories(top / "b");
    std::ofstream(top / "b" / "CATALOG.031") << "x";
    std::ofstream(top / "b" / "CATALOG.030") << "x";
    folder = (top / "b").string() + "/";
    // The catalogue is directly in this folder, which already ends in a slash, so the text returns
    // unchanged and gains no second slash.
    ASSERT_TRUE(importer.FindCatalogue(folder));
    EXPECT_EQ(folder, (top / "b").string() + "/");
    std::string none = (top / "c").string();
    // The folder "c" was never made. A failed search must leave the caller's text as it was.
    EXPECT_FALSE(importer.FindCatalogue(none));
    EXPECT_EQ(none, (top / "c").string());

    EXPECT_EQ(importer.importLogPath(), top.string() + "/S57Import.log");
    const std::string set = context.library.chartSetFolder("(S57 NOAA)");
    // The set folder already ends in a separator, so the dataset name is appended directly.
    EXPECT_EQ(importer.datasetLogPath("(S57 NOAA)", "US5WA22M"), set + "US5WA22M.LLL");
    // Refused are path steps, seven characters instead of eight, lower case, a name of eight
    // characters with slashes in it, a wildcard and an empty name. The result is an empty path, so
    // no log can land outside the set's folder.
    for (const char* bad : {"../../x", "US5WA22", "us5wa22m", "A/B/CDEF", "*", ""})
        EXPECT_EQ(importer.datasetLogPath("(S57 NOAA)", bad), "") << bad;
    // The set name is checked too: a valid dataset name does not rescue a bad one.
    EXPECT_EQ(importer.datasetLogPath("../x", "US5WA22M"), "");
}

TEST(S57Importer, NewDatabaseNames)
{
    // Letters, digits, spaces, underscores and hyphens pass. The last name has 32 characters, the
    // longest accepted here; the list below ends with one of 33, which is refused.
    for (const char* good : {"noaa", "Puget Sound_2-b", "A", "12345678901234567890123456789012"})
        EXPECT_TRUE(isValidNewDatabaseName(good)) << good;
    for (const char* bad :
         {"", "   ", "../x", "a/b", "a\\b", "x*", "(S57)", "a.b", "123456789012345678901234567890123"})
        EXPECT_FALSE(isValidNewDatabaseName(bad)) << bad;
}

TEST(ChartCatalog, ListingOrderAgenciesAndSizeClasses)
{
    auto db = FakeGeoDatabase::create("(S57 TEST)");
    auto add = [&](const char* name, const char* title, int agency) {
        DatasetInfo info;
        info.comment = title;
        info.producingAgency = agency;
        db->addDataset(name, info);
    };
    // Added out of title order, with two titles that differ only in letter case, so the listing
    // has to sort them.
    add("CCCCCCCC", "b harbour", 550);
    add("AAAAAAAA", "B Harbour", 540);
    add("BBBBBBBB", "a approach", 550);
    add("DDDDDDDD", "Dotted", 9999);
    std::atomic<bool> stop{false};
    std::vector<std::pair<int, int>> progress;
    const DatasetListing l = ChartCatalog::ListDatasets(
        db, stop, [&](int position, int maximum) { progress.emplace_back(position, maximum); }, 5000);
    ASSERT_EQ(l.texts.size(), 4u);
    // Case-insensitive text order.
    EXPECT_EQ(l.texts[0], "a approach    BBBBBBBB");
    EXPECT_EQ(l.texts[1], "B Harbour    AAAAAAAA");  // letter case aside, the names decide
    EXPECT_EQ(l.texts[2], "b harbour    CCCCCCCC");
    EXPECT_EQ(l.texts[3], "Dotted    DDDDDDDD");
    // ids runs parallel to texts: the first id belongs to the first sorted line, not to the first
    // dataset added.
    EXPECT_EQ(l.ids[0], ObjectId::forDataset("BBBBBBBB"));
    // Agencies in the order their first dataset falls; unknown ones by name
    // from the dictionary or by number.
    ASSERT_EQ(l.agencyNames.size(), 3u);
    // Sorted, the agencies fall as 550, 540, 550, 9999; the repeated 550 is kept once, which
    // leaves three names with 550 in front.
    EXPECT_EQ(l.agencyNames[0].first, 550);
    EXPECT_NE(l.agencyName(550).find("Coast Survey"), std::string::npos) << l.agencyName(550);
    EXPECT_FALSE(l.agencyName(9999).empty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (std::pair<int, int>{0, 5000}));
    // The 5000 given at the start is an estimate; the last report replaces it with the real count,
    // so the bar ends full at 4 of 4.
    EXPECT_EQ(progress.back(), (std::pair<int, int>{4, 4}));
    // A stop flag set beforehand yields an empty listing, and an empty progress callback is
    // accepted.
    stop = true;
    EXPECT_TRUE(ChartCatalog::ListDatasets(db, stop, {}).texts.empty());

    EXPECT_EQ(ChartCatalog::progressMaximum("ENC"), 5000);
    EXPECT_EQ(ChartCatalog::progressMaximum("World"), 18000);
    EXPECT_EQ(ChartCatalog::progressMaximum("Professional+"), 18000);
    EXPECT_EQ(ChartCatalog::progressMaximum("(S57 NOAA)"), 1000);
    for (const char* yes : {"(S57)", "(S57 NOAA)"}) EXPECT_TRUE(isS57DatabaseName(yes)) << yes;
    // The name needs the opening "(S57" in capitals and the closing bracket; "(S57" without its
    // end does not count.
    for (const char* no : {"(S5)", "S57", "(S57", "World", "(s57 x)"}) EXPECT_FALSE(isS57DatabaseName(no)) << no;
}
