// The manual-update manager: the controller behind the manual-update form.
// The mariner adds chart objects, deletes them, changes their attributes or
// their geometry, and reviews or rejects the manual updates a chart database
// holds.  Every update is built in memory as one feature with its related
// objects and handed to the database's manual-update interface as one
// engine transaction: either the whole update is written or nothing.
//
// The manager holds what the form shows (pages, the history tree, the memo,
// the attribute list and its value editor, the object-type and component
// trees, the Add and notice pages, the metrics grid) as plain state; the
// form binds it and forwards each control's event to one operation here.
// Main thread only.
#pragma once

#include "manualupdates/dictionary_parser.h"
#include "manualupdates/geo_object_model.h"
#include "manualupdates/manual_update_host.h"
#include "manualupdates/metrics_grid.h"

#include <memory>
#include <string>
#include <vector>

namespace manualupdates {

using chartengine::DictionaryPtr;
using chartengine::UpdateKind;
using IntGeoObject::CGeoFeature;

// The form's pages.
enum Page : int { kPageInitial = 0, kPageAttributes, kPageMetrics, kPageAdd, kPageFromMariner, kPageMultiAttribute };
// Modes of the attribute value editor.
enum ValueEditorMode : int { kEditText = 0, kEditList = 1, kEditCombo = 2, kEditNumber = 3 };
// History tree images.
enum HistoryImage : int {
    kImageDataset = 0,
    kImagePoint = 2,
    kImageLine = 3,
    kImageArea = 4,
    kImageAdded = 8,
    kImageDeleted = 9,
    kImageModified = 10,
    kImageMoved = 11,
    kImageNoGeometry = 10
};
// Results of EditPermission.
enum Permission : int { kForbidden = 0, kAllowed = 1, kForbiddenByFlags = 2, kDeleted = 3 };

inline constexpr const char* kNoSelectionMessage =
    "There is no selected object! \n\rTo select an object please select an update object on the history tree.";

struct HistoryNode;

// One item of the update history: a dataset, an updated object, or one
// update of an object.
struct TMUHistoryItem {
    enum Level : int { kDataset = 0, kObject = 1, kUpdate = 2 };
    Level level = kDataset;
    ObjectId id;
    std::vector<std::unique_ptr<TMUHistoryItem>> children;
    HistoryNode* node = nullptr;
    std::uint32_t flags = 0;
    double date = 0;
    std::string information, source, user;
};

// One node of the history tree as the form shows it.
struct HistoryNode {
    std::string text;
    int image = 0;
    TMUHistoryItem* item = nullptr;
    HistoryNode* parent = nullptr;
    std::vector<std::unique_ptr<HistoryNode>> children;
};

// One node of the Add page's object-type tree (image 2: a class).
struct TypeNode {
    std::string text;
    int image = 0;
    const DictTable* table = nullptr;
    TypeNode* parent = nullptr;
    std::vector<std::unique_ptr<TypeNode>> children;
};

// One record of the component tree: the master (component empty) or one
// component of a composite object.
struct complectObject {
    std::string master, component;
    CGeoFeature* feature = nullptr;  // not owned
};

struct ComponentNode {
    std::string text;
    int image = 2;  // 2 master, 3 component
    complectObject* record = nullptr;
};

// A drop-down or list box: items with their values, and the current item.
struct ChoiceState {
    std::vector<std::string> items;
    std::vector<std::int64_t> values;
    int current = -1;
    std::string text;  // an editable combo's text
    void clear()
    {
        items.clear();
        values.clear();
        current = -1;
        text.clear();
    }
    void add(const std::string& item, std::int64_t value = 0)
    {
        items.push_back(item);
        values.push_back(value);
    }
    std::string currentText() const
    {
        return current >= 0 && current < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(current)]
                                                                        : text;
    }
};

struct ButtonState {
    bool enabled = true;
    bool checked = false;
};

// The agency table of the notice page: agencies with their charts.
struct NoticeChart {
    ObjectId dataset;
    std::string name;
};
struct NoticeAgency {
    std::int32_t code = 0;
    std::string abbreviation, name;
    std::vector<NoticeChart> charts;
};

// Everything the form shows.
struct FormState {
    int page = kPageInitial;
    bool historyEnabled = true;
    ButtonState highlight, reject{false, false};
    ChoiceState databases;
    std::vector<std::unique_ptr<HistoryNode>> historyTree;
    HistoryNode* historySelected = nullptr;
    std::uint64_t historyGeneration = 0;  // grows with each rebuild of the tree
    std::vector<std::string> memo;

