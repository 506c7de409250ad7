// The chart-set service on a medium mapped as drive E: holding the real
// cell as an exchange set: identify, install as the first (default) chart
// set, update from update files alone and from a new edition, removal of
// the default, and media that must be refused without a trace.
#include "support/chart_fixture.h"
#include "tests/common/iso8211_record.h"

#include "chartengine/chart_set_service.h"
#include "chartengine/engine_install.h"
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace chartengine;
using namespace chartengine::testing;
using Root = platform::RegistryStore::Root;

namespace {

// Reads the file as raw bytes and returns its CRC-32 as text for the catalogue.
std::string crcOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    char text[16];
    // Crc32Update returns the running value, so the closing inversion is done here. The format
    // pads to eight upper-case digits, as in 1A2B giving "00001A2B", and the buffer has room for
    // them and the terminator.
    std::snprintf(text, sizeof text, "%08X", core::Crc32Update(bytes, core::kCrc32StandardStart) ^ 0xFFFFFFFFu);
    return text;
}

// An exchange set below `folder`: ENC_ROOT/CATALOG.031 listing the entries
// (catalogue paths with backslashes); entries that exist get their CRC
// unless `crc` says otherwise.
void writeServiceCatalogue(const fs::path& encRoot, const std::vector<std::string>& files,
                           const std::map<std::string, std::string>& crc = {})
{
    // The CRC of an entry is chosen in order: the value given in `crc`, then the one computed from
    // the file, then an empty string for an entry with no file. The files must therefore be in
    // place before this call.
    const std::string out = voldra_test::catalogueFile(files, [&](const std::string& f) {
        if (crc.count(f)) return crc.at(f);
        std::string rel = f;
        // On this platform a backslash is an ordinary character in a file name. Without the change
        // "US5WA22M\US5WA22M.000" would not be found and would be listed without a CRC.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        return fs::is_regular_file(encRoot / rel) ? crcOf(encRoot / rel) : std::string();
    });
    fs::create_directories(encRoot);
    std::ofstream(encRoot / "CATALOG.031", std::ios::binary) << out;
}

// A medium folder holding the cell files of the given extensions.
void writeMedium(const fs::path& folder, const std::vector<std::string>& extensions)
{
    const fs::path enc = folder / "ENC_ROOT";
    // The catalogue lists itself first, as entry CATALOG.031. The tests count on the reader not
    // taking it for a cell or an update.
    std::vector<std::string> files{"CATALOG.031"};
    for (const auto& ext : extensions) {
        fs::create_directories(enc / "US5WA22M");
        fs::copy_file(cellFolder() + "/US5WA22M" + ext, enc / "US5WA22M" / ("US5WA22M" + ext),
                      fs::copy_options::overwrite_existing);
        files.push_back("US5WA22M\\US5WA22M" + ext);
    }
    // Comes after the copies, because the CRCs are computed from the files now below ENC_ROOT.
    writeServiceCatalogue(enc, files);
}

// Returns the relative paths of files and folders at all depths, sorted because directory
// iteration has no fixed order. A folder that does not exist gives an empty list, the same as an
// empty folder.
std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms keep a missing folder from throwing; an error at the start or while
    // stepping ends the loop.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(fs::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own program folder,
