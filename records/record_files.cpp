/*
 * Describes the record and AIS file sets to the ISAM layer as plain data. A key segment gives byte
 * offset, length and compare mode, so any change to a record's layout must be repeated here.
 */
#include "records/record_files.h"

namespace records {

namespace {
constexpr auto I = SegmentMode::Integer;
constexpr auto T = SegmentMode::Text;
}  // namespace

std::vector<FileSetDef> objectFileSets()
{
    FileSetDef id;
    id.stem = "Data_A/id";
    id.dataFile = kIdFile;
    id.recordLength = kObjectHeaderSize;
    // The closing flag permits duplicate keys; false on KindStart means two objects of one kind
    // cannot share a start position.
    id.keys = {
        {key::KindId, {{2, 2, I}, {4, 4, I}}, false},
        {key::KindStart, {{2, 2, I}, {8, 4, I}, {12, 4, I}}, false},
        {key::Id, {{4, 4, I}}, false},
    };
    FileSetDef point;
    point.stem = "Data_A/point";
    point.dataFile = kPointFile;
    point.recordLength = kPointSize;
    point.keys = {{key::PointOfObject, {{2, 4, I}, {6, 2, I}}, false}};
    FileSetDef info;
    info.stem = "Data_A/info";
    info.dataFile = kInfoFile;
    info.recordLength = kInfoFixedSize;
    info.variable = true;
    info.maxLength = kInfoMaxText;
    info.fileMode = 0x46;
    // Offsets 2 and 6 are where makeInfoRecord puts owner and sub-number.
    info.keys = {{key::InfoOfOwner, {{2, 4, I}, {6, 2, I}}, false}};
    return {id, point, info};
}

std::vector<FileSetDef> aisFileSets()
{
    FileSetDef ais;
    ais.stem = "Replay/aisinfo";
    ais.dataFile = kAisFile;
    ais.recordLength = kAisInfoSize;
    ais.keys = {
        {key::AisName, {{18, 12, T}}, true},
        {key::AisMmsi, {{2, 4, I}}, false},
        {key::AisImo, {{6, 4, I}}, true},
        {key::AisCallSign, {{10, 8, T}}, true},
    };
    return {ais};
}

}  // namespace records
