// The settings record shared by skarn3 and setup.
//
// `SetupRec` is stored raw as ".\dta4.res": one packed little-endian block of
// exactly 13,918 bytes, no header, version or checksum. Most fields are
// mirrored as keys of "Skarnelo.ini" (see core/settings.h); a field that has
// an ini key carries the key's name. Gaps marked spare are kept byte for byte.
//
// The record is packed, so many fields sit at unaligned addresses: read and
// write them by value (`x = rec.mmsi`, `rec.mmsi = x`), never through a
// pointer or reference to the field (std::min/std::max/std::clamp, gtest's
// EXPECT_EQ and functions taking `const T&` bind references; pass a copy).
//
// Flags are stored as one byte, 0 or 1. They are declared uint8_t (not bool)
// because the record is read from a file: a byte of any value must be a valid
// object of the field's type.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace core {

static_assert(std::endian::native == std::endian::little,
              "SetupRec is stored in the host's byte order, which must be little-endian");

inline constexpr std::size_t kSetupRecSize = 13918;

// "mmsi" preset that marks a record that was never loaded or configured;
// nothing is saved while the record holds it.
inline constexpr std::int32_t kNeverConfiguredMmsi = 27071947;

inline constexpr int kTrackRingSize = 720;   // entries of the secondary past-track ring
inline constexpr int kSensorSlots = 30;      // slots of the sensor table
inline constexpr int kSensorTextSize = 21;   // char[21]: at most 20 characters
inline constexpr int kInputPorts = 16;       // COM1..COM12 and network inputs 1..4
inline constexpr int kSerialPorts = 12;      // COM1..COM12
inline constexpr int kNetworkInputs = 4;     // network inputs 1..4
inline constexpr int kAddressTextSize = 16;  // char[16]: at most 15 characters
inline constexpr int kShipNameSize = 22;     // char[22]: at most 21 characters
inline constexpr int kChartSets = 20;
inline constexpr int kShowSets = 4;        // chart display selection sets
inline constexpr int kShowFlags = 22;      // flags per display selection set
inline constexpr int kShowSetStride = 30;  // bytes from one set to the next
inline constexpr int kSymbolButtons = 17;
inline constexpr int kAisDestinations = 10;
inline constexpr int kAisDestinationSize = 21;

// Line speed codes of "port_baud_%d"; any other value is taken as 4800 when
// the port is opened.
enum BaudCode : std::uint8_t {
    kBaud4800 = 1,
    kBaud9600 = 2,
    kBaud38400 = 3,
    kBaud19200 = 4,
};

// Indexes into `SetupRec::track_control`, the limits written by the setup
// program.
enum TrackControlIndex : int {
    kTcMaxCourseDeviation = 0,  // degrees, course over ground against leg course
    kTcPilotKind = 1,           // autopilot kind code 0..5
    kTcMinSpeed = 2,            // knots
    kTcRouteSpeed = 3,          // route default speed / 10
    kTcRouteLane = 4,           // route default lane
    kTcRouteTurnRadius = 5,     // route default turn radius / 10
    kTcMinTurnRadius = 6,       // 0.01 NM
    kTcRateOfTurnScale = 7,     // rate-of-turn scale v
    kTcWaypointWarnTime = 8,    // waypoint warning time code 1..4
    kTcMaxHeadingDiff = 9,      // degrees between the two heading sensors
    kTcMaxPositionDiff = 10,    // 0.01 NM between the two position sensors
    kTrackControlSize = 11,
};

// The route defaults when the track-control settings give none: 10 kn,
// a 0.10 NM lane, a 0.20 NM turn radius (speed in 0.1 kn, lane in 0.01 NM,
// turn radius in 0.01 NM).
inline constexpr std::int16_t kDefaultRouteSpeed10 = 100;
inline constexpr std::int16_t kDefaultRouteLane100 = 10;
inline constexpr std::int16_t kDefaultRouteTurn100 = 20;

#pragma pack(push, 1)

// One entry of the secondary past-track ring. An entry with latitude 0 is empty.
struct TrackRingEntry {
    std::int32_t lon;   // EngineUnits
    std::int32_t lat;   // EngineUnits
    std::int16_t cog;   // degrees x 10
    std::int16_t sog;   // knots x 10
    std::int32_t time;  // UNIX seconds, UTC
};
static_assert(sizeof(TrackRingEntry) == 16);

