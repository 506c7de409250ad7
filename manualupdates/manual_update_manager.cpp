// The manager's life, the dictionary, the database list, the pages, the
// update history and rejecting.
#include "manualupdates/manual_update_manager.h"

#include <QDateTime>
#include <QTimeZone>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>

namespace manualupdates {

using namespace chartengine;

namespace {

constexpr const char* kDictionaryFile = "ManUpdate.htm";

// Undoes the offset used by nowDays(): 25569 is the day number of 1 January 1970, counted from 30
// December 1899. So 25569.5 leaves half a day, 43200000 ms, and gives "01.01.1970 12:00:00". UTC
// keeps the computer's own time zone from shifting the shown hour.
std::string dateTimeText(double days)
{
    const qint64 ms = static_cast<qint64>(std::llround((days - 25569.0) * 86400000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString("dd.MM.yyyy hh:mm:ss").toStdString();
}

// "YYYYMMDD" as the short date "dd.MM.yyyy"; empty when it is no date.
std::string shortDate(const std::string& yyyymmdd)
{
    if (yyyymmdd.size() != 8 || yyyymmdd.find_first_not_of("0123456789") != std::string::npos) return {};
    // Eight zeros pass the digit test above and would otherwise come out as "00.00.0000".
    if (yyyymmdd == "00000000") return {};
    return yyyymmdd.substr(6, 2) + "." + yyyymmdd.substr(4, 2) + "." + yyyymmdd.substr(0, 4);
}

// Falls back to the number itself when there is no dictionary or it has no name for the code, so
// the caller may pass null.
std::string agencyText(std::int32_t code, const IGeoDatabaseDictionary* dict)
{
    const std::string name = dict ? dict->agencyName(code) : std::string();
    return name.empty() ? std::to_string(code) : name;
}

// Returns the first attribute that has this code and holds a string; one with the same code but
// another type is passed over. The flag tells a missing attribute from one whose text is empty, as
// both return an empty string.
std::string textAttribute(const AttributeList& list, std::int32_t code, bool& present)
{
    present = false;
    for (const auto& a : list)
        if (a.code == code)
            if (const auto* s = std::get_if<std::string>(&a.value)) {
                present = true;
                return *s;
            }
    return {};
}

}  // namespace

// The flags are tested one by one, so several words can stand together: added and moved with a
// date gives "Added   Moved   " and then the date. The date and user parts depend on their own
// switches, not on the values, so an empty user name is still announced when hasUser is set.
std::string UpdateNodeText(std::uint32_t flags, double date, const std::string& user, bool hasUser, bool hasDate)
{
    std::string text;
    if (flags & kUpdateAdded) text += "Added   ";
    if (flags & kUpdateModified) text += "Modified   ";
    if (flags & kUpdateMoved) text += "Moved   ";
    if (flags & kUpdateDeleted) text += "Deleted   ";
    if (hasDate) text += dateTimeText(date);
    if (hasUser) text += "   Updated by : " + user;
    return text;
}

// One node has one image, so the last matching test wins: deleted over moved, moved over modified,
// modified over added. Without any of these flags the result is 0.
int UpdateNodeImage(std::uint32_t flags)
{
    int image = 0;
    if (flags & kUpdateAdded) image = kImageAdded;
    if (flags & kUpdateModified) image = kImageModified;
    if (flags & kUpdateMoved) image = kImageMoved;
    if (flags & kUpdateDeleted) image = kImageDeleted;
    return image;
}

std::vector<std::string> DatasetInfoLines(const DatasetInfo& info, const IGeoDatabaseDictionary* dict)
{
    return {"DataSet filename : " + info.fileName,
            "Source identification code : " + info.name,
            "Source producing agency : " + agencyText(info.producingAgency, dict),
            "Producing agency : " + agencyText(info.producingAgency, dict),
            "Scale : " + std::to_string(info.scale),
            "Level : " + std::to_string(info.level),
            "Intended usage : " + std::to_string(info.intendedUsage),
            "Update application date : " + shortDate(info.updateDate),
            "Issue date : " + shortDate(info.issueDate),
            "Edition number : " + info.edition,
            "Update number : " + info.updateNumber};
}

// Reads the text as pairs of lines, a label and then its value. "Class code:45002 " followed by
// "first|second" gives the two memo lines "Information : first" and "second". A last label with no
// value after it is dropped.
std::vector<std::string> InspectorMemoLines(const std::string& text)
{
    // The left-hand texts must match the whole label, trailing space included; a label that is not
    // listed here is shown unchanged.
    static const std::pair<const char*, const char*> kLabels[] = {
        {"Class code:45001 ", "Date"},
        {"Class code:45002 ", "Information"},
        {"Class code:45003 ", "Source (updates source)"},
        {"Class code:45004 ", "User code"},
        {"Class code:45005 ", "Type of update(0 - local, 1 - official)"},
        {"Class code:45006 ", "Date of review"}};
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Takes the next line and moves past its end, which is a CR with or without an LF after it; an
    // LF alone does not end a line. Returns false once the text is used up.
    auto next = [&](std::string& out) {
        if (at >= text.size()) return false;
        const auto cr = text.find('\r', at);
        out = text.substr(at, cr == std::string::npos ? std::string::npos : cr - at);
        at = cr == std::string::npos ? text.size() : cr + 1;
        if (at < text.size() && text[at] == '\n') ++at;
        return true;
    };
    std::string label, value;
    while (next(label) && next(value)) {
        for (const auto& [from, to] : kLabels)
            if (label == from) label = to;
        // Dates come as day counts.
        if ((label == "Date" || label == "Date of review") && !value.empty() &&
            value.find_first_not_of("0123456789.") == std::string::npos)
            value = dateTimeText(std::strtod(value.c_str(), nullptr));
        // Splits the value at each bar. Only the first part carries the label, and an empty value
        // still yields one line with the label alone.
        std::size_t start = 0;
        bool first = true;
        while (true) {
            const auto bar = value.find('|', start);
            const std::string part = value.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            lines.push_back(first ? label + " : " + part : part);
            first = false;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    return lines;
}

ManualUpdateManager::ManualUpdateManager(IManualUpdateHost& host, IManualUpdateDialogs& dialogs)
    : host_(host), dialogs_(dialogs)
{}

ManualUpdateManager::~ManualUpdateManager()
{
    clearComponents();
    clearFeature();
}

// The first folder whose dictionary parses wins, and the later ones are not tried. The
// installation folder is skipped when empty, since the bare file name would then be looked up in
// the current directory.
bool ManualUpdateManager::Init()
{
    namespace fs = std::filesystem;
    const std::string first = (fs::path(host_.programFolder()) / kDictionaryFile).string();
    if (parser_.Parse(first)) return true;
    const std::string second = (fs::path(host_.engineFolder()) / "SYSTEM" / "HTML" / kDictionaryFile).string();
    if (parser_.Parse(second)) return true;
    // The one installed with the program, for a program folder that lacks it.
    if (const std::string installed = host_.installationFolder(); !installed.empty())
        if (parser_.Parse((fs::path(installed) / kDictionaryFile).string())) return true;
    message("Error: Couldn't read " + second);
    return false;
}

void ManualUpdateManager::FillDatabases()
{
    if (!host_.chartReady()) return;
    s_.databases.clear();
    for (const auto& name : host_.databaseNames()) s_.databases.add(name);
    // Set before the refresh below, which works on the current database.
    if (!s_.databases.items.empty()) s_.databases.current = 0;
    RefreshHistory();
}

// Page numbers out of range are ignored. The history controls are live only on the initial page,
// and the grid is told it is shown only after the page has been switched.
void ManualUpdateManager::ShowPage(int page)
{
    if (page < kPageInitial || page > kPageMultiAttribute) return;
    EnableHistory(page == kPageInitial);
    s_.page = page;
    if (page == kPageMetrics) s_.grid.pageShown();
}

void ManualUpdateManager::EnableHistory(bool on)
{
    const bool was = s_.historyEnabled;
    s_.historyEnabled = on;
    s_.highlight.enabled = on;
    s_.reject.enabled = on && serviceMode_;
    // The button states set above are only a start. When the history comes back on, the selected
    // node decides again, for example turning highlighting off for a dataset. This must follow the
    // change of historyEnabled, which ShowDataSetInfo reads.
    if (on && !was) ShowDataSetInfo();
}

// True only when the current database gave a usable interface. The pointer is cleared first, so an
// early return does not leave the caller with the interface of an earlier call.
bool ManualUpdateManager::manualUpdate(ManualUpdatePtr& mu, GeoDatabasePtr* db)
{
    mu.reset();
    if (!host_.chartReady() || databaseName().empty()) return false;
    if (Failed(host_.GetManualUpdate(databaseName(), mu)) || !mu) return false;
    if (db) *db = mu->database();
    return true;
}

void ManualUpdateManager::requery()
{
    // Dropped first, so that a database without the interface does not go on using the dictionary
    // of the one before.
    dictionary_.reset();
    ManualUpdatePtr mu;
    if (manualUpdate(mu)) dictionary_ = mu->dictionary();
}

// ---- history ----

void ManualUpdateManager::RefreshHistory()
{
    if (databaseName().empty()) return;
    FillHistory(databaseName());
}

// Builds two linked trees: history_ owns the items, s_.historyTree owns the nodes on show, and
// each side holds plain pointers to the other. Returns 0 when built and 1 when the interface or
// the dataset list can't be had; the panel is empty by then.
int ManualUpdateManager::FillHistory(const std::string& database)
{
    // Both trees and the selected node go together, since they point into each other. selectedId_
    // is kept on purpose: the call at the end uses it to find the same entry again in the new
    // tree.
    history_.clear();
    s_.historyTree.clear();
    s_.historySelected = nullptr;
    s_.memo.clear();
    ++s_.historyGeneration;
    ManualUpdatePtr mu;
    if (!host_.chartReady() || Failed(host_.GetManualUpdate(database, mu)) || !mu) return 1;
    std::vector<ObjectId> datasets;
    if (Failed(mu->updatedDatasets(datasets))) return 1;
    const DictionaryPtr dict = mu->dictionary();
    for (const auto& dataset : datasets) {
        std::vector<ManualUpdateRecord> updates;
        // A dataset whose updates can't be read is left out; the others are still listed.
        if (Failed(mu->updates(dataset, updates))) continue;
        auto root = std::make_unique<TMUHistoryItem>();
        root->level = TMUHistoryItem::kDataset;
        root->id = dataset;
        auto rootNode = std::make_unique<HistoryNode>();
        rootNode->text = dataset.datasetName();
        rootNode->image = kImageDataset;
        rootNode->item = root.get();
        root->node = rootNode.get();
        // Object items by id, for the objects of this dataset.
        std::map<ObjectId, TMUHistoryItem*> objects;
        for (const auto& u : updates) {
            // Without an object or a class there is no object node to hang the update on.
            if (u.objectId.isNull() || u.classCode == -1) continue;
            TMUHistoryItem* object = nullptr;
            // Several updates of one object share a single object node; only the first of them
            // creates it.
            if (const auto it = objects.find(u.objectId); it != objects.end()) object = it->second;
            if (!object) {
                auto item = std::make_unique<TMUHistoryItem>();
                item->level = TMUHistoryItem::kObject;
                item->id = u.objectId;
                auto node = std::make_unique<HistoryNode>();
                node->text = dict ? dict->className(u.classCode) : std::string();
                if (node->text.empty()) node->text = std::to_string(u.classCode);
                node->image = u.geometryKind == GeometryKind::Area ? kImageArea
                    : u.geometryKind == GeometryKind::Line         ? kImageLine
                    : u.geometryKind == GeometryKind::None         ? kImageNoGeometry
                                                                   : kImagePoint;
                node->item = item.get();
                item->node = node.get();
                // An object is shown under its master only if the master has already come up in
                // this dataset's list; otherwise it goes directly under the dataset.
                HistoryNode* parent = rootNode.get();
                if (!u.masterObjectId.isNull())
                    if (const auto m = objects.find(u.masterObjectId); m != objects.end()) parent = m->second->node;
                node->parent = parent;
                parent->children.push_back(std::move(node));
                object = item.get();
                objects[u.objectId] = object;
                // The item goes under the dataset even when its node is nested under a master. An
                // object's item children are therefore updates only, which ShowDataSetInfo relies
                // on when it takes the last one. The raw pointer stays valid, as moving a
                // unique_ptr does not move what it owns.
                root->children.push_back(std::move(item));
            }
            auto update = std::make_unique<TMUHistoryItem>();
            update->level = TMUHistoryItem::kUpdate;
            update->id = u.id;
            update->flags = u.flags;
            bool hasDate = false;
            // Stands for "no date" in the item; the node text goes by hasDate and leaves the date
            // out.
            update->date = std::numeric_limits<double>::max();
            for (const auto& a : u.history)
                if (a.code == kAttrUpdateDate)
                    if (const auto* d = std::get_if<double>(&a.value)) {
                        update->date = *d;
                        hasDate = true;
                    }
            bool present = false, hasUser = false;
            update->information = textAttribute(u.history, kAttrUpdateInformation, present);
            update->source = textAttribute(u.history, kAttrUpdateSource, present);
            update->user = textAttribute(u.history, kAttrUpdateUser, hasUser);
            auto node = std::make_unique<HistoryNode>();
            node->text = UpdateNodeText(update->flags, update->date, update->user, hasUser, hasDate);
            node->image = UpdateNodeImage(update->flags);
            node->item = update.get();
            node->parent = object->node;
            update->node = node.get();
            object->node->children.push_back(std::move(node));
            // Kept in the order the interface lists them, so the last child is the one treated as
            // the latest update.
            object->children.push_back(std::move(update));
        }
        history_.push_back(std::move(root));
        s_.historyTree.push_back(std::move(rootNode));
    }
    // With no id given, this returns to the entry selected before the rebuild, or to the first
    // dataset if that entry is gone.
    SelectHistoryNode(std::nullopt);
    return 0;
}

// Searches the items depth first, each dataset with its objects and their updates, and returns the
// node of the first match or null. It is a std::function because the lambda has to call itself.
HistoryNode* ManualUpdateManager::findNode(const ObjectId& id)
{
    std::function<HistoryNode*(const std::vector<std::unique_ptr<TMUHistoryItem>>&)> search =
        [&](const std::vector<std::unique_ptr<TMUHistoryItem>>& items) -> HistoryNode* {
        for (const auto& item : items) {
            if (item->id == id) return item->node;
            if (!item->children.empty())
                if (HistoryNode* n = search(item->children)) return n;
        }
        return nullptr;
    };
    return search(history_);
}

void ManualUpdateManager::SelectHistoryNode(const std::optional<ObjectId>& id)
{
    // An id that isn't found leads to the first dataset; with an empty tree nothing is selected or
    // changed.
    HistoryNode* node = findNode(id ? *id : selectedId_);
    if (!node && !s_.historyTree.empty()) node = s_.historyTree.front().get();
    if (node) SelectHistoryItem(node);
}

void ManualUpdateManager::SelectHistoryItem(HistoryNode* node)
{
    s_.historySelected = node;
    ShowDataSetInfo();
    // The old highlight belonged to the former selection, so it is removed and the remembered id
    // is cleared with it.
    host_.highlightInMainView(std::nullopt);
    highlightedId_ = ObjectId{};
}

TMUHistoryItem* ManualUpdateManager::itemOfNode(const HistoryNode* node) { return node ? node->item : nullptr; }

// Fills the memo for the selected node and sets the state that Highlight and RejectSelected use
// later: selectedId_, latestUpdateId_ and useLatestUpdate_. With no node or item it returns early,
// with the memo empty and the buttons unchanged.
void ManualUpdateManager::ShowDataSetInfo()
{
    s_.memo.clear();
    latestUpdateId_ = ObjectId{};
    const HistoryNode* node = s_.historySelected;
    if (!node || node->image == 1) return;
    TMUHistoryItem* item = itemOfNode(node);
    if (!item) return;
    if (item->level == TMUHistoryItem::kDataset) {
        // A dataset has nothing to highlight here, but it can be rejected as a whole.
        s_.highlight.enabled = false;
        s_.reject.enabled = serviceMode_ && s_.historyEnabled;
        useLatestUpdate_ = false;
        selectedId_ = item->id;
        showDatasetHeader(item->id);
        return;
    }
    const bool isUpdate = item->level == TMUHistoryItem::kUpdate;
    s_.highlight.enabled = s_.historyEnabled;
    // Rejecting is offered for a dataset or an object, not for a single update beneath it.
    s_.reject.enabled = serviceMode_ && s_.historyEnabled && !isUpdate;
    useLatestUpdate_ = false;
    // For an object, the text and the highlight come from its last update: with three updates, the
    // third. selectedId_ still names the object, which is what a rejection acts on.
    if (!isUpdate && !item->children.empty()) {
        useLatestUpdate_ = true;
        latestUpdateId_ = item->children.back()->id;
    } else if (isUpdate && node->parent && node->parent->item && !node->parent->item->children.empty()) {
        // Only noted here: useLatestUpdate_ stays false, so a selected update shows its own text.
        latestUpdateId_ = node->parent->item->children.back()->id;
    }
    // Set before the calls that may fail, so the selection holds even when no text can be read.
    selectedId_ = item->id;
    ManualUpdatePtr mu;
    if (!manualUpdate(mu)) return;
    std::string text;
    if (Failed(mu->inspectorText(useLatestUpdate_ ? latestUpdateId_ : selectedId_, text))) return;
    s_.memo = InspectorMemoLines(text);
}

void ManualUpdateManager::showDatasetHeader(const ObjectId& dataset)
{
    // This dataset gets one fixed line, and the database is not asked for its header.
    if (dataset.datasetName() == kScaleIndependentDataset) {
        s_.memo = {"Scale independent DataSet"};
        return;
    }
    GeoDatabasePtr db;
    if (Failed(host_.GetDatabase(databaseName(), db)) || !db) return;
    DatasetInfo info;
    if (Failed(db->datasetInfo(dataset, info))) return;
    s_.memo = DatasetInfoLines(info, db->dictionary().get());
}

void ManualUpdateManager::Highlight()
{
    if (!host_.chartReady()) return;
    // The same choice as for the memo text, so the view marks what the memo describes.
    const ObjectId id = useLatestUpdate_ ? latestUpdateId_ : selectedId_;
    host_.highlightInMainView(id);
    highlightedId_ = id;
}

// A null id removes the highlight. The selection in the history tree is not touched.
void ManualUpdateManager::ObjectPicked(const ObjectId& id)
{
    if (!host_.chartReady()) return;
    host_.highlightInMainView(id.isNull() ? std::nullopt : std::optional<ObjectId>(id));
    highlightedId_ = id;
}

// The kind of id decides what is rejected: an object's id its update, a dataset's id all updates
// of that dataset. Returns true only when the user agreed and the interface accepted; a refusal by
// the user gives false without a message.
bool ManualUpdateManager::RejectUpdate(const ObjectId& id)
{
    if (id.isNull()) {
        message(kNoSelectionMessage);
        return false;
    }
    ManualUpdatePtr mu;
    if (!manualUpdate(mu)) return false;
    if (!id.isDatasetId()) {
        if (!dialogs_.askYesNo("Reject update ?")) return false;
        // The interface wants the dataset as well as the object, so the dataset's id is built from
        // the name held in the object's id.
        const ObjectId dataset = ObjectId::forDataset(id.datasetName());
        // Here only S_OK counts as done, while the dataset case below accepts every result that is
        // not a failure.
        if (mu->reject(kRejectUpdate, dataset, &id) != S_OK) {
            message("Couldn't reject update.");
            return false;
        }
        return true;
    }
    if (!dialogs_.askYesNo("Reject all updates from the DataSet?")) return false;
    if (Failed(mu->reject(kRejectDataset, id, nullptr))) {
        message("Couldn't reject update.");
        return false;
    }
    return true;
}

void ManualUpdateManager::RejectSelected()
{
    if (!host_.chartReady() || !serviceMode_) return;
    // The result is not used: the history is rebuilt and the views redrawn even when the user said
    // no. If the rejected entry has gone from the history, the rebuild selects the first dataset.
    RejectUpdate(selectedId_);
    RefreshHistory();
    host_.redrawViews();
}

void ManualUpdateManager::DatasetRemoved(const std::string& database, const ObjectId& dataset)
{
    // The history shows only the current database, so a removal in another one changes nothing
    // here.
    if (database != databaseName()) return;
    // Forgets a selection inside the removed dataset before the rebuild, which would otherwise
    // look for it.
    if (selectedId_.datasetName() == dataset.datasetName()) selectedId_ = ObjectId{};
    RefreshHistory();
}

// Rejects a whole dataset without asking or showing a message. Returns 1 on success and 0 on
// failure, the reverse of FillHistory, and leaves refreshing the history and the views to the
// caller.
int ManualUpdateManager::RejectDataSetUpdates(const std::string& database, const ObjectId& dataset)
{
    if (dataset.isNull()) return 0;
    ManualUpdatePtr mu;
    if (!host_.chartReady() || Failed(host_.GetManualUpdate(database, mu)) || !mu) return 0;
    if (!dataset.isDatasetId()) return 1;
    if (Failed(mu->reject(kRejectDataset, dataset, nullptr))) return 0;
    return 1;
}

}  // namespace manualupdates