// medium and registry. Tests change what drive E: holds by rewriting medium_, while the mapping
// itself stays the same. temp_ is declared first and so destroyed last, after the service and the
// registry that work inside its folder.
class ChartSetServiceTest : public ::testing::Test {
protected:
    ChartSetServiceTest()
    {
        root_ = fs::path(temp_.path()) / "prog";
        medium_ = fs::path(temp_.path()) / "cdrom";
        fs::create_directories(root_);
        fs::create_directories(medium_);
        // Written before folder_ is made, so the mapping is on disk whenever the program folder
        // looks for it.
        std::ofstream(root_ / "drives.ini") << "[Drives]\nE=" << medium_.string() << "\n";
        folder_ = platform::ProgramFolder(QString::fromStdString(root_.string()));
        registry_ = std::make_unique<platform::RegistryStore>(platform::RegistryStore::defaultFolder(folder_));
        // The engine keys go in before the service is built on the same store; the first test
        // asserts that the service then finds the engine installed.
        installEngineKeys(*registry_, "");
        service_ = std::make_unique<ChartSetService>(*registry_, folder_);
    }
    // A path that cannot be resolved becomes an empty string, so a wrong drive shows up as a
    // failed service call and not as an exception.
    std::string drive(const char* path) const { return folder_.resolve(path).value_or(QString()).toStdString(); }
    // "?" stands for a value that could not be read, which keeps a missing value apart from an
    // empty one.
    std::string defaultSet() const { return registry_->readString(Root::LocalMachine, kEnumKey, "").value_or("?"); }
    // Reads the state of cell US5WA22M through a database opened just for this call. If the set
    // does not open, the caller gets a default DatasetInfo and its comparison fails in the
    // ordinary way.
    DatasetInfo info(const std::string& set) const
    {
        DatasetInfo out;
        GeoDatabasePtr db;
        if (Succeeded(openChartSet(service_->library(), set, db)))
            db->datasetInfo(ObjectId::forDataset("US5WA22M"), out);
        return out;
    }

    TempFolder temp_;
    fs::path root_, medium_;
    platform::ProgramFolder folder_;
    std::unique_ptr<platform::RegistryStore> registry_;
    std::unique_ptr<ChartSetService> service_;
};

// One set moves from the base cell (edition 20190319, update 0) to update 2 (edition 20200109),
// then refuses a step back. The medium is emptied and refilled between the stages, so nothing from
// an earlier one can help a later one.
TEST_F(ChartSetServiceTest, InstallsFromDriveUpdatesFromUpdateFilesAndNewEditions)
{
    ASSERT_TRUE(service_->engineInstalled());
    writeMedium(medium_ / "NOAA_ENC", {".000"});
    std::string name;
    std::int32_t edition = 0;
    EXPECT_FALSE(service_->identify(drive("E:\\"), name, edition)) << "the exchange set lies one folder down";
    ASSERT_TRUE(service_->identify(drive("E:\\NOAA_ENC"), name, edition));
    EXPECT_EQ(name, "NOAA_ENC");
    EXPECT_EQ(edition, 20190319);
    // Identifying a medium installs nothing.
    EXPECT_EQ(service_->count(), 0);

    std::vector<int> progress;
    // The callback holds a reference to the local vector and stays set for the later calls, so the
    // vector must live as long as the service is used in this test.
    service_->setProgress([&](int p) { progress.push_back(p); });
    ASSERT_EQ(service_->install(drive("E:\\NOAA_ENC")), kChartSetOk) << service_->lastError();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    ASSERT_EQ(service_->count(), 1);
    std::string listed;
    ASSERT_TRUE(service_->name(0, listed));
    EXPECT_EQ(listed, "NOAA_ENC");
    EXPECT_EQ(service_->defaultIndex(), 0) << "the first chart set becomes the default";
    EXPECT_EQ(defaultSet(), "NOAA_ENC");
    std::int32_t installed = 0;
    ASSERT_TRUE(service_->edition(0, installed));
    EXPECT_EQ(installed, 20190319);
    EXPECT_EQ(info("NOAA_ENC").updateNumber, "0");
    EXPECT_EQ(service_->install(drive("E:\\NOAA_ENC")), kChartSetUnknownError) << "installed already";

    // Update files alone continue the kept copy of the cell.
    fs::remove_all(medium_);
    // With no .000 on the medium, the base can only come from the copy kept at install.
    writeMedium(medium_ / "NOAA_ENC", {".001", ".002"});
    ASSERT_TRUE(service_->identify(drive("E:\\NOAA_ENC"), name, edition));
    // The edition follows the newest update file, even when the base is not on the medium.
    EXPECT_EQ(edition, 20200109);
    ASSERT_EQ(service_->update("NOAA_ENC", drive("E:\\NOAA_ENC")), kChartSetOk) << service_->lastError();
    EXPECT_EQ(info("NOAA_ENC").updateNumber, "2");
    ASSERT_TRUE(service_->edition(0, installed));
    EXPECT_EQ(installed, 20200109);
    const auto kept = listing(root_ / "DataBases" / "NOAA_ENC" / ChartSetService::kKeptCellsFolder);
    // Kept cells lie flat in the folder, without the US5WA22M subfolder of the medium, and hold
    // the base with both updates.
    EXPECT_EQ(kept, (std::vector<std::string>{"US5WA22M.000", "US5WA22M.001", "US5WA22M.002"}));
    EXPECT_FALSE(fs::exists(root_ / "DataBases" / "NOAA_ENC" / "ENC.new"));

    // An older state than the chart set holds is refused and changes nothing.
    fs::remove_all(medium_);
    writeMedium(medium_ / "NOAA_ENC", {".000", ".001"});
    // This medium ends at update 1 while the set is at 2. Update number and kept files are
    // compared with the earlier state to show that neither moved.
    EXPECT_EQ(service_->update("NOAA_ENC", drive("E:\\NOAA_ENC")), kChartSetDataError);
    EXPECT_EQ(info("NOAA_ENC").updateNumber, "2");
    EXPECT_EQ(listing(root_ / "DataBases" / "NOAA_ENC" / ChartSetService::kKeptCellsFolder), kept);
}