// The 30 sensor slots: port, sentence choice and description of slot n are
// sensor_port[n], sensor_id[n] and sensor_txt[n]; the ini keys of slot n carry
// the number n + 1.
struct SensorTable {
    // 0 none, 1..12 COM n, 13..16 network input 1..4
    std::uint8_t sensor_port[kSensorSlots];
    // `SensorChoiceCode`: the tens digit is the quantity
    std::uint8_t sensor_id[kSensorSlots];
    char sensor_txt[kSensorSlots][kSensorTextSize];
};
static_assert(sizeof(SensorTable) == 690);

struct SetupRec {
    // --- run-time state kept across restarts --------------------------------
    TrackRingEntry SecondaryTrackRing[kTrackRingSize];  //     0
    std::int32_t ring_index;                            // 11520 entry written next, 0..719
    std::int32_t track_id;                              // 11524 own past-track object being recorded
    std::int32_t track_start;                           // 11528 previous past-track object
    std::uint16_t track_points;                         // 11532 points in the current past track
    float track_last;                                   // 11534 length of the current past track, NM
    std::int16_t track_timer;                           // 11538 day of the year the track started
    std::int16_t track_step;                            // 11540 minute of the last ring entry

    // --- [NmeaPort] ---------------------------------------------------------
    std::uint8_t port_active[kInputPorts];  // 11542 COM1..12, network 1..4
    std::uint8_t spare_11558[10];
    std::uint8_t port_baud[kSerialPorts];  // 11568 BaudCode of COM n
    std::uint8_t spare_11580[8];
    std::int32_t port_xmit[kSerialPorts];  // 11588 output sentence mask of COM n
    std::uint8_t spare_11636[32];
    SensorTable sensor_table;                        // 11668
    char tcp_adr[kNetworkInputs][kAddressTextSize];  // 12358 address of network input n
    char radar_ip[kAddressTextSize];                 // 12422 radar network source address
    char transfer_ip[kAddressTextSize];              // 12438 second station's address
    std::int32_t tcp_port[kNetworkInputs];           // 12454 TCP or UDP port of network input n
    std::uint8_t spare_12470[8];
    std::uint8_t conning_ip;  // 12478 conning output by network
    std::uint8_t port_alarm;  // 12479 0-based serial port of the alarm relays

    // --- [ShipData] ---------------------------------------------------------
    std::int16_t boat_length;      // 12480 metres
    std::int16_t boat_width;       // 12482 metres
    std::int16_t boat_transducer;  // 12484
    std::int16_t boat_height;      // 12486
    std::int16_t conn_bow;         // 12488
    std::int16_t conn_stbd;        // 12490
    std::int16_t conn_height;      // 12492
    std::int16_t gps_bow1;         // 12494
    std::int16_t gps_stbd1;        // 12496
    std::int16_t gps_bow2;         // 12498
    std::int16_t gps_stbd2;        // 12500
    std::int16_t dpt_bow;          // 12502
    std::uint8_t spare_12504[2];
    std::int16_t radar_bow1;   // 12506
    std::int16_t radar_stbd1;  // 12508
    std::int16_t radar_bow2;   // 12510
    std::int16_t radar_stbd2;  // 12512
    std::int16_t screen_size;  // 12514 19..23
    std::int16_t alarm_type;   // 12516 0 PC sound, 1 monitor buzzer
    char name[kShipNameSize];  // 12518
    std::int32_t mmsi;         // 12540
    std::int32_t language;     // 12544
    std::int32_t ais_persons;  // 12548

