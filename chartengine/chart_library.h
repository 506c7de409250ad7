// The chart library: the folder of installed chart sets.
//
// Each chart set lives in its own folder below the databases folder:
//   <databases>/<chart-set name>/chartset.sqlite   the chart set
//   <databases>/<chart-set name>/CM93_3.CAT        the catalogue file the
//                                                  chart library opens (it
//                                                  names chartset.sqlite)
//   <databases>/<chart-set name>/<dataset>.C00     one per imported dataset:
//                                                  its compiled-dataset note,
//                                                  removed with the dataset
//   <databases>/<chart-set name>/<dataset>.LLL     per-dataset import logs
// Chart-set names are checked with isValidChartSetName(), so a name can
// never reach outside the databases folder.
#pragma once

#include "chartengine/interfaces.h"

#include <string>
#include <vector>

namespace chartengine {

struct ChartLibrary {
    std::string databasesFolder;  // absolute or relative to the working folder
    std::string defaultChartSet;  // the chart set opened for an empty name

    // The library of a program folder: charts in <root>/DataBases/.
    static ChartLibrary forProgramFolder(const std::string& root, const std::string& defaultChartSet = {});

    // Folder of a chart set ("" for an invalid name), with a trailing '/'.
    std::string chartSetFolder(const std::string& name) const;
    std::string chartSetFile(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names of the installed chart sets, sorted (not a set an unfinished
    // install left).
    std::vector<std::string> chartSets() const;
    // Creates an empty chart set.  E_INVALIDARG for a bad name, S_FALSE when
    // it exists already, E_FAIL when it cannot be written.
    HRESULT create(const std::string& name, std::string* error = nullptr) const;
    static constexpr const char* kCatalogueFileName = "CM93_3.CAT";
    static constexpr const char* kCompiledSuffix = ".C00";
    // Folder of a chart set holding a copy of the cell files each dataset
    // was made from ("ENC/NAME.000", "NAME.001", ...).
    static constexpr const char* kKeptCellsFolder = "ENC";
    // Present in a chart set's folder while an install fills it; a set that
    // carries it was left by an install that did not finish and is listed
    // by no one.
    static constexpr const char* kInstallingMarkName = "INSTALL.RUN";
    // The chart set whose catalogue file this is ("" when it is none).
    std::string chartSetOfCatalogue(const std::string& cataloguePath) const;

    // Removes a chart set with its folder.  S_FALSE when there is none.
    HRESULT remove(const std::string& name) const;
};

// Opens a database of the library: E_INVALIDARG for a bad name,
// E_NO_DATABASE when no such chart set exists.
HRESULT openChartSet(const ChartLibrary& library, const std::string& name, GeoDatabasePtr& out);
// A database object not yet opened; its open() takes a chart-set name.
GeoDatabasePtr createGeoDatabase(const ChartLibrary& library);

// The chart-set enumerator over a library.
class ChartSetEnum final : public IChartSetEnum {
public:
    explicit ChartSetEnum(ChartLibrary library);
    HRESULT count(std::int32_t& out) const override;
    HRESULT name(std::int32_t index, std::string& out) const override;
    HRESULT currentIndex(std::int32_t& out) const override;
    // Removes the chart set at an index (the database server's removal);
    // the list is read again afterwards.
    HRESULT remove(std::int32_t index);

private:
    ChartLibrary library_;
    std::vector<std::string> names_;
};

}  // namespace chartengine