TEST_F(ChartSetServiceTest, KeptCellsFollowTheChartSetWhenALaterCellFails)
{
    writeMedium(medium_ / "NOAA_ENC", {".000", ".001", ".002"});
    ASSERT_EQ(service_->install(drive("E:\\NOAA_ENC")), kChartSetOk) << service_->lastError();
    // A new cell (listed first) and an older state of the installed one.
    fs::remove_all(medium_);
    writeMedium(medium_ / "NOAA_ENC", {".000", ".001"});
    const fs::path enc = medium_ / "NOAA_ENC" / "ENC_ROOT";
    fs::create_directories(enc / "US5WA22A");
    // The same kind of cell file under a second name gives the set a cell it does not hold yet.
    fs::copy_file(cellFile(), enc / "US5WA22A" / "US5WA22A.000");
    // writeMedium listed only US5WA22M, so the catalogue is written again. The order matters:
    // US5WA22A has to go in before US5WA22M fails.
    writeServiceCatalogue(
        enc, {"CATALOG.031", "US5WA22A\\US5WA22A.000", "US5WA22M\\US5WA22M.000", "US5WA22M\\US5WA22M.001"});
    // An update is not all or nothing across cells. The result is an error, yet US5WA22A stays in,
    // and lastError() names both groups.
    EXPECT_EQ(service_->update("NOAA_ENC", drive("E:\\NOAA_ENC")), kChartSetDataError);
    EXPECT_NE(service_->lastError().find("cells updated: US5WA22A; not updated: US5WA22M"), std::string::npos)
        << service_->lastError();
    EXPECT_EQ(info("NOAA_ENC").updateNumber, "2");
    // US5WA22M.002 must survive although the medium stops at .001, because the set still stands at
    // update 2; the new cell's base is added beside it.
    EXPECT_EQ(listing(root_ / "DataBases" / "NOAA_ENC" / ChartSetService::kKeptCellsFolder),
              (std::vector<std::string>{"US5WA22A.000", "US5WA22M.000", "US5WA22M.001", "US5WA22M.002"}));
    EXPECT_FALSE(fs::exists(root_ / "DataBases" / "NOAA_ENC" / "ENC.new"));
}

