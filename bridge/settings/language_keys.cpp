/*
 * Supplies the constant tables that tie each language-file section to the window elements its
 * texts go to. Small constexpr helpers build the rows, one array holds the rows of a section, and
 * kSections joins each array to its section name and default window; sections() hands that list
 * out. Rows are meant to be worked through from top to bottom, so a list is emptied before it is
 * filled and an entry is selected last. Elements are named by strings, so renaming a control in a
 * window needs the same change here.
 */
#include "bridge/settings/language_keys.h"

namespace bridge::lng {

namespace {

using K = RowKind;

// An empty elements string makes the key the window's title; otherwise the text goes to each named
// element. With bang set, the default for a missing key is "!" and not the text already on the
// element.
constexpr KeyRow cap(const char* key, const char* elements, bool bang = false)
{
    // The -1 only fills the index member, which stands before bang in KeyRow and has no meaning
    // for a caption.
    return {key, elements, K::Caption, -1, bang};
}
// The members left out take KeyRow's defaults: index -1, the current text as default, and the
// window of the section.
constexpr KeyRow hint(const char* key, const char* elements) { return {key, elements, K::Hint}; }
// The index is the entry's position in the list and is given separately from the key, because keys
// can have gaps: in kMenuChart "1d" goes to entry 3 and "1f" to entry 4.
constexpr KeyRow entry(const char* key, const char* list, int index) { return {key, list, K::Entry, index}; }
// The position follows from the order of the rows, so no index is needed. A new entry has no
// current text to fall back on, hence bang is set.
constexpr KeyRow add(const char* key, const char* list) { return {key, list, K::AddEntry, -1, true}; }
// Has to stand before the rows that append to the same list; without it a second pass, as after a
// change of language, would append the entries again behind the old ones.
constexpr KeyRow clear(const char* list) { return {"", list, K::ClearList}; }
// Reads no key. The entry must exist by then, so this row comes after those that fill the list; -1
// leaves nothing selected.
constexpr KeyRow select(const char* list, int index) { return {"", list, K::Select, index}; }
// Here the empty elements string does not mean the window title: the row kind decides that the
// text is a global one. Callers choose bang themselves, false in kArpaDlg and true in kNotice and
// kAuxText.
constexpr KeyRow global(const char* key, bool bang) { return {key, "", K::Global, -1, bang}; }

// Main form.
constexpr KeyRow kPopUps[] = {
    hint("h1", "OffsetPanel"),
    hint("h2", "pnDR"),
    hint("h3", "EtaPanel"),
    hint("h4", "edCross"),
};

// The row kind decides where a text goes, not the spelling of the key: "1" is a tool tip here
// although it has no "h". One element may have two rows, as ckHide2 with "2" for its caption and
// "h2" for its tool tip, and one row may serve several elements, as "h3" does for two panels.
constexpr KeyRow kNmea[] = {
    hint("1", "GpsPanel"),
    cap("2", "ckHide2"),
    hint("h2", "ckHide2"),
    hint("h3", "CursPanel SlavePanel"),
    cap("4", "txCursor txCursor2"),
    hint("h5", "btnPosition"),
    hint("h6", "btnBearNm btnVRM1 btnVRM2"),
    hint("h7", "DepthPanel"),
    cap("8", "btnTide"),
    hint("h8", "btnTide"),
    cap("9", "txWind"),
    hint("h9", "WindPanel"),
    hint("h11", "udMiniSpeed edMiniSpeed"),
    hint("h12", "Notice"),
    cap("13", "txAlert"),
    cap("14", "btnAlert"),
    hint("h14", "btnAlert"),
};

// The two RadarHint rows follow "h14" and "h15" on purpose: the general tool tip is placed first,
// and the description of the radar input replaces it when one is set. In the other order the
// description would be overwritten. The letters after "2" and "3" number the entries of a button's
// list, so "3e" is entry 4 of DispMode.
constexpr KeyRow kToolBar[] = {
    hint("h1", "ExitBtn"),
    hint("h2", "Daylight"),
    entry("2a", "Daylight", 0),
    entry("2b", "Daylight", 1),
    entry("2c", "Daylight", 2),
    hint("h3", "DispMode"),
    entry("3a", "DispMode", 0),
    entry("3b", "DispMode", 1),
    entry("3c", "DispMode", 2),
    entry("3d", "DispMode", 3),
    entry("3e", "DispMode", 4),
    hint("h4", "StdBtn StdBtn2"),
    hint("h5", "UserBtn"),
    hint("h6", "WeatherBtn"),
    hint("h7", "RadarBtn"),
    hint("h8", "ZoomInBtn"),
    hint("h9", "ZoomPanel"),
    hint("h10", "ZoomOutBtn"),
    hint("hW", "Wbtn"),
    hint("hA", "Abtn"),
    hint("hB", "Bbtn"),
    hint("hC", "Cbtn"),
    hint("hD", "Dbtn"),
    hint("hE", "Ebtn"),
    hint("hF", "Fbtn"),
    hint("hG", "Gbtn"),
    hint("h11", "AutoBtn"),
    hint("h12", "QueryBtn"),
    hint("h13", "BearingBtn"),
    hint("h14", "Arpa1Btn"),
    hint("h15", "Arpa2Btn"),
    {"", "Arpa1Btn", K::RadarHint, 1},
    {"", "Arpa2Btn", K::RadarHint, 2},
    hint("h16", "AisBtn"),
    hint("h17", "EventMarkBtn"),
    hint("h18", "RouteBtn"),
    hint("h19", "TrackBtn"),
    hint("h20", "SymbolBtn"),
    hint("h21", "ToolBtn"),
    cap("22", "ckHide"),
    hint("h22", "ckHide"),
    hint("h23", "ConningBtn"),
    hint("h24", "CalcBtn"),
};

// Equal numbers do not tie a caption to a tool tip: "7" is the caption of gbCpa, while "h7" is the
// tool tip of cbFwd. Go by the element name when changing a row.
constexpr KeyRow kMenuSafety[] = {
    cap("1", "TabSafety"),        cap("2", "gbContours"),        hint("h3", "cbSafety"),
    hint("h4", "cbShallowCont"),  hint("h5", "cbDeepCont"),      cap("6", "gbAntiGrounding"),
    hint("h7", "cbFwd"),          hint("h8", "cbSector"),        cap("7", "gbCpa"),
    hint("h8", "cbCpaTime"),      hint("h9", "cbCpaDist"),       cap("10", "ckCpaShow"),
    hint("h10", "ckCpaShow"),     cap("11", "gbSetupAlarm"),     cap("12", "ckAlarmWp"),
    hint("h12", "ckAlarmWp"),     cap("13", "ckWorldCheck"),     hint("h13", "ckWorldCheck"),
    cap("14", "ckCautionAlarm"),  hint("h14", "ckCautionAlarm"), cap("15", "ckResareAlarm"),
    hint("h15", "ckResareAlarm"), cap("16", "ckPossibleAlarm"),  hint("h16", "ckPossibleAlarm"),
    cap("17", "ckNoCpaAlarm"),    hint("h17", "ckNoCpaAlarm"),   cap("18", "CpaAlarmOffPanel"),
};

// The last three rows work as a sequence on cbLogHr: empty it, append the 24 hours "00:00" to
// "23:00", then select entry 0, which is "00:00". Keys such as "21" to "24" are sub-items of "2",
// so the order of the rows is not numeric.
constexpr KeyRow kMenuLog[] = {
    cap("1", "TabLog"),         cap("2", "gbLogFile"),     cap("21", "gbLogData"),      cap("22", "btnLogLog"),
    hint("h22", "btnLogLog"),   cap("23", "btnLogDetail"), hint("h23", "btnLogDetail"), cap("24", "btnLogNoon"),
    hint("h24", "btnLogNoon"),  cap("3", "gbHistory"),     cap("31", "btnReplay"),      hint("h31", "btnReplay"),
    cap("4", "gbAisData"),      cap("41", "btnAisDb"),     hint("h41", "btnAisDb"),     cap("5", "btnLogDelete"),
    hint("h5", "btnLogDelete"), cap("6", "btn12hENC"),     hint("h6", "btn12hENC"),     clear("cbLogHr"),
    {"", "cbLogHr", K::Hours},  select("cbLogHr", 0),
};

// Where a control has a separate label, the caption goes to the label and the tool tip to the
// control: "2" labels txBoatOff, "h2" explains tbBoatOff.
constexpr KeyRow kMenuBoat[] = {
    cap("1", "TabBoat"),        cap("2", "txBoatOff"),      hint("h2", "tbBoatOff"),    cap("3", "txBoatSens"),
    hint("h3", "tbBoatSens"),   cap("4", "gbBoatVector"),   hint("h4", "gbBoatVector"), cap("7", "txBoatVector"),
    hint("h7", "cbBoatVector"), cap("8", "ckShipsign"),     cap("9", "txAisRange"),     hint("h9", "cmbAisRange"),
    cap("10", "ckAisActive"),   hint("h10", "ckAisActive"), cap("11", "txWheelover"),   cap("12", "ckAisRelCrs"),
    hint("h12", "ckAisRelCrs"),
};

// The chart-object list has no key "1e".
constexpr KeyRow kMenuChart[] = {
    cap("1", "TabChart"),        entry("1a", "cklChart", 0),  entry("1b", "cklChart", 1),  entry("1c", "cklChart", 2),
    entry("1d", "cklChart", 3),  entry("1f", "cklChart", 4),  entry("1g", "cklChart", 5),  entry("1h", "cklChart", 6),
    entry("1i", "cklChart", 7),  entry("1j", "cklChart", 8),  entry("1k", "cklChart", 9),  entry("1l", "cklChart", 10),
    entry("1m", "cklChart", 11), entry("1n", "cklChart", 12), entry("1o", "cklChart", 13), entry("1p", "cklChart", 14),
    entry("1q", "cklChart", 15), entry("1r", "cklChart", 16), entry("1s", "cklChart", 17), entry("1t", "cklChart", 18),
    entry("1u", "cklChart", 19), entry("1v", "cklChart", 20), hint("h1", "cklChart"),      hint("h2", "pnUser"),
    hint("h3", "btnS52"),        hint("h4", "btnInt1"),       hint("h5", "udXfact"),       hint("h6", "btnLegend"),
};

// The auxiliary list has no key "5e".
constexpr KeyRow kMenuSetup[] = {
    cap("1", "TabSetup"),
    clear("cmbSetup"),
    add("2a", "cmbSetup"),
    add("2b", "cmbSetup"),
    add("2c", "cmbSetup"),
    add("2d", "cmbSetup"),
    add("2e", "cmbSetup"),
    add("2f", "cmbSetup"),
    add("2g", "cmbSetup"),
    clear("cmbAux"),
    add("5a", "cmbAux"),
    add("5b", "cmbAux"),
    add("5c", "cmbAux"),
    add("5d", "cmbAux"),
    {"5f", "cmbAux", K::ServiceEntry, -1, true},
    select("cmbSetup", 0),
    select("cmbAux", 0),
    cap("7", "txDraught"),
    hint("h7", "txDraught edDraught udDraught"),
    hint("h3", "edTimeZone udTimeZone"),
    hint("h4", "cmbLanguage"),
    cap("6", "ckHints"),
    hint("h6", "ckHints"),
    cap("8", "txAlarmVolume"),
    hint("h8", "tbAlarmVolume"),
};

// Entry 2 of rgDataData is the one that depends on a transfer address and reads "N/A" without it.
// The four entries 0 to 3 match the range to which SettingsHandlers::rgDataDataClick limits its
// item, so adding or moving one needs a change there too.
constexpr KeyRow kMenuData[] = {
    cap("1", "TabData"),           cap("2", "rgDataData"),        hint("h2", "rgDataData"),
    entry("2a", "rgDataData", 0),  entry("2b", "rgDataData", 1),  {"2c", "rgDataData", K::TransferEntry, 2},
    entry("2d", "rgDataData", 3),  cap("3", "btnDataInfo"),       hint("h3", "btnDataInfo"),
    cap("5", "gbDataSelection"),   hint("h5", "gbDataSelection"), cap("5a", "rbDataAll"),
    cap("5b", "rbDataShown"),      cap("5c", "ckDataArea"),       hint("h6", "cklDataCopy"),
    entry("6a", "cklDataCopy", 0), entry("6b", "cklDataCopy", 1), entry("6c", "cklDataCopy", 2),
    entry("6d", "cklDataCopy", 3), cap("7", "btnDataExecute"),    hint("h7", "btnDataExecute"),
};

// Hints only; there is no key "49".
constexpr KeyRow kBtnHint[] = {
    hint("23", "btnPosLine"),  hint("24", "btnCurrent1"),   hint("25", "btnCurrent2"),
    hint("26", "btnLine"),     hint("27", "btnPoly"),       hint("28", "btnCircle"),
    hint("29", "btnRect"),     hint("30", "btnLiRed"),      hint("31", "btnPrintRt"),
    hint("32", "btnAddRt"),    hint("33", "btnPickRt"),     hint("34", "btnDelRt btnSyDel btnLiDel"),
    hint("35", "btnChangeRt"), hint("36", "btnDrawRt"),     hint("37", "btnRtOk btnSyOk btnLiOk"),
    hint("38", "LineBar"),     hint("39", "btnLiDraw"),     hint("40", "SymbBar"),
    hint("41", "btnSyEdit"),   hint("42", "btnSyDraw"),     hint("43", "btnSar"),
    hint("44", "btnCopyRt"),   hint("45", "btnRtDng"),      hint("46", "btnR1"),
    hint("47", "btnR2"),       hint("48", "btnRx"),         hint("50", "btnLiEdit"),
    hint("51", "btnCalcRt"),   hint("52", "btnDrawPlusRt"), {"53", "btnLiList", K::Hint, -1, true},
};

// Keys "23" to "25" also occur in kBtnHint with other elements. The section name keeps them apart,
// so rows cannot be moved between the two tables without moving the texts in the language files.
constexpr KeyRow kPanelHint[] = {
    hint("23", "WpPanel"),
    hint("24", "boxETA"),
    hint("25", "boxCTS"),
    hint("39", "pnETA"),
};

// Dialogs.
constexpr KeyRow kArpaDlg[] = {
    global("1a", false),    global("1b", false), global("1c", false), hint("2", "edArpaId"), cap("3", "ckActive"),
    hint("h3", "ckActive"), cap("4", "Save"),    hint("h4", "Save"),  cap("5", "Delete"),    hint("h5", "Delete"),
    cap("6", "ckCPA"),      hint("h6", "ckCPA"), cap("7", "btnMess"), hint("h7", "btnMess"), hint("h8", "btnAis"),
    cap("9", "btnOK"),      hint("h9", "btnOK"), cap("10", "btnOwn"),
};

// The section is called "ListDlg" but its window is "DbObj"; key "1" becomes that window's title.
constexpr KeyRow kListDlg[] = {
    cap("1", ""),
    cap("2", "Retour"),
};

// The title has bang set, so with the key missing it reads "!" and the title the window had is not
// kept.
constexpr KeyRow kPosDlg[] = {
    cap("1", "", true),
};

// The tool tips use plain numbers here, so "1" and "2" must stay hint rows although they look like
// caption keys.
constexpr KeyRow kQueryDlg[] = {
    hint("1", "Text"),     hint("2", "ObjInfo"),  cap("3", "QueryBtn"),
    cap("4", "ckWarning"), cap("5", "rbMinutes"), cap("6", "FileBtn"),
};

// Key "1" is the window's title, and the labels and the button follow as captions; no tool tips
// are read for this dialog.
constexpr KeyRow kSimDlg[] = {
    cap("1", ""),        cap("2", "txTop"), cap("3", "txCourse"),
    cap("4", "txSpeed"), cap("5", "txAge"), cap("6", "CancelBtn"),
};

// btnSelect and btnPrint have tool tips only, "h7" and "h8"; with no caption row for them, this
// table leaves their captions alone.
constexpr KeyRow kSymbolDlg[] = {
    cap("1", ""),
    cap("2", "gbSelection"),
    hint("h2", "gbSelection"),
    cap("3", "txFrom"),
    cap("4", "txTo"),
    cap("5", "txAfter"),
    cap("6", "txSelect"),
    hint("h7", "btnSelect"),
    hint("h8", "btnPrint"),
    cap("9", "btnEditSymb"),
    hint("h9", "btnEditSymb"),
    cap("10", "btnEditLine"),
    hint("h10", "btnEditLine"),
    cap("11", "btnShow"),
    hint("h11", "btnShow"),
    cap("12", "btnHide"),
    hint("h12", "btnHide"),
    cap("13", "txAll"),
};

// cbTimeLast is emptied, gets its eight entries "23a" to "23h" in this order, and ends with -1, so
// that no period is preselected. The numbers 5 and 19 are not used as keys.
constexpr KeyRow kTrackDlg[] = {
    cap("1", ""),
    cap("2", "gbPrimary"),
    cap("3", "txShow"),
    cap("4", "ckShowName"),
    cap("6", "ckShowMark"),
    cap("7", "txFrom"),
    cap("8", "txTo"),
    cap("9", "txAfter"),
    cap("10", "txSelect"),
    hint("h11", "btnSelect"),
    hint("h12", "btnDel"),
    hint("h13", "btnCut"),
    cap("14", "gbSecondary"),
    cap("15", "txShow2"),
    cap("16", "ckVisible2"),
    cap("17", "rb1h"),
    cap("18", "rb12h"),
    cap("20", "ckMark2"),
    cap("21", "btnShow"),
    hint("h21", "btnShow"),
    cap("22", "btnHide"),
    hint("h22", "btnHide"),
    clear("cbTimeLast"),
    add("23a", "cbTimeLast"),
    add("23b", "cbTimeLast"),
    add("23c", "cbTimeLast"),
    add("23d", "cbTimeLast"),
    add("23e", "cbTimeLast"),
    add("23f", "cbTimeLast"),
    add("23g", "cbTimeLast"),
    add("23h", "cbTimeLast"),
    select("cbTimeLast", -1),
};

// The element names carry the "m_" prefix because the strings have to match this window's object
// names exactly.
constexpr KeyRow kTideDlg[] = {
    cap("1", "m_lblVerticalScale"), cap("2", "m_lblMaxTide"), cap("3", "m_lblMinTide"), cap("4", "m_lblTime"),
    cap("5", "m_lblTide"),          cap("6", "m_lblDate"),    cap("7", "m_btnClose"),
};

// The search-pattern dialog numbers its option entries with plain numbers.
constexpr KeyRow kSarDlg[] = {
    cap("1", "rgType"),     entry("2", "rgType", 0),   entry("3", "rgType", 1),  entry("4", "rgType", 2),
    cap("5", "rgStart"),    entry("6", "rgStart", 0),  entry("7", "rgStart", 1), cap("8", "txCourse"),
    cap("9", "txDistance"), cap("10", "txIterations"), cap("11", "txWidth"),     cap("12", "btnRoute"),
    cap("13", "btnLine"),   cap("14", "btnCancel"),
};

// "ROT" is not a key: a FixedColumn row writes its key member itself as the column text. That
// column lies between the translated ones and shifts the rest: "15" goes to column 8, "ROT" to 9
// and "16" to 10.
constexpr KeyRow kWpDlg[] = {
    cap("3", "ckEditWp"),
    cap("6", "gbDefault"),
    cap("7", "txSpd"),
    cap("8", "txLane"),
    cap("9", "txTurn"),
    cap("10", "txZone"),
    {"11", "Grid", K::Column, 4},
    {"12", "Grid", K::Column, 5},
    {"13", "Grid", K::Column, 6},
    {"14", "Grid", K::Column, 7},
    {"15", "Grid", K::Column, 8},
    {"ROT", "Grid", K::FixedColumn, 9},
    {"16", "Grid", K::Column, 10},
    {"17", "Grid", K::Column, 11},
    {"18", "Grid", K::Column, 12},
};

// The replay dialog and the AIS database dialog.
constexpr KeyRow kReplayDlg[] = {
    cap("1", "btnStart"), hint("2", "btnStart"), {"2", "btnShow", K::Hint, -1, false, "AisDbDlg"},
    hint("3", "tbSpd"),   hint("4", "ckDR"),     hint("5", "btnSpd"),
    cap("6", ""),         cap("7", "ckDR"),      {"8", "", K::Caption, -1, false, "AisDbDlg"},
};

// Key "1" has two rows because an elements string names either the window or its objects, not
// both: the same text becomes the window title and the caption of gbCalc.
constexpr KeyRow kMarCalc[] = {
    cap("1", ""),
    cap("1", "gbCalc"),
    cap("2", "gbFrom"),
    cap("2c", "btnShowFrom"),
    cap("2d", "btnCenterFrom"),
    cap("3", "gbTo"),
    cap("3c", "btnShowTo"),
    cap("3d", "btnCenterTo"),
    cap("3e", "btnCalcTo"),
    cap("4", "gbTime"),
    cap("4c", "txSpeed"),
    cap("5", "gbDatum"),
    cap("6", "gbDist"),
    cap("6h", "btnCalcDist"),
};

// The title has a row kind of its own because the station's address is added behind the text read;
// a plain caption row would drop the address.
constexpr KeyRow kSetupPort[] = {
    {"1", "", K::OwnIpCaption, -1, true},
    cap("2", "tx1"),
    cap("3", "tx2"),
    cap("4", "ckBoth"),
};

// "h1" places one tool tip on two elements, whose names are separated by a blank.
constexpr KeyRow kDocking[] = {
    hint("h1", "sArrow iLabel2"),
    hint("h2", "iWind"),
};

// Buttons with the same meaning on different panels share one key: "10" captions five cancel
// buttons and "9" two save buttons. A new panel's button can be added to such a string without a
// new key.
constexpr KeyRow kFormMU[] = {
    cap("1", ""),
    cap("2", "BtnMUAddNew"),
    cap("3", "BtnMUAttributesEdit"),
    cap("4", "BtnMUMetricsEdit"),
    cap("5", "BtnMUDeleteObject"),
    cap("6", "BtnMUHighlight"),
    cap("7", "BtnMUReject"),
    cap("8", "LblMUAttrCaption LblMUAttrComplexCaption"),
    cap("9", "BtnMUAttrSave BtnMUMetricsSave"),
    cap("10", "BtnMUAttrCancel BtnMUMetricsCancel BtnMUAddCancel BtnMUMarinerCancel BtnMultiAttrCancel"),
    cap("11", "BtnMUAttrComplexAdd"),
    cap("12", "BtnMUAttrComplexDel"),
    cap("13", "LabelMUAttrValues"),
    cap("14", "BtnMUAttrValueEdit"),
    cap("15", "LabelMUMetrics"),
    cap("16", "LabelMUAddCaption"),
    cap("17", "RadioMUAddPoint"),
    cap("18", "RadioMUAddLine"),
    cap("19", "RadioMUAddArea"),
    cap("20", "BtnMUAddOk"),
    cap("21", "CheckMUAddFromNotice"),
    cap("22", "LabelMUAddFind"),
    cap("23", "BtnMUAddFind"),
    cap("24", "LabelMUMarinerCaption"),
    cap("25", "LabelMUMarinerDatabase"),
    cap("26", "LabelMUMarinerNotice"),
    cap("27", "LabelMUMarinerSource"),
    cap("28", "BtnMUMarinerOk"),
    cap("29", "BtnMUMarinerShow"),
    cap("30", "LblMultiAttrCaption"),
    cap("31", "LblMultiAttrAvailable"),
    cap("32", "LblMultiAttrSelected"),
};

// Global texts.
constexpr KeyRow kNotice[] = {
    global("1", true), global("2", true), global("3", true), global("4", true), global("5", true), global("6", true),
};

// These texts belong to no window or element, and the key is the number within the section. "1" to
// "6" exist in kNotice as well and are other texts there. A further text needs a row here to be
// read at all.
constexpr KeyRow kAuxText[] = {
    global("1", true),  global("2", true),  global("3", true),  global("4", true),  global("5", true),
    global("6", true),  global("7", true),  global("8", true),  global("9", true),  global("10", true),
    global("11", true), global("12", true), global("13", true), global("14", true), global("15", true),
    global("16", true), global("17", true), global("18", true), global("19", true), global("20", true),
    global("21", true), global("22", true), global("23", true), global("24", true), global("25", true),
    global("26", true), global("27", true), global("28", true), global("29", true),
};

// The keyboard help of the main form.
constexpr KeyRow kF1Text[] = {
    cap("1", "gbF1"),
    clear("F1Text"),
    {"", "F1Text", K::HelpLines, -1, true},
    {"", "F1Panel", K::Height, 697},
};

// The window given here holds for rows whose own window member is null; kReplayDlg uses that
// member to reach "AisDbDlg" from the same section. Section and window names may differ, as
// "TideDlg" and "TideWin" do. The two sections of global texts have an empty window name.
constexpr KeySection kSections[] = {
    {"PopUps", "Form1", kPopUps},
    {"Nmea", "Form1", kNmea},
    {"ToolBar", "Form1", kToolBar},
    {"MenuSafety", "Form1", kMenuSafety},
    {"MenuLog", "Form1", kMenuLog},
    {"MenuBoat", "Form1", kMenuBoat},
    {"MenuChart", "Form1", kMenuChart},
    {"MenuSetup", "Form1", kMenuSetup},
    {"MenuData", "Form1", kMenuData},
    {"BtnHint", "Form1", kBtnHint},
    {"PanelHint", "Form1", kPanelHint},
    {"ArpaDlg", "ArpaDlg", kArpaDlg},
    {"ListDlg", "DbObj", kListDlg},
    {"PosDlg", "PositionDlg", kPosDlg},
    {"QueryDlg", "QueryDlg", kQueryDlg},
    {"SimDlg", "SimDlg", kSimDlg},
    {"SymbolDlg", "SymbDlg", kSymbolDlg},
    {"TrackDlg", "TrackDlg", kTrackDlg},
    {"TideDlg", "TideWin", kTideDlg},
    {"SarDlg", "SarDlg", kSarDlg},
    {"WpDlg", "WpDlg", kWpDlg},
    {"ReplayDlg", "ReplayDlg", kReplayDlg},
    {"MarCalc", "MarCalc", kMarCalc},
    {"SetupPort", "SetupPort", kSetupPort},
    {"Docking", "DockingForm", kDocking},
    {"FormMU", "FormMU", kFormMU},
    {"Notice", "", kNotice},
    {"AuxText", "", kAuxText},
    {"F1Text", "Form1", kF1Text},
};

}  // namespace

// The span refers to constant tables with static storage, so it stays valid for the whole run and
// the caller frees nothing.
std::span<const KeySection> sections() { return kSections; }

}  // namespace bridge::lng