    // Attributes page.
    bool complexPanel = false;
    ChoiceState attributes;  // list box rows
    int valueEditor = kEditList;
    std::string valueText;
    bool valueEdited = false;  // the editor's text was changed by the mariner
    ChoiceState valueCombo;
    std::vector<ComponentNode> components;  // [0] the master
    int componentSelected = -1;
    ChoiceState componentClasses;
    ButtonState componentDelete;

    // Multi-value page.
    std::string multiCaption = "Edit Attribute";
    ChoiceState multiAvailable, multiSelected;

    // Metrics page.
    std::string metricsSaveCaption = "Save";
    MetricsGrid grid;

    // Add page.
    std::vector<std::unique_ptr<TypeNode>> typeTree;
    TypeNode* typeSelected = nullptr;
    std::uint64_t typeGeneration = 0;
    ButtonState addPoint{false, false}, addLine{false, false}, addArea{false, false}, addOk{false, false};
    std::string addFind;
    bool addFromNotice = false;

    // Notice page.
    ChoiceState noticeDatabases, noticeAgencies, noticeCharts;
    std::string noticeDescriptor, noticeAgencyName;
};

class ManualUpdateManager {
public:
    ManualUpdateManager(IManualUpdateHost& host, IManualUpdateDialogs& dialogs);
    ~ManualUpdateManager();
    ManualUpdateManager(const ManualUpdateManager&) = delete;
    ManualUpdateManager& operator=(const ManualUpdateManager&) = delete;

    FormState& state() { return s_; }
    const FormState& state() const { return s_; }
    cHtmlParser& dictionaryParser() { return parser_; }
    void setServiceMode(bool on) { serviceMode_ = on; }
    bool serviceMode() const { return serviceMode_; }

    // ---- showing the form ----
    // Loads the dictionary (program folder first, then the engine's); a
    // failure is reported once.  True when one was read.
    bool Init();
    void FillDatabases();
    void ShowPage(int page);
    void EnableHistory(bool on);

    // ---- history and reject ----
    void RefreshHistory();
    int FillHistory(const std::string& database);
    void SelectHistoryNode(const std::optional<ObjectId>& id);
    void SelectHistoryItem(HistoryNode* node);
    void Highlight();
    bool RejectUpdate(const ObjectId& id);
    void RejectSelected();  // the Reject button: reject, rebuild, redraw
    // Rejects every manual update of a dataset without asking (before the
    // dataset is removed): 1 done, 0 refused.
    int RejectDataSetUpdates(const std::string& database, const ObjectId& dataset);
    // A dataset was removed (with its manual updates) elsewhere: the
    // history of its database is built again.
    void DatasetRemoved(const std::string& database, const ObjectId& dataset);
    const std::vector<std::unique_ptr<TMUHistoryItem>>& history() const { return history_; }
    const ObjectId& selectedId() const { return selectedId_; }
    const ObjectId& latestUpdateId() const { return latestUpdateId_; }
    // An object picked on the chart while the form shows: the object the
    // Modify and Delete buttons act on, highlighted in the main view.
    void ObjectPicked(const ObjectId& id);
    ObjectId ActionObjectId() const { return highlightedId_.isNull() ? latestUpdateId_ : highlightedId_; }

    // ---- starting edits ----
    int EditPermission(const ObjectId& id, chartengine::IGeoDatabase& database);
    bool IsDeletedByUpdate(const ObjectId& id);
    bool EditAttributes(const ObjectId& id);
    bool EditMetrics(const ObjectId& id);
    bool DeleteObject(const ObjectId& id, ObjectId& newId);
    bool AddObject();
    // The buttons of the Initial page (their flows around the operations).
    void AddNewClicked();
    void ModifyAttributesClicked();
    void ModifyMetricsClicked();
    void DeleteObjectClicked();

    // ---- applying ----
    bool ApplyUpdate(UpdateKind kind, bool withPoints, ObjectId& newId);
    bool ApplyPending(ObjectId& newId);
    void SaveMetrics();
    void CancelMetrics();
    void SaveAttributes();
    void CancelAttributes();
    void CancelEdit();
    // The grid's point list as packed metrics; false (with a message) when
    // the points make no valid geometry.
    bool BuildMetrics(std::vector<std::uint8_t>& metrics, std::int32_t& kind);
    // A chart click while the Metrics page is shown: true when it was used.
    bool SetMetricsPoint(const chartengine::GeoPoint& position);

