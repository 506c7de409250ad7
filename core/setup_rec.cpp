/*
 * Pins the byte layout of the settings record at compile time and supplies its starting values and
 * raw views of its memory. The struct in memory is the image of the record file, so the offset
 * checks guard the file format itself. The two functions that build a record start from zeroed
 * bytes, and the show-flag and byte accessors hand out pointers or spans into the caller's record,
 * not copies.
 */
#include "core/setup_rec.h"

#include <cstring>

namespace core {

// Every field at its place in ".\dta4.res".
#define VOLDRA_AT(field, offset) static_assert(offsetof(SetupRec, field) == (offset), #field)

// A failing check means that a field before it, or the packing, has changed. Put the struct right,
// not the number here, or existing record files would be read into the wrong fields.
VOLDRA_AT(SecondaryTrackRing, 0);
VOLDRA_AT(ring_index, 11520);
VOLDRA_AT(track_id, 11524);
VOLDRA_AT(track_start, 11528);
VOLDRA_AT(track_points, 11532);
VOLDRA_AT(track_last, 11534);
VOLDRA_AT(track_timer, 11538);
VOLDRA_AT(track_step, 11540);
VOLDRA_AT(port_active, 11542);
// The spare fields hold the gaps open, and each is named after its own offset. This one fills the
// 10 bytes from 11558 up to port_baud at 11568; using part of a spare means shrinking it by the
// same amount.
VOLDRA_AT(spare_11558, 11558);
VOLDRA_AT(port_baud, 11568);
VOLDRA_AT(spare_11580, 11580);
VOLDRA_AT(port_xmit, 11588);
VOLDRA_AT(spare_11636, 11636);
VOLDRA_AT(sensor_table, 11668);
// Members of the nested table are checked from the start of the whole record, so the first one
// shares offset 11668 with the table itself.
VOLDRA_AT(sensor_table.sensor_port, 11668);
VOLDRA_AT(sensor_table.sensor_id, 11698);
VOLDRA_AT(sensor_table.sensor_txt, 11728);
VOLDRA_AT(tcp_adr, 12358);
VOLDRA_AT(radar_ip, 12422);
VOLDRA_AT(transfer_ip, 12438);
VOLDRA_AT(tcp_port, 12454);
VOLDRA_AT(spare_12470, 12470);
VOLDRA_AT(conning_ip, 12478);
VOLDRA_AT(port_alarm, 12479);
VOLDRA_AT(boat_length, 12480);
VOLDRA_AT(boat_width, 12482);
VOLDRA_AT(boat_transducer, 12484);
VOLDRA_AT(boat_height, 12486);
VOLDRA_AT(conn_bow, 12488);
VOLDRA_AT(conn_stbd, 12490);
VOLDRA_AT(conn_height, 12492);
VOLDRA_AT(gps_bow1, 12494);
VOLDRA_AT(gps_stbd1, 12496);
VOLDRA_AT(gps_bow2, 12498);
VOLDRA_AT(gps_stbd2, 12500);
VOLDRA_AT(dpt_bow, 12502);
VOLDRA_AT(spare_12504, 12504);
VOLDRA_AT(radar_bow1, 12506);
VOLDRA_AT(radar_stbd1, 12508);
VOLDRA_AT(radar_bow2, 12510);
VOLDRA_AT(radar_stbd2, 12512);
VOLDRA_AT(screen_size, 12514);
VOLDRA_AT(alarm_type, 12516);
VOLDRA_AT(name, 12518);
VOLDRA_AT(mmsi, 12540);
VOLDRA_AT(language, 12544);
VOLDRA_AT(ais_persons, 12548);
VOLDRA_AT(chartset, 12552);
VOLDRA_AT(spare_12572, 12572);
VOLDRA_AT(hints, 12577);
// Each show set takes 22 bytes and is followed by an 8-byte spare, so the next set starts 30 bytes
// later.
VOLDRA_AT(show_1, 12578);
VOLDRA_AT(spare_12600, 12600);
VOLDRA_AT(show_2, 12608);
VOLDRA_AT(spare_12630, 12630);
VOLDRA_AT(show_3, 12638);
VOLDRA_AT(spare_12660, 12660);
VOLDRA_AT(show_4, 12668);
VOLDRA_AT(spare_12690, 12690);
VOLDRA_AT(magnification, 12698);
VOLDRA_AT(spare_12702, 12702);
VOLDRA_AT(size_factor_pos, 12704);
VOLDRA_AT(symbol_size, 12706);
VOLDRA_AT(boat_off, 12710);
VOLDRA_AT(boat_sens, 12714);
VOLDRA_AT(boat_vector, 12718);
VOLDRA_AT(boat_vector_sel, 12720);
VOLDRA_AT(shipsign, 12722);
VOLDRA_AT(spare_12723, 12723);
VOLDRA_AT(ais_range_sel, 12724);
VOLDRA_AT(ais_range, 12726);
VOLDRA_AT(ais_track_sel, 12728);
VOLDRA_AT(ais_track, 12730);
VOLDRA_AT(ais_track_del, 12732);
VOLDRA_AT(ais_active, 12734);
VOLDRA_AT(spare_12735, 12735);
VOLDRA_AT(wp_wol, 12736);
VOLDRA_AT(safety_depth, 12738);
VOLDRA_AT(shallow_cont, 12740);
VOLDRA_AT(shallow_cont_sel, 12742);
VOLDRA_AT(deep_cont, 12746);
VOLDRA_AT(deep_cont_sel, 12748);
VOLDRA_AT(safe_fwd, 12752);
VOLDRA_AT(safe_fwd_sel, 12754);
VOLDRA_AT(safe_sector, 12756);
VOLDRA_AT(safe_sector_sel, 12758);
VOLDRA_AT(cpa_time, 12760);
VOLDRA_AT(time_zone, 12762);
VOLDRA_AT(cpa_dist, 12764);
VOLDRA_AT(alarm_lane, 12766);
VOLDRA_AT(radar_multicol, 12767);
VOLDRA_AT(alarm_gps, 12768);
VOLDRA_AT(alarm_wp, 12769);
VOLDRA_AT(ag_world, 12770);
VOLDRA_AT(alarm_resare, 12771);
VOLDRA_AT(alarm_caution, 12772);
VOLDRA_AT(ais_show_cpa, 12773);
VOLDRA_AT(alarm_posdanger, 12774);
VOLDRA_AT(spare_12775, 12775);
VOLDRA_AT(mini_speed, 12776);
VOLDRA_AT(data_mode, 12778);
VOLDRA_AT(data_all, 12782);
// 12786 is not a multiple of 8, or even of 4, so an 8-byte date-time can stand here only while the
// struct is packed without alignment padding.
VOLDRA_AT(copy_after, 12786);
VOLDRA_AT(obj_sel_from, 12794);
VOLDRA_AT(obj_sel_to, 12802);
VOLDRA_AT(obj_sel_after, 12810);
VOLDRA_AT(obj_sel_fixed, 12818);
VOLDRA_AT(symb_show, 12819);
VOLDRA_AT(line_show, 12820);
VOLDRA_AT(symb_btn, 12821);
VOLDRA_AT(symb_imsge, 12822);
VOLDRA_AT(symb_tool, 12839);
VOLDRA_AT(symb_colour, 12840);
VOLDRA_AT(line_tool, 12841);
VOLDRA_AT(line_colour, 12842);
VOLDRA_AT(spare_12843, 12843);
VOLDRA_AT(trk_sel_from, 12844);
VOLDRA_AT(trk_sel_to, 12852);
VOLDRA_AT(trk_sel_after, 12860);
VOLDRA_AT(trk_time_last, 12868);
VOLDRA_AT(trk_span, 12870);
VOLDRA_AT(trk_show_name, 12871);
VOLDRA_AT(trk_show_mark, 12872);
VOLDRA_AT(spare_12873, 12873);
VOLDRA_AT(trk_mark1, 12874);
VOLDRA_AT(trk_visible2, 12876);
VOLDRA_AT(trk_12h, 12877);
VOLDRA_AT(trk_show_mark2, 12878);
VOLDRA_AT(spare_12879, 12879);
VOLDRA_AT(trk_mark2, 12880);
VOLDRA_AT(ship_pos2_show, 12882);
VOLDRA_AT(ship_pos_swap, 12883);
VOLDRA_AT(track_control, 12884);
VOLDRA_AT(wp_t_eta, 12895);
VOLDRA_AT(wp_eta_curr, 12896);
VOLDRA_AT(spare_12897, 12897);
VOLDRA_AT(true_radar, 12914);
VOLDRA_AT(pres_mode, 12915);
VOLDRA_AT(spare_12916, 12916);
VOLDRA_AT(ais_destinations, 12922);
VOLDRA_AT(Screentype, 13132);
VOLDRA_AT(BackDay, 13133);
VOLDRA_AT(BackDusk, 13134);
VOLDRA_AT(BackNight, 13135);
VOLDRA_AT(Brightness, 13136);
VOLDRA_AT(Contrast, 13137);
VOLDRA_AT(Coltemp, 13138);
VOLDRA_AT(ResFact, 13139);
VOLDRA_AT(MinValue, 13140);
VOLDRA_AT(MaxValue, 13144);
VOLDRA_AT(draught, 13148);
VOLDRA_AT(draught_min, 13150);
VOLDRA_AT(draught_max, 13152);
VOLDRA_AT(alarm_volume, 13154);
VOLDRA_AT(conning_radar, 13158);
VOLDRA_AT(alarm_ag, 13159);
VOLDRA_AT(info_lane, 13160);
VOLDRA_AT(backward, 13161);
VOLDRA_AT(HDTalarm, 13162);
VOLDRA_AT(radar_hicol, 13163);
VOLDRA_AT(ring_marks, 13164);
VOLDRA_AT(radar_head, 13884);
VOLDRA_AT(radar_range, 13888);
VOLDRA_AT(radar_transp, 13892);
VOLDRA_AT(radar_select, 13896);
VOLDRA_AT(f1f2_mode, 13897);
VOLDRA_AT(f1f2_mode2, 13898);
VOLDRA_AT(spare_13899, 13899);
VOLDRA_AT(wp_spd_std, 13900);
VOLDRA_AT(wp_index_std, 13902);
VOLDRA_AT(wp_turn_std, 13904);
VOLDRA_AT(conning, 13906);
VOLDRA_AT(display_base, 13910);
VOLDRA_AT(x_factor, 13911);
VOLDRA_AT(safety_sel, 13912);
VOLDRA_AT(wol_limit, 13913);
VOLDRA_AT(RedLevel, 13914);
VOLDRA_AT(GreenLevel, 13915);
VOLDRA_AT(BlueLevel, 13916);
// The room of a field is held by the start of its successor. This last field has none, so a change
// of its size would not trip this table.
VOLDRA_AT(radar_cursor2, 13917);

#undef VOLDRA_AT

// ShowSetFlags steps by this stride instead of naming the fields, so the distance must match the
// layout: 12608 - 12578 = 30.
static_assert(offsetof(SetupRec, show_2) - offsetof(SetupRec, show_1) == kShowSetStride);
// The fourth set with its spare must end exactly where magnification begins: 12668 + 30 = 12698.
static_assert(offsetof(SetupRec, show_4) + kShowSetStride == offsetof(SetupRec, magnification));

SetupRec ClearedSetupRec()
{
    SetupRec rec;
    // Clears the spare bytes as well, so that no indeterminate bytes reach the record file, which
    // is written whole.
    std::memset(&rec, 0, sizeof rec);
    // Must come after the clearing. The main program's save does nothing while the MMSI still has
    // this value, so a zero here would not hold it back.
    rec.mmsi = kNeverConfiguredMmsi;
    return rec;
}

SetupRec DefaultSetupRec()
{
    // Fields not set below keep the zeros and the never-configured MMSI, so a record of defaults
    // still counts as not configured.
    SetupRec rec = ClearedSetupRec();
    rec.boat_length = 100;
    rec.boat_width = 25;
    rec.boat_transducer = 0;
    // safe_fwd takes the item constant and safe_fwd_sel the seconds, so the two must not be
    // swapped on the strength of the "_sel" in the name.
    rec.safe_fwd = kDefaultLookAheadItem;
    rec.safe_fwd_sel = kDefaultLookAheadSeconds;
    rec.cpa_time = kDefaultTcpaItem;
    rec.cpa_dist = kDefaultCpaItem;
    rec.alarm_volume = kDefaultAlarmVolume;
    return rec;
}

// The set number is 0-based while the field names count from 1: set 2 gives 12578 + 2 * 30 =
// 12638, which is show_3. Any other number than that of a set gives null, so callers with an
// unchecked number must test the result. The pointer leads into `rec` and is valid only as long as
// the record lives.
std::uint8_t* ShowSetFlags(SetupRec& rec, int set)
{
    if (set < 0 || set >= kShowSets) return nullptr;
    return reinterpret_cast<std::uint8_t*>(&rec) + offsetof(SetupRec, show_1) + set * kShowSetStride;
}

// Casting const away is harmless here because the other overload only computes an address, and the
// result is const again.
const std::uint8_t* ShowSetFlags(const SetupRec& rec, int set) { return ShowSetFlags(const_cast<SetupRec&>(rec), set); }

// A view, not a copy: it shows later changes to the record and must not outlive it. The fixed
// extent carries the record size in the type.
std::span<const std::byte, kSetupRecSize> SetupRecBytes(const SetupRec& rec)
{
    return std::span<const std::byte, kSetupRecSize>(reinterpret_cast<const std::byte*>(&rec), kSetupRecSize);
}

// Bytes written through this view become field values at once, with no range check or byte-order
// conversion.
std::span<std::byte, kSetupRecSize> SetupRecBytes(SetupRec& rec)
{
    return std::span<std::byte, kSetupRecSize>(reinterpret_cast<std::byte*>(&rec), kSetupRecSize);
}

}  // namespace core
