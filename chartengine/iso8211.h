// A small reader of ISO/IEC 8211 files, enough for the S-57 records the
// engine reads itself: the catalogue (CATALOG.031, CATD records) and the
// dataset identification (DSID) of base and update cells.  Bounds are
// checked everywhere; a malformed file gives an error, never a crash.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace chartengine {

// The records of an S-57 file counted by kind, to hold against the counts
// its dataset structure information (DSSI) declares.
struct RecordCounts {
    std::size_t features = 0;        // FRID records
    std::size_t isolatedNodes = 0;   // VRID, RCNM 110
    std::size_t connectedNodes = 0;  // VRID, RCNM 120
    std::size_t edges = 0;           // VRID, RCNM 130
    std::size_t faces = 0;           // VRID, RCNM 140
};

class Iso8211File {
public:
    // One field of a data record: its tag and its subfield values as text,
    // one map per repetition of the subfield group.
    struct Field {
        std::string tag;
        std::vector<std::map<std::string, std::string>> groups;
        std::string value(const std::string& label) const
        {
            if (groups.empty()) return {};
            auto it = groups.front().find(label);
            return it == groups.front().end() ? std::string() : it->second;
        }
    };
    using Record = std::vector<Field>;

    // Reads and parses the whole file; false with an error text when the
    // file cannot be read or is not a well-formed ISO 8211 file.
    bool load(const std::string& path, std::string& error);
    bool parse(const std::vector<std::uint8_t>& bytes, std::string& error);
    const std::vector<Record>& records() const { return records_; }

    // Checks the record structure of a whole file without decoding it:
    // every record length chains to the next and the last ends at the end
    // of the file.  Decodes the descriptive record and the first data record
    // (into *first when given), and counts the feature and vector records
    // (into *counts when given).  Cheap enough to run on every imported cell.
    static bool scan(const std::string& path, std::string& error, Record* first = nullptr,
                     RecordCounts* counts = nullptr);

    // The first field with this tag in a record, or null.
    static const Field* find(const Record& record, const std::string& tag);

private:
    struct SubfieldFormat {
        std::string label;
        char type = 'A';  // A, I, R, B (bit string), b (binary number)
        int width = 0;    // characters, or bytes for binary; 0 = delimited
        bool isSigned = false;
    };
    struct FieldFormat {
        std::vector<SubfieldFormat> subfields;
        bool repeating = false;
    };

    bool parseDdr(const std::uint8_t* data, std::size_t size, std::string& error);
    bool parseRecord(const std::uint8_t* data, std::size_t size, Record& out, std::string& error);
    bool parseField(const std::string& tag, const std::uint8_t* data, std::size_t size, Field& out) const;
    bool countRecord(const std::uint8_t* data, std::size_t size, RecordCounts& counts, std::string& error) const;

    std::map<std::string, FieldFormat> formats_;
    std::vector<Record> records_;
};

}  // namespace chartengine
