// The S-57 object catalogue read from gdal-data's CSV tables
// (s57objectclasses.csv, s57attributes.csv, s57expectedinput.csv,
// s57agencies.csv).
#pragma once

#include "chartengine/interfaces.h"

#include <map>
#include <string>
#include <unordered_map>

namespace chartengine {

class S57Dictionary final : public IGeoDatabaseDictionary {
public:
    struct ClassEntry {
        std::int32_t code = 0;
        std::string acronym;
        std::string name;
        std::string primitives;  // "Point;Line;Area;" as listed
        std::uint32_t geometryMask = 0;
    };
    struct AttributeEntry {
        std::int32_t code = 0;
        std::string acronym;
        std::string name;
        char type = '\0';
    };

    // Loads the four tables from a folder; false (and an error text) when
    // a table is missing or unreadable.  The agency table is optional.
    bool load(const std::string& folder, std::string* error = nullptr);
    // The folder holding gdal-data's S-57 tables ("" when not found).
    static std::string defaultFolder();
    // One shared dictionary from the default folder, loaded once; null when
    // the tables cannot be found.
    static std::shared_ptr<const S57Dictionary> shared();

    std::int32_t classCode(std::string_view acronym) const override;
    std::string classAcronym(std::int32_t code) const override;
    std::string className(std::int32_t code) const override;
    std::int32_t attributeCode(std::string_view acronym) const override;
    std::string attributeAcronym(std::int32_t code) const override;
    std::string attributeName(std::int32_t code) const override;
    char attributeType(std::int32_t code) const override;
    std::string expectedValueText(std::int32_t attributeCode, std::int32_t value) const override;
    std::string agencyName(std::int32_t agencyCode) const override;
    std::vector<std::int32_t> classCodes() const override;
    std::uint32_t classGeometryMask(std::int32_t code) const override;

private:
    std::map<std::int32_t, ClassEntry> classes_;
    std::unordered_map<std::string, std::int32_t> classByAcronym_;
    std::map<std::int32_t, AttributeEntry> attributes_;
    std::unordered_map<std::string, std::int32_t> attributeByAcronym_;
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> expected_;
    std::map<std::int32_t, std::string> agencies_;
};

// The geometry mask of a primitives text ("Point;Line;Area;", "P;A", ...).
std::uint32_t geometryMaskOf(std::string_view primitives);

// Splits one CSV line (double quotes group, "" is a quote).
std::vector<std::string> splitCsvLine(std::string_view line);

}  // namespace chartengine