    // --- [MenuSetup] --------------------------------------------------------
    std::uint8_t chartset[kChartSets];  // 12552
    std::uint8_t spare_12572[5];
    std::uint8_t hints;               // 12577
    std::uint8_t show_1[kShowFlags];  // 12578 display set 0 ("Base")
    std::uint8_t spare_12600[8];
    std::uint8_t show_2[kShowFlags];  // 12608 display set 1
    std::uint8_t spare_12630[8];
    std::uint8_t show_3[kShowFlags];  // 12638 display set 2
    std::uint8_t spare_12660[8];
    std::uint8_t show_4[kShowFlags];  // 12668 display set 3
    std::uint8_t spare_12690[8];
    float magnification;  // 12698 display size factor
    std::uint8_t spare_12702[2];
    std::int16_t size_factor_pos;  // 12704 position of the size-factor control
    float symbol_size;             // 12706 drawing scale factor, 1.0 normal
    std::int32_t boat_off;         // 12710
    std::int32_t boat_sens;        // 12714
    std::int16_t boat_vector;      // 12718 index 0..12
    std::int16_t boat_vector_sel;  // 12720 minutes of that index
    std::uint8_t shipsign;         // 12722
    std::uint8_t spare_12723;
    std::int16_t ais_range_sel;  // 12724 NM of "ais_range" (9999 no limit)
    std::int16_t ais_range;      // 12726 index 0..7
    std::int16_t ais_track_sel;  // 12728 stored points of "ais_track"
    std::int16_t ais_track;      // 12730 index 0..12
    std::int16_t ais_track_del;  // 12732
    std::uint8_t ais_active;     // 12734
    std::uint8_t spare_12735;
    std::int16_t wp_wol;            // 12736
    std::int16_t safety_depth;      // 12738 safety contour of the chart views
    std::int16_t shallow_cont;      // 12740 index
    std::int32_t shallow_cont_sel;  // 12742 depth of that index
    std::int16_t deep_cont;         // 12746 index
    std::int32_t deep_cont_sel;     // 12748 depth of that index
    std::int16_t safe_fwd;          // 12752 index
    std::int16_t safe_fwd_sel;      // 12754 look-ahead time of that index
    std::int16_t safe_sector;       // 12756 index
    std::int16_t safe_sector_sel;   // 12758 half-width in degrees of that index
    std::int16_t cpa_time;          // 12760 index
    std::int16_t time_zone;         // 12762
    std::int16_t cpa_dist;          // 12764 index
    std::uint8_t alarm_lane;        // 12766
    std::uint8_t radar_multicol;    // 12767
    std::uint8_t alarm_gps;         // 12768
    std::uint8_t alarm_wp;          // 12769
    std::uint8_t ag_world;          // 12770
    std::uint8_t alarm_resare;      // 12771
    std::uint8_t alarm_caution;     // 12772
    std::uint8_t ais_show_cpa;      // 12773
    std::uint8_t alarm_posdanger;   // 12774
    std::uint8_t spare_12775;
    std::int16_t mini_speed;  // 12776 overview speed 1..6
    std::int32_t data_mode;   // 12778 data-copy function 0..3
    std::int32_t data_all;    // 12782 data-copy selection bits

    // --- [Dialogs] (date-times: days since 1899-12-30) ----------------------
    double copy_after;                        // 12786
    double obj_sel_from;                      // 12794
    double obj_sel_to;                        // 12802
    double obj_sel_after;                     // 12810
    std::uint8_t obj_sel_fixed;               // 12818
    std::uint8_t symb_show;                   // 12819
    std::uint8_t line_show;                   // 12820
    std::uint8_t symb_btn;                    // 12821
    std::uint8_t symb_imsge[kSymbolButtons];  // 12822
    std::uint8_t symb_tool;                   // 12839 drawing tool: symbol
    std::uint8_t symb_colour;                 // 12840 symbol bar choice
    std::uint8_t line_tool;                   // 12841 line type
    std::uint8_t line_colour;                 // 12842 line colour
    std::uint8_t spare_12843;
    double trk_sel_from;         // 12844
    double trk_sel_to;           // 12852
    double trk_sel_after;        // 12860
    std::int16_t trk_time_last;  // 12868 last period shown, index
    std::uint8_t trk_span;       // 12870 select by time span (1) or last period (0)
    std::uint8_t trk_show_name;  // 12871
    std::uint8_t trk_show_mark;  // 12872
    std::uint8_t spare_12873;
    std::int16_t trk_mark1;       // 12874 time-mark interval, index
    std::uint8_t trk_visible2;    // 12876 secondary past track visible
    std::uint8_t trk_12h;         // 12877 12 hours (1) or 1 hour (0)
    std::uint8_t trk_show_mark2;  // 12878
    std::uint8_t spare_12879;
    std::int16_t trk_mark2;                         // 12880 time-mark interval, index
    std::uint8_t ship_pos2_show;                    // 12882
    std::uint8_t ship_pos_swap;                     // 12883
    std::uint8_t track_control[kTrackControlSize];  // 12884 see TrackControlIndex
    std::int8_t wp_t_eta;                           // 12895
    std::uint8_t wp_eta_curr;                       // 12896
    std::uint8_t spare_12897[17];
    std::uint8_t true_radar;  // 12914
    std::uint8_t pres_mode;   // 12915
    std::uint8_t spare_12916[6];
    char ais_destinations[kAisDestinations][kAisDestinationSize];  // 12922 newest first

