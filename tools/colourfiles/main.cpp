// colourfiles: colour calibration files for a standard sRGB monitor, made
// from a table of S-52 colours given as RGB.
//
//   colourfiles COLOURS.json -d FOLDER     the files into FOLDER
//   colourfiles COLOURS.json -o FILE.czp   a colour calibration archive for
//                                          the setup program
//
// COLOURS.json: {"DAY": {"NODTA": "#93AEBB", ...}, "DUSK": ..., "NIGHT": ...}.
// The files: "S52-DAY.COL", "DAY.MON" and the same for DUSK and NIGHT, and
// "Monitor.cfg" naming the monitor model.
#include "catalogue/colour_model.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

int usage()
{
    std::cerr << "usage: colourfiles COLOURS.json (-d FOLDER | -o FILE.czp)\n";
    return 2;
}

bool writeFiles(const std::string& json, const std::string& folder)
{
    const auto schemes = catalogue::LoadSchemeColours(json);
    if (schemes.empty()) {
        std::cerr << "colourfiles: no colours in " << json << "\n";
        return false;
    }
    if (!catalogue::WriteSrgbColourFiles(folder, schemes)) return false;
    std::ofstream(folder + "/Monitor.cfg") << "[Monitor]\nType=sRGB standard monitor (model)\n";
    return true;
}

bool writeArchive(const std::string& folder, const std::string& archive)
{
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        zip_source_t* s = zip_source_file(z, entry.path().c_str(), 0, -1);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE) < 0) {
            if (s) zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return usage();
    const std::string json = argv[1], option = argv[2], target = argv[3];
    if (option == "-d") return writeFiles(json, target) ? 0 : 1;
    if (option != "-o") return usage();
    std::string templ = (fs::temp_directory_path() / "colourfiles-XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    const bool ok = writeFiles(json, templ) && writeArchive(templ, target);
    std::error_code ec;
    fs::remove_all(templ, ec);
    if (!ok) std::cerr << "colourfiles: cannot write " << target << "\n";
    return ok ? 0 : 1;
}