    // ---- attribute page ----
    bool LoadAttributePage(const std::string& className, const std::string& component, CGeoFeature* feature);
    void SelectAttribute(int row);  // the list box click
    void ShowAttributeValue();
    // Writes the editor's value into the attribute when the mariner changed
    // it; false when a typed value was refused (with a message naming it).
    bool StoreAttributeValue();
    void SetValueText(const std::string& text);  // the edit's text changed
    void SelectValue(int item);                  // the value combo's choice
    std::string ListValueText(const IntGeoObject::CAttributeEntry* entry) const;
    void EditAttributeValue();
    void SelectMultiValue(int row);
    void RemoveMultiValue(int row);
    void StoreMultiValues();
    void CancelMultiValues();

    // ---- add page and components ----
    bool FillObjectTypeTree();
    void SelectObjectType(TypeNode* node);
    void FindObjectType();
    TypeNode* FindTypeNode(const std::string& text, TypeNode* selected);
    void AddOk();
    void AddCancel();
    bool LoadComponentTree(const std::string& className);
    void SelectComponent(int index);
    void AddComponent();
    void DeleteComponent();

    // ---- notice to mariners ----
    bool PrepareNoticePage();
    void FillNoticeDatabases();
    bool LoadAgencyTable();
    void FillAgencies();
    void SelectAgency(int item);
    void SelectNoticeDatabase(int item);
    bool FindChartDataSet(std::int32_t agency, const std::string& chart, ObjectId& out) const;
    bool FindChart(const ObjectId& id);
    void ShowNoticeChart();
    void AddFromNotice();
    const std::vector<NoticeAgency>& agencies() const { return agencies_; }

    // The current feature (the object being added or edited).
    CGeoFeature& feature() { return *tree_.root; }
    int pendingKind() const { return pendingKind_; }
    std::int32_t newGeometryKind() const { return newGeometryKind_; }

private:
    std::string databaseName() const { return s_.databases.currentText(); }
    bool manualUpdate(ManualUpdatePtr& mu, GeoDatabasePtr* db = nullptr);
    void requery();
    void clearFeature();
    void clearComponents();
    HistoryNode* findNode(const ObjectId& id);
    TMUHistoryItem* itemOfNode(const HistoryNode* node);
    void ShowDataSetInfo();
    void showDatasetHeader(const ObjectId& dataset);
    void afterApply(const ObjectId& newId);
    bool loadObject(const ObjectId& id, ManualUpdatePtr& mu, GeoDatabasePtr& db, chartengine::GeoObjectPtr& object);
    bool LoadMetricsPoints(std::vector<chartengine::GeoPoint>& points, std::string& refusal);
    IntGeoObject::CAttributeEntry* FindAttributeEntry(int row) const;
    IntGeoObject::CAttributeEntry* AddAttributeEntry(int row);
    std::string attributeAcronym(std::int32_t code) const;
    void FillMultiValuePage();
    void message(const std::string& text) { dialogs_.showMessage(text); }

    IManualUpdateHost& host_;
    IManualUpdateDialogs& dialogs_;
    FormState s_;
    cHtmlParser parser_;
    bool serviceMode_ = false;

    IntGeoObject::CGeoTree tree_;
    bool engineChoosesDataset_ = true;
    ObjectId targetDatasetId_;
    int pendingKind_ = 0;
    ObjectId highlightedId_;
    bool useLatestUpdate_ = false;
    std::string attributeClass_, attributeComponent_;
    CGeoFeature* attributeFeature_ = nullptr;
    int selectedAttribute_ = -1;
    std::vector<std::int32_t> attributeCodes_;
    DictionaryPtr dictionary_;
    IntGeoObject::CAttributeEntry* listAttribute_ = nullptr;
    std::string listAttributeAcronym_;
    std::string componentMasterClass_;
    std::vector<std::unique_ptr<complectObject>> complectObjects_;
    std::vector<std::unique_ptr<TMUHistoryItem>> history_;
    ObjectId selectedId_, latestUpdateId_;
    std::string chosenClassName_;
    std::int32_t newGeometryKind_ = 0, newClassCode_ = 0;
    bool fromNotice_ = false;
    std::string noticeText_, noticeAgency_, noticeChart_;
    ObjectId noticeDatasetId_;
    std::vector<NoticeAgency> agencies_;
};

// The dataset header lines of the memo (file name, agencies, scale, dates).
std::vector<std::string> DatasetInfoLines(const chartengine::DatasetInfo& info,
                                          const chartengine::IGeoDatabaseDictionary* dict);
// The object inspector's text as memo lines (label and value pairs).
std::vector<std::string> InspectorMemoLines(const std::string& text);
// The text of an update node: its kinds, date and respondent.
std::string UpdateNodeText(std::uint32_t flags, double date, const std::string& user, bool hasUser, bool hasDate);
int UpdateNodeImage(std::uint32_t flags);

}  // namespace manualupdates