    // --- copies of "Color\Monitor.cfg" --------------------------------------
    std::uint8_t Screentype;  // 13132
    std::uint8_t BackDay;     // 13133
    std::uint8_t BackDusk;    // 13134
    std::uint8_t BackNight;   // 13135
    std::uint8_t Brightness;  // 13136
    std::uint8_t Contrast;    // 13137
    std::uint8_t Coltemp;     // 13138
    std::uint8_t ResFact;     // 13139
    std::int32_t MinValue;    // 13140 alarm sound lower bound
    std::int32_t MaxValue;    // 13144 alarm sound upper bound

    // --- [Setup] ------------------------------------------------------------
    std::int16_t draught;                     // 13148
    std::int16_t draught_min;                 // 13150
    std::int16_t draught_max;                 // 13152
    std::int32_t alarm_volume;                // 13154
    std::uint8_t conning_radar;               // 13158
    std::uint8_t alarm_ag;                    // 13159
    std::uint8_t info_lane;                   // 13160
    std::uint8_t backward;                    // 13161
    std::uint8_t HDTalarm;                    // 13162
    std::uint8_t radar_hicol;                 // 13163
    std::uint8_t ring_marks[kTrackRingSize];  // 13164 TrackRecordPaused per ring entry
    std::int32_t radar_head;                  // 13884
    std::int32_t radar_range;                 // 13888
    std::int32_t radar_transp;                // 13892
    std::uint8_t radar_select;                // 13896
    std::uint8_t f1f2_mode;                   // 13897 chart function key F1 choice
    std::uint8_t f1f2_mode2;                  // 13898 chart function key F2 choice
    std::uint8_t spare_13899;
    std::int16_t wp_spd_std;    // 13900 0..500
    std::int16_t wp_index_std;  // 13902 0..100
    std::int16_t wp_turn_std;   // 13904 0..100
    std::int32_t conning;       // 13906 low two bits of the conning flags
    // Display preset of the "User" button.
    std::uint8_t display_base;   // 13910 bits 0-1 display set, bit 2 INT 1 symbols
    std::uint8_t x_factor;       // 13911 display size factor x 10
    std::uint8_t safety_sel;     // 13912 safety-contour entry
    std::uint8_t wol_limit;      // 13913 upper limit of "wp_wol"
    std::uint8_t RedLevel;       // 13914
    std::uint8_t GreenLevel;     // 13915
    std::uint8_t BlueLevel;      // 13916
    std::uint8_t radar_cursor2;  // 13917
};

#pragma pack(pop)

static_assert(sizeof(SetupRec) == kSetupRecSize);
static_assert(alignof(SetupRec) == 1);

// The record with every byte zero and the never-configured MMSI: the state
// before the record file is read.
SetupRec ClearedSetupRec();

// The values a new installation starts with where the navigator has set
// none (the settings README section gives the reasons):
// - look-ahead time 6 minutes (item 8 of 10 s .. 30 min): about 0.8 NM ahead
//   at 8 kn, time to turn away from a danger the check finds;
// - TCPA limit 10 minutes (item 6 of 0.25 .. 30 min) and CPA limit 0.5 NM
//   (item 6 of 0.0135 .. 2.0 NM): a close-quarters situation warned of in
//   time to act, without an alarm for every ship that passes in a fairway;
// - alarm volume 40000, three quarters up the volume slider's default range
//   10000..50000.
inline constexpr std::int16_t kDefaultLookAheadItem = 8;
inline constexpr std::int16_t kDefaultLookAheadSeconds = 360;
inline constexpr std::int16_t kDefaultTcpaItem = 6;
inline constexpr std::int16_t kDefaultCpaItem = 6;
inline constexpr std::int32_t kDefaultAlarmVolume = 40000;

// The record the programs run on when there is no usable record file (a new
// installation): the cleared record with "boat_length" 100, "boat_width" 25,
// "boat_transducer" 0 and the defaults above.
SetupRec DefaultSetupRec();

// The 22 flags of chart display selection set `set` (0..3); null when `set`
// is out of range.
std::uint8_t* ShowSetFlags(SetupRec& rec, int set);
const std::uint8_t* ShowSetFlags(const SetupRec& rec, int set);

// The record's bytes as stored in ".\dta4.res".
std::span<const std::byte, kSetupRecSize> SetupRecBytes(const SetupRec& rec);
std::span<std::byte, kSetupRecSize> SetupRecBytes(SetupRec& rec);

}  // namespace core