// An install killed part-way leaves a set that no one lists, and the next
// install of the medium replaces it.
TEST_F(ChartSetServiceTest, AnInstallKilledPartWayIsRecoveredByInstall)
{
    writeMedium(medium_ / "NOAA_ENC", {".000", ".001", ".002"});
    // The child works on its own copy of the service, so only what it wrote to disk reaches the
    // parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed when the import begins, after the chart set was made.
        service_->setProgress([](int) { _exit(9); });
        service_->install(drive("E:\\NOAA_ENC"));
        // Reached only if no progress was ever reported; the 0 then fails the check for 9. It also
        // keeps the child from running on into the rest of the test program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9) << "the install was under way";
    // The folder is there but must not be listed, which is what the next two checks compare.
    ASSERT_TRUE(fs::exists(root_ / "DataBases" / "NOAA_ENC"));

    EXPECT_EQ(service_->count(), 0) << "the unfinished set is not listed";
    EXPECT_TRUE(service_->library().chartSets().empty());
    ASSERT_EQ(service_->install(drive("E:\\NOAA_ENC")), kChartSetOk) << service_->lastError();
    ASSERT_EQ(service_->count(), 1);
    std::int32_t edition = 0;
    ASSERT_TRUE(service_->edition(0, edition));
    EXPECT_EQ(edition, 20200109);
    EXPECT_EQ(info("NOAA_ENC").updateNumber, "2");
    // A finished install must leave no mark behind.
    EXPECT_FALSE(fs::exists(root_ / "DataBases" / "NOAA_ENC" / ChartLibrary::kInstallingMarkName));
    EXPECT_EQ(service_->install(drive("E:\\NOAA_ENC")), kChartSetUnknownError) << "a whole set is installed already";
}

// A chart set made by the importer directly (the chart library's way) keeps
// its cell files too, so update files alone continue it; the catalogue's own
// entry (CATALOG.031) is no update of anything.
TEST_F(ChartSetServiceTest, UpdateFilesAloneContinueASetTheImporterMade)
{
    writeMedium(medium_ / "NOAA_ENC", {".000"});
    // Taken from the service, so importer and service work on the same chart sets.
    const ChartLibrary lib = service_->library();
    ASSERT_TRUE(Succeeded(lib.create("S57SET")));
    // Declared before the importer, which gets a pointer to it, so it outlives the importer.
    RecordingEvents events;
    CatalogueManager importer(lib);
    importer.setEvents(&events);
    ASSERT_EQ(importer.setTargetDatabase("S57SET"), S_OK);
    ASSERT_EQ(importer.import((medium_ / "NOAA_ENC").string()), S_OK) << events.errors();
    EXPECT_EQ(events.errors(), "") << "the catalogue's own entry is no update file";
    EXPECT_EQ(listing(root_ / "DataBases" / "S57SET" / ChartLibrary::kKeptCellsFolder),
              std::vector<std::string>{"US5WA22M.000"});

    fs::remove_all(medium_);
    writeMedium(medium_ / "NOAA_ENC", {".001", ".002"});
    ASSERT_EQ(service_->update("S57SET", drive("E:\\NOAA_ENC")), kChartSetOk) << service_->lastError();
    EXPECT_EQ(info("S57SET").updateNumber, "2");
    EXPECT_EQ(listing(root_ / "DataBases" / "S57SET" / ChartLibrary::kKeptCellsFolder),
              (std::vector<std::string>{"US5WA22M.000", "US5WA22M.001", "US5WA22M.002"}));

    // Removing the dataset takes its kept files.
    ASSERT_EQ(importer.removeDataset("US5WA22M"), S_OK);
    // The importer still has S57SET as its target, although the update in between went through the
    // service.
    EXPECT_EQ(listing(root_ / "DataBases" / "S57SET" / ChartLibrary::kKeptCellsFolder), std::vector<std::string>{});
}

TEST_F(ChartSetServiceTest, RemovingTheDefaultChoosesAnotherAndNoneWhenTheLastGoes)
{
    writeMedium(medium_ / "SET_A", {".000"});
    writeMedium(medium_ / "SET_B", {".000", ".001", ".002"});
    // SET_B goes in first and so becomes the default, although it sorts after SET_A.
    ASSERT_EQ(service_->install(drive("E:\\SET_B")), kChartSetOk) << service_->lastError();
    ASSERT_EQ(service_->install(drive("E:\\SET_A")), kChartSetOk) << service_->lastError();
    EXPECT_EQ(defaultSet(), "SET_B");
    ASSERT_EQ(service_->setDefault("SET_A"), kChartSetOk);
    EXPECT_EQ(service_->defaultIndex(), 0);
    EXPECT_EQ(service_->setDefault("NOPE"), kChartSetUnknownError);
    EXPECT_EQ(service_->remove("SET_A"), kChartSetOk);
    // The remaining set takes over as default, and its index falls from 1 to 0 because SET_A no
    // longer stands before it.
    EXPECT_EQ(defaultSet(), "SET_B");
    EXPECT_EQ(service_->defaultIndex(), 0);
    EXPECT_EQ(service_->remove("SET_B"), kChartSetOk);
    EXPECT_EQ(defaultSet(), "");
    EXPECT_EQ(service_->defaultIndex(), -1);
    EXPECT_EQ(service_->count(), 0);
    EXPECT_EQ(service_->remove("SET_B"), kChartSetUnknownError);
}

TEST_F(ChartSetServiceTest, RefusedMediaLeaveNoChartSet)
{
    // An entry outside the exchange set, a damaged file, update files whose
    // base the chart set does not hold, and no exchange set at all.
    writeMedium(medium_ / "ESCAPE", {".000"});
    // From ESCAPE/ENC_ROOT the entry "..\..\US5XX99M.000" leads exactly here. The file exists and
    // gets a matching CRC, so only its place can be the reason for refusal.
    fs::copy_file(cellFile(), medium_ / "US5XX99M.000");
    writeServiceCatalogue(medium_ / "ESCAPE" / "ENC_ROOT",
                          {"CATALOG.031", "US5WA22M\\US5WA22M.000", "..\\..\\US5XX99M.000"});
    writeMedium(medium_ / "DAMAGED", {".000"});
    // The cell file stays as copied; only its listed CRC is replaced, so the mismatch is the sole
    // difference from a good medium.
    writeServiceCatalogue(medium_ / "DAMAGED" / "ENC_ROOT", {"CATALOG.031", "US5WA22M\\US5WA22M.000"},
                          {{"US5WA22M\\US5WA22M.000", "12345678"}});
    writeMedium(medium_ / "UPDATES", {".001", ".002"});
    fs::create_directories(medium_ / "EMPTY");
    for (const char* set : {"ESCAPE", "DAMAGED", "UPDATES"})
        EXPECT_EQ(service_->install(drive((std::string("E:\\") + set).c_str())), kChartSetDataError) << set;
    // A folder without an exchange set is a data error, while the folder below that does not exist
    // is a path error.
    EXPECT_EQ(service_->install(drive("E:\\EMPTY")), kChartSetDataError);
    EXPECT_EQ(service_->install((medium_ / "MISSING").string()), kChartSetPathError);
    EXPECT_EQ(service_->count(), 0);
    // The listing includes folders, so even an empty set folder left by a refused install would
    // show.
    EXPECT_TRUE(listing(root_ / "DataBases").empty());
    EXPECT_EQ(defaultSet(), "");
}

TEST(ChartSetResultTest, SystemErrorsMapToTheirCodes)
{
    const std::pair<std::errc, ChartSetResult> cases[] = {
        {std::errc::no_space_on_device, kChartSetDiskFull},
        {std::errc::no_such_file_or_directory, kChartSetPathError},
        {std::errc::not_a_directory, kChartSetPathError},
        {std::errc::permission_denied, kChartSetFileSystemError},
        {std::errc::read_only_file_system, kChartSetFileSystemError},
        {std::errc::io_error, kChartSetFileSystemError},
        {std::errc::not_enough_memory, kChartSetSystemError},
    };
    for (const auto& [e, code] : cases) EXPECT_EQ(chartSetResultOf(std::make_error_code(e)), code);
    // A default std::error_code has the value 0, which means no error.
    EXPECT_EQ(chartSetResultOf({}), kChartSetOk);
}

}  // namespace
