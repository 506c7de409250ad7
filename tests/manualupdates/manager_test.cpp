// The manual-update manager on the real engine with the demo harbour chart
// set: adding a composite buoy, the history, rejecting, refused edits,
// attribute values, metrics, and an update that fails half way.
#include "manualupdates/manual_update_manager.h"
#include "support/harbour_set.h"

#include "chartengine/packed_metrics.h"
#include "chartengine/query_base.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace manualupdates {
namespace {

using namespace chartengine;
using namespace testing;

constexpr double kBuoyLat = 47.6630, kBuoyLon = -122.4150;  // open water of the demo harbour

// Runs the manager against a real engine with scripted dialogs, driving it through the same calls
// as the form. The helpers look objects up in the engine itself, so the tests check what was
// stored and not only what the page state says.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT_ in SetUp keeps the test body from running. The streamed text shows the
        // manager's own error message, if it gave one.
        ASSERT_EQ(mgr_.Init(), true) << (dialogs_.messages.empty() ? "" : dialogs_.messages.front());
        // The database list has to be filled before a chart set can be current; the edits below
        // all go to the current one.
        mgr_.FillDatabases();
        ASSERT_EQ(mgr_.state().databases.currentText(), kChartSet);
    }

    // Finds a node by its exact text at any depth, or returns null. The node belongs to the
    // manager's type tree, so the pointer is good only until that tree is rebuilt.
    TypeNode* typeNode(const std::string& text)
    {
        TypeNode* found = nullptr;
        std::function<void(const std::vector<std::unique_ptr<TypeNode>>&)> walk =
            [&](const std::vector<std::unique_ptr<TypeNode>>& nodes) {
                for (const auto& n : nodes) {
                    // The walk goes on after a hit; testing found first keeps the first match in
                    // tree order.
                    if (!found && n->text == text) found = n.get();
                    walk(n->children);
                }
            };
        walk(mgr_.state().typeTree);
        return found;
    }

    // Row of an attribute by its displayed name, or -1. The list belongs to the component being
    // edited, so the row has to be looked up after that component is selected and not kept across
    // a change.
    int attributeRow(const std::string& name) const
    {
        const auto& items = mgr_.state().attributes.items;
        const auto it = std::find(items.begin(), items.end(), name);
        return it == items.end() ? -1 : static_cast<int>(it - items.begin());
    }

    // Adds a port-hand lateral buoy with a light at the position, as the
    // mariner does on the form; the new master's id.
    ObjectId addBuoy(double lat, double lon)
    {
        mgr_.AddNewClicked();
        EXPECT_EQ(mgr_.state().page, kPageAdd);
        TypeNode* node = typeNode("Port hand lateral buoy");
        EXPECT_TRUE(node);
        mgr_.SelectObjectType(node);
        EXPECT_TRUE(mgr_.state().addOk.enabled);
        EXPECT_TRUE(mgr_.state().addPoint.checked);
        mgr_.AddOk();
        EXPECT_EQ(mgr_.state().page, kPageMetrics);
        // The caption is "Continue" for a new object, since its attributes are still to come; for
        // an existing object the same page shows "Save".
        EXPECT_EQ(mgr_.state().metricsSaveCaption, "Continue");
        EXPECT_TRUE(mgr_.SetMetricsPoint(core::geoPointFromDegrees(lat, lon)));
        mgr_.SaveMetrics();
        EXPECT_EQ(mgr_.state().page, kPageAttributes);
        EXPECT_TRUE(mgr_.state().complexPanel);
        // The buoy's name, then a light with its period.
        mgr_.SelectAttribute(attributeRow("Object name"));
        mgr_.SetValueText("Mariner 1");
        mgr_.state().componentClasses.current = 0;  // "Light"
        mgr_.AddComponent();
        // Row 0 is the buoy and row 1 the light just added. The new component is also the selected
        // one, so the next lookup finds "Signal period" among the light's attributes.
        EXPECT_EQ(mgr_.state().components.size(), 2u);
        mgr_.SelectAttribute(attributeRow("Signal period"));
        mgr_.SetValueText("4");
        host_.highlighted.reset();
        mgr_.SaveAttributes();
        EXPECT_EQ(mgr_.state().page, kPageInitial);
        // The selection may be empty, or a node without an item behind it, so both are checked
        // before the id is taken.
        const HistoryNode* selected = mgr_.state().historySelected;
        return selected && selected->item ? selected->item->id : ObjectId{};
    }

    // Fetches the object from the engine anew on each call. Null means that it is not in the
    // chart, which is how the tests establish that something was deleted or rejected.
    GeoObjectPtr object(const ObjectId& id)
    {
        GeoDatabasePtr db;
        GeoObjectPtr o;
        // The order matters: db is used only if the first call succeeded.
        if (Failed(host_.GetDatabase(kChartSet, db)) || Failed(db->object(id, o))) return nullptr;
        return o;
    }

    // The first object of a class in the demo cell.
    ObjectId firstOf(std::int32_t cls)
    {
        GeoDatabasePtr db;
        EXPECT_EQ(host_.GetDatabase(kChartSet, db), S_OK);
        GeoDataSetPtr ds;
        EXPECT_EQ(db->dataset(db->datasetKeys().front(), ds), S_OK);
        auto e = ds->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;)
            if (o->classCode() == cls) return o->id();
        return {};
    }

    // The order of these members matters. The host is built from the set's library and the manager
    // from the host and the dialogs; members are constructed from the top down and destroyed from
    // the bottom up, so nothing outlives what it refers to.
    HarbourSet set_;
    TestHost host_{set_.library()};
    ScriptedDialogs dialogs_;
    ManualUpdateManager mgr_{host_, dialogs_};
};

TEST_F(ManagerTest, ABuoyWithItsLightIsAddedAsOneUpdateAndTheHistoryShowsIt)
{
    const ObjectId buoy = addBuoy(kBuoyLat, kBuoyLon);
    ASSERT_FALSE(buoy.isNull());
    // The respondent is asked for once, although the update holds two objects.
    EXPECT_EQ(dialogs_.respondentAsked, 1);
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list here.
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();

    // In the chart: the buoy at the clicked position with its light related.
    const GeoObjectPtr o = object(buoy);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->classCode(), 17);  // BOYLAT
    // The tolerance allows for the rounding to engine units on the way in and back to degrees on
    // the way out.
    const GeoPoint at = o->geometry().points.front();
    EXPECT_NEAR(core::nrm2deg(at.lat), kBuoyLat, 1e-5);
    EXPECT_NEAR(core::nrm2deg(at.lon), kBuoyLon, 1e-5);
    AttributeValue name;
    ASSERT_EQ(o->attribute(116, name), S_OK);  // OBJNAM
    EXPECT_EQ(std::get<std::string>(name), "Mariner 1");
    AttributeValue catlam;
    ASSERT_EQ(o->attribute(36, catlam), S_OK);  // the class's default
    EXPECT_EQ(std::get<std::int32_t>(catlam), 1);
    // Left "not defined" (BOYSHP, COLOUR, COLPAT): absent, not 0.
    for (const std::int32_t code : {4, 75, 76}) {
        AttributeValue v;
        EXPECT_TRUE(o->attribute(code, v) != S_OK || std::holds_alternative<std::monostate>(v)) << code;
    }
    // The relation leads from the buoy to the light; its other end is the only way the test learns
    // the light's id.
    ASSERT_EQ(o->relations().size(), 1u);
    const GeoObjectPtr light = object(o->relations().front().other);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->classCode(), 75);
    AttributeValue period;
    ASSERT_EQ(light->attribute(142, period), S_OK);  // SIGPER
    EXPECT_DOUBLE_EQ(std::get<double>(period), 4.0);

    // The history: dataset, the buoy with its light beneath, each update by TESTER.
    const auto& tree = mgr_.state().historyTree;
    ASSERT_EQ(tree.size(), 1u);
    // The root is the dataset, its first child the buoy. Beneath the buoy come its updates first
    // and its component last, which is why front() is read as an update and back() as the light.
    const HistoryNode& buoyNode = *tree.front()->children.at(0);
    EXPECT_EQ(buoyNode.image, kImagePoint);
    EXPECT_EQ(buoyNode.item->id, buoy);
    ASSERT_GE(buoyNode.children.size(), 2u);
    const HistoryNode& update = *buoyNode.children.front();
    EXPECT_EQ(update.image, kImageAdded);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(update.text.rfind("Added   ", 0), 0u);
    EXPECT_NE(update.text.find("   Updated by : TESTER"), std::string::npos);
    EXPECT_EQ(buoyNode.children.back()->text, "Light");
    // The selection shows the newest update's inspector text.
    EXPECT_EQ(mgr_.state().historySelected, &buoyNode);
    EXPECT_NE(std::find(mgr_.state().memo.begin(), mgr_.state().memo.end(), "User code : TESTER"),
              mgr_.state().memo.end());
    EXPECT_FALSE(mgr_.state().reject.enabled);  // not in service mode
}

TEST_F(ManagerTest, RejectingInServiceModeRemovesTheBuoyAndOutsideItIsNotOffered)
{
    const ObjectId buoy = addBuoy(kBuoyLat, kBuoyLon);
    ASSERT_TRUE(object(buoy));
    // Calling the action directly, as if the button were enabled, shows that the manager refuses
    // by itself: the buoy stays and no question is asked.
    mgr_.RejectSelected();
    EXPECT_TRUE(object(buoy)) << "reject outside service mode";
    EXPECT_TRUE(dialogs_.questions.empty());

    mgr_.setServiceMode(true);
    // The history is refreshed after the mode changes, and the buoy is then selected, because the
    // reject button depends on both.
    mgr_.EnableHistory(true);
    mgr_.SelectHistoryNode(buoy);
    EXPECT_TRUE(mgr_.state().reject.enabled);
    // One scripted "no". When the script is used up the dialogs answer yes, so the first reject
    // below is declined and the second goes through; two questions are recorded in all.
    dialogs_.answers = {false};
    mgr_.RejectSelected();
    EXPECT_TRUE(object(buoy));
    mgr_.RejectSelected();
    EXPECT_EQ(dialogs_.questions, (std::vector<std::string>{"Reject update ?", "Reject update ?"}));
    EXPECT_FALSE(object(buoy));
    // The buoy and its light were the only updates, so the dataset node has to vanish as well
    // instead of staying behind empty.
    EXPECT_TRUE(mgr_.state().historyTree.empty());
    EXPECT_GE(host_.redraws, 1);
}

TEST_F(ManagerTest, SkinOfTheEarthAndUnknownObjectsAreRefused)
{
    const ObjectId depthArea = firstOf(42);
    ASSERT_FALSE(depthArea.isNull());
    mgr_.ObjectPicked(depthArea);
    EXPECT_EQ(host_.highlighted, depthArea);
    // All three edits are tried in a row. Each must end with a message of its own and leave the
    // page as it was, so that the next one starts from the same state.
    mgr_.ModifyAttributesClicked();
    mgr_.ModifyMetricsClicked();
    mgr_.DeleteObjectClicked();
    EXPECT_EQ(dialogs_.messages,
              (std::vector<std::string>{"Editing of Object is forbidden", "Editing of Object is forbidden",
                                        "Deletion of Object is forbidden"}));
    EXPECT_EQ(mgr_.state().page, kPageInitial);
    EXPECT_TRUE(object(depthArea));

    dialogs_.messages.clear();
    // Picking a null id clears the earlier pick. With no history to fall back on either, the edit
    // has no object to work on.
    mgr_.ObjectPicked(ObjectId{});
    mgr_.ModifyAttributesClicked();  // nothing picked, no history
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{kNoSelectionMessage});
}

TEST_F(ManagerTest, ATypedValueIsCheckedAndAnUneditedRealKeepsItsDigits)
{
    const ObjectId buoy = addBuoy(kBuoyLat, kBuoyLon);
    const ObjectId light = object(buoy)->relations().front().other;
    // Give the light a period with more digits than the editor shows.
    {
        ManualUpdatePtr mu;
        ASSERT_EQ(host_.GetManualUpdate(kChartSet, mu), S_OK);
        ObjectId same;
        // This change goes straight to the engine, past the manager. GeometryKind::None with no
        // metrics changes the attributes alone, and nothing takes effect until the commit below.
        ASSERT_EQ(mu->applyObject(nullptr, light, UpdateKind::ModifyAttributes, 75, {{142, 2.345}}, GeometryKind::None,
                                  nullptr, same),
                  S_OK);
        ASSERT_EQ(mu->commit(nullptr), S_OK);
    }
    mgr_.ObjectPicked(buoy);
    mgr_.ModifyAttributesClicked();
    ASSERT_EQ(mgr_.state().page, kPageAttributes);
    // Component 0 is the buoy, so the light has to be selected before its attributes can be looked
    // up.
    mgr_.SelectComponent(1);
    mgr_.SelectAttribute(attributeRow("Signal period"));
    // The editor shows two decimals. If the page wrote this text back, 2.345 would become 2.35
    // without the mariner having typed anything.
    EXPECT_EQ(mgr_.state().valueText, "2.35");
    EXPECT_EQ(mgr_.state().valueEditor, kEditNumber);
    mgr_.SelectAttribute(attributeRow("Colour"));  // leaves the period unedited
    // A colour outside 1-13 and a text are refused; the editor keeps its row.
    mgr_.SelectAttribute(attributeRow("Height"));
    mgr_.SetValueText("12 m");
    // Typing does not check the value; leaving the row does. The refused value keeps the editor on
    // Height, so that it can be corrected.
    mgr_.SelectAttribute(attributeRow("Status"));
    EXPECT_EQ(dialogs_.messages.back(), "The value '12 m' is not allowed for Height");
    EXPECT_EQ(mgr_.state().attributes.currentText(), "Height");
    mgr_.SetValueText("12.5");
    // The editor still holds 12.5 and no other row was selected since, so saving has to check and
    // take over the open value itself.
    mgr_.SaveAttributes();
    EXPECT_EQ(mgr_.state().page, kPageInitial);
    const GeoObjectPtr after = object(light);
    ASSERT_TRUE(after);
    AttributeValue v;
    ASSERT_EQ(after->attribute(142, v), S_OK);
    // Viewing the period and leaving its row must not count as an edit: the full 2.345 is still
    // stored, not the displayed 2.35.
    EXPECT_DOUBLE_EQ(std::get<double>(v), 2.345);
    ASSERT_EQ(after->attribute(95, v), S_OK);  // HEIGHT
    EXPECT_DOUBLE_EQ(std::get<double>(v), 12.5);
}

// An engine that fails the relation of the update's component.
class FailingRelate : public IManualUpdate {
public:
    explicit FailingRelate(ManualUpdatePtr inner) : inner_(std::move(inner)) {}
    HRESULT applyObject(const ObjectId* d, const ObjectId& o, UpdateKind k, std::int32_t c, const AttributeList& a,
                        GeometryKind mk, const std::vector<std::uint8_t>* m, ObjectId& n) override
    {
        return inner_->applyObject(d, o, k, c, a, mk, m, n);
    }
    HRESULT relate(const ObjectId*, const ObjectId&, const ObjectId&) override { return E_FAIL; }
    HRESULT commit(const ObjectId* d) override
    {
        // Counted before the call is passed on, so even a commit that fails would show.
        ++commits;
        return inner_->commit(d);
    }
    void cancel() override { inner_->cancel(); }
    HRESULT reject(std::int32_t k, const ObjectId& d, const ObjectId* i) override { return inner_->reject(k, d, i); }
    HRESULT updatedDatasets(std::vector<ObjectId>& out) override { return inner_->updatedDatasets(out); }
    HRESULT updates(const ObjectId& d, std::vector<ManualUpdateRecord>& out) override
    {
        return inner_->updates(d, out);
    }
    std::uint32_t objectFlags(const ObjectId& id) override { return inner_->objectFlags(id); }
    HRESULT inspectorText(const ObjectId& id, std::string& out) override { return inner_->inspectorText(id, out); }
    HRESULT chooseDataset(const Geometry& g, ObjectId& d) override { return inner_->chooseDataset(g, d); }
    GeoDatabasePtr database() const override { return inner_->database(); }
    DictionaryPtr dictionary() const override { return inner_->dictionary(); }
    int commits = 0;

private:
    ManualUpdatePtr inner_;
};

TEST_F(ManagerTest, AnUpdateThatFailsHalfWayLeavesNothingBehind)
{
    std::shared_ptr<FailingRelate> failing;
    // The wrapper is made once and handed out again on later requests, so its commit count covers
    // the whole edit. The lambda holds a reference to the local pointer.
    host_.wrap = [&](ManualUpdatePtr inner) {
        if (!failing) failing = std::make_shared<FailingRelate>(inner);
        return failing;
    };
    addBuoy(kBuoyLat, kBuoyLon);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Couldn't add relation to the updated object"});
    // The buoy and light were applied before the relation failed; without a commit they never
    // become part of the chart.
    EXPECT_EQ(failing->commits, 0);
    EXPECT_TRUE(mgr_.state().historyTree.empty());
    // The next update starts clean: nothing of the failed one comes with it.
    host_.wrap = nullptr;
    // The same steps with the real engine. Objects left pending by the failed attempt would be
    // written by this commit and appear as further children of the dataset.
    const ObjectId buoy = addBuoy(kBuoyLat, kBuoyLon);
    ASSERT_TRUE(object(buoy));
    EXPECT_EQ(mgr_.state().historyTree.front()->item->children.size(), 2u);  // buoy and light only
}

TEST_F(ManagerTest, MovingABuoyTakesItsLightAlongAndDeletingTakesBoth)
{
    const ObjectId buoy = addBuoy(kBuoyLat, kBuoyLon);
    const ObjectId light = object(buoy)->relations().front().other;
    mgr_.ObjectPicked(buoy);
    mgr_.ModifyMetricsClicked();
    ASSERT_EQ(mgr_.state().page, kPageMetrics);
    EXPECT_EQ(mgr_.state().metricsSaveCaption, "Save");
    // Unlike for a new object, the grid opens with the stored position already in it.
    EXPECT_EQ(mgr_.state().grid.positions().size(), 1u);
    // The existing row is selected first, so that the new position replaces it instead of being
    // added as a second one.
    mgr_.state().grid.selectRow(1);
    ASSERT_TRUE(mgr_.SetMetricsPoint(core::geoPointFromDegrees(kBuoyLat + 0.001, kBuoyLon)));
    mgr_.SaveMetrics();
    // For an existing object, saving the metrics completes the edit; the attributes page does not
    // follow.
    ASSERT_EQ(mgr_.state().page, kPageInitial);
    EXPECT_NEAR(core::nrm2deg(object(buoy)->geometry().points.front().lat), kBuoyLat + 0.001, 1e-6);
    // Only the buoy was edited. The light has to follow to the same latitude, or it would stay
    // behind at the old position.
    EXPECT_NEAR(core::nrm2deg(object(light)->geometry().points.front().lat), kBuoyLat + 0.001, 1e-6);

    mgr_.ObjectPicked(buoy);
    mgr_.DeleteObjectClicked();
    // No answer is scripted, so the question is answered with yes.
    EXPECT_EQ(dialogs_.questions.back(), "Do you really want to Delete of object?");
    EXPECT_FALSE(object(buoy));
    EXPECT_FALSE(object(light));
    // The deleted object cannot be edited again.
    dialogs_.messages.clear();
    // The picked id is still a proper id, but no object stands behind it any more, which gives a
    // different message from picking nothing.
    mgr_.ObjectPicked(buoy);
    mgr_.ModifyAttributesClicked();
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Object is deleted"});
}

TEST_F(ManagerTest, AreasAreCheckedBeforeTheyAreSaved)
{
    mgr_.AddNewClicked();
    mgr_.SelectObjectType(typeNode("Restricted area"));
    EXPECT_TRUE(mgr_.state().addArea.enabled);
    // Both flags are written, so that area is the only geometry chosen when the page is confirmed.
    mgr_.state().addPoint.checked = false;
    mgr_.state().addArea.checked = true;
    mgr_.AddOk();
    ASSERT_EQ(mgr_.state().page, kPageMetrics);
    auto& grid = mgr_.state().grid;
    EXPECT_EQ(grid.kind(), 2);
    // A bow tie: its border crosses itself.
    for (auto [lat, lon] : {std::pair{47.660, -122.420}, {47.665, -122.410}, {47.665, -122.420}, {47.660, -122.410}})
        ASSERT_TRUE(mgr_.SetMetricsPoint(core::geoPointFromDegrees(lat, lon)));
    // The first segment runs from the south-west to the north-east corner and the third from the
    // north-west to the south-east, so they meet in the middle, at 47.6625, -122.415.
    mgr_.SaveMetrics();
    EXPECT_EQ(dialogs_.messages.back(), "Sorry, but it's impossible to save area object whose border crosses itself");
    // The page stays open after the refusal, so the points can be corrected instead of entered
    // again.
    EXPECT_EQ(mgr_.state().page, kPageMetrics);
    // Counter-clockwise and closed by hand: stored clockwise, closed once.
    grid.setPoints({core::geoPointFromDegrees(47.660, -122.420), core::geoPointFromDegrees(47.660, -122.410),
                    core::geoPointFromDegrees(47.665, -122.410), core::geoPointFromDegrees(47.660, -122.420)});
    // The points run south-west, south-east, north-east and back to south-west, so they have to be
    // reversed. The last one already repeats the first, and a second closing point must not be
    // added.
    mgr_.SaveMetrics();
    ASSERT_EQ(mgr_.state().page, kPageAttributes);
    mgr_.SaveAttributes();
    ASSERT_EQ(mgr_.state().page, kPageInitial);
    const GeoObjectPtr area = object(mgr_.state().historySelected->item->id);
    ASSERT_TRUE(area);
    const auto& pts = area->geometry().points;
    // Three corners and one closing point; five would mean that the ring was closed twice.
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts.front(), pts.back());
    EXPECT_EQ(IntGeoObject::RingOrientation(pts.data(), pts.size()), 1);
}

TEST_F(ManagerTest, TheAddPageListsNoMarinersObjectsAndFindsByPartOfAName)
{
    mgr_.AddNewClicked();
    EXPECT_FALSE(typeNode("Mariner's objects"));
    EXPECT_FALSE(typeNode("Mariner's note"));
    mgr_.state().addFind = "LATERAL";
    // The search ignores case and matches inside a name: LATERAL finds "Port hand lateral buoy".
    mgr_.FindObjectType();
    ASSERT_TRUE(mgr_.state().typeSelected);
    EXPECT_EQ(mgr_.state().typeSelected->text, "Port hand lateral buoy");
    // Repeating the search goes on from the selected node, so the second call reaches the
    // starboard buoy and not the port one again.
    mgr_.FindObjectType();
    EXPECT_EQ(mgr_.state().typeSelected->text, "Starboard hand lateral buoy");
    mgr_.state().addFind = "no such thing";
    mgr_.FindObjectType();
    EXPECT_EQ(dialogs_.messages.back(), "Cannot find the item 'no such thing' you're searching for");
}

TEST_F(ManagerTest, DeletingAComponentNamesItAndATopmarkIsHeldOnce)
{
    mgr_.AddNewClicked();
    mgr_.SelectObjectType(typeNode("Port hand lateral buoy"));
    mgr_.AddOk();
    ASSERT_TRUE(mgr_.SetMetricsPoint(core::geoPointFromDegrees(kBuoyLat, kBuoyLon)));
    mgr_.SaveMetrics();
    auto& s = mgr_.state();
    ASSERT_EQ(s.componentClasses.items, (std::vector<std::string>{"Light", "Topmark"}));
    s.componentClasses.current = 1;
    mgr_.AddComponent();
    mgr_.AddComponent();  // a second topmark is refused silently
    s.componentClasses.current = 0;
    mgr_.AddComponent();
    mgr_.AddComponent();  // lights any number of times
    ASSERT_EQ(s.components.size(), 4u);
    // The component list counts the buoy itself as row 0, while the feature's related list holds
    // only the objects beneath it: four rows, three related.
    EXPECT_EQ(mgr_.feature().related.Count(), 3);
    // Rows follow the order of adding: buoy, topmark, light, light. Row 1 is therefore the
    // topmark, which the question must name.
    mgr_.SelectComponent(1);
    mgr_.DeleteComponent();
    EXPECT_EQ(dialogs_.questions.back(), "Do you really want to delete the Topmark ?");
    EXPECT_EQ(s.components.size(), 3u);
    EXPECT_EQ(mgr_.feature().related.Count(), 2);
    // With the selected component gone, the selection falls back to the master, never to a row
    // that no longer exists.
    EXPECT_EQ(s.componentSelected, 0);
    mgr_.CancelAttributes();
    EXPECT_EQ(s.page, kPageInitial);
    // Cancelling discards the new buoy with its remaining components, though its position had been
    // entered already.
    EXPECT_TRUE(s.components.empty());
}

TEST_F(ManagerTest, RejectingAModificationKeepsTheBuoysLight)
{
    const ObjectId buoy = addBuoy(kBuoyLat, kBuoyLon);
    const ObjectId light = object(buoy)->relations().front().other;
    mgr_.ObjectPicked(buoy);
    mgr_.ModifyAttributesClicked();
    ASSERT_EQ(mgr_.state().page, kPageAttributes);
    mgr_.SelectAttribute(attributeRow("Object name"));
    mgr_.SetValueText("Renamed");
    mgr_.SaveAttributes();
    ASSERT_EQ(mgr_.state().page, kPageInitial);
    AttributeValue name;
    ASSERT_EQ(object(buoy)->attribute(116, name), S_OK);
    EXPECT_EQ(std::get<std::string>(name), "Renamed");
    // The modification is the buoy's newest update: rejecting it restores
    // the name, and the light stays the buoy's.
    const TMUHistoryItem* buoyItem = mgr_.history().front()->children.front().get();
    ASSERT_EQ(buoyItem->id, buoy);
    // The buoy's item holds two updates, the adding and the renaming, oldest first; back() is
    // therefore the modification.
    ASSERT_EQ(buoyItem->children.size(), 2u);
    // RejectUpdate takes the id of one update, not of the object, so only the renaming is undone
    // and the buoy itself remains.
    ASSERT_TRUE(mgr_.RejectUpdate(buoyItem->children.back()->id));
    const GeoObjectPtr after = object(buoy);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->attribute(116, name), S_OK);
    EXPECT_EQ(std::get<std::string>(name), "Mariner 1");
    ASSERT_EQ(after->relations().size(), 1u);
    // Undoing the update must not drop the relation, which belongs to the adding and not to the
    // modification.
    EXPECT_EQ(after->relations().front().other, light);
}

TEST_F(ManagerTest, AListAttributeIsEditedOnTheMultiValuePage)
{
    mgr_.AddNewClicked();
    mgr_.SelectObjectType(typeNode("Port hand lateral buoy"));
    mgr_.AddOk();
    ASSERT_TRUE(mgr_.SetMetricsPoint(core::geoPointFromDegrees(kBuoyLat, kBuoyLon)));
    mgr_.SaveMetrics();
    mgr_.SelectAttribute(attributeRow("Colour"));
    auto& s = mgr_.state();
    EXPECT_EQ(s.valueEditor, kEditList);
    mgr_.EditAttributeValue();
    ASSERT_EQ(s.page, kPageMultiAttribute);
    EXPECT_EQ(s.multiCaption, "Edit Attribute: Colour");
    EXPECT_TRUE(s.multiSelected.items.empty());
    // Looks the value up again for each call, so the test does not depend on the available list
    // staying the same while values are picked.
    auto row = [&](const std::string& text) {
        const auto it = std::find(s.multiAvailable.items.begin(), s.multiAvailable.items.end(), text);
        return it == s.multiAvailable.items.end() ? -1 : static_cast<int>(it - s.multiAvailable.items.begin());
    };
    mgr_.SelectMultiValue(row("red"));
    mgr_.SelectMultiValue(row("white"));
    // Index 1 counts in the selected list, where red is 0 and white is 1, so white goes and green
    // then takes its place.
    mgr_.RemoveMultiValue(1);
    mgr_.SelectMultiValue(row("green"));
    EXPECT_EQ(s.multiSelected.items, (std::vector<std::string>{"red", "green"}));
    mgr_.StoreMultiValues();
    EXPECT_EQ(s.page, kPageAttributes);
    // The attributes page shows the list as text joined by a comma and a space; editing it again
    // must restore the same two selections.
    EXPECT_EQ(s.valueText, "red, green");
    // Back on the page, the two are selected again.
    mgr_.EditAttributeValue();
    EXPECT_EQ(s.multiSelected.items, (std::vector<std::string>{"red", "green"}));
    // Cancelling the second visit must leave the values stored by the first: red and green are
    // saved as 3 and 4, in the order they were picked.
    mgr_.CancelMultiValues();
    mgr_.SaveAttributes();
    AttributeValue colour;
    ASSERT_EQ(object(s.historySelected->item->id)->attribute(75, colour), S_OK);  // COLOUR
    EXPECT_EQ(std::get<std::vector<std::int32_t>>(colour), (std::vector<std::int32_t>{3, 4}));
}

TEST_F(ManagerTest, AnObjectFromANoticeGoesIntoTheChosenChartWithTheNoticeAsSource)
{
    mgr_.AddNewClicked();
    mgr_.SelectObjectType(typeNode("Wreck"));
    // This choice sends AddOk to the notice page, where the chart and the source are settled,
    // instead of directly to the metrics.
    mgr_.state().addFromNotice = true;
    mgr_.AddOk();
    auto& s = mgr_.state();
    ASSERT_EQ(s.page, kPageFromMariner);
    ASSERT_FALSE(s.noticeAgencies.items.empty());
    ASSERT_EQ(s.noticeCharts.items, std::vector<std::string>{"VD5DEMO1"});
    EXPECT_FALSE(s.noticeAgencyName.empty());
    // The descriptor is still empty, so the page refuses before it asks anything.
    mgr_.AddFromNotice();
    EXPECT_EQ(dialogs_.messages.back(), "Please provide valid values for Descriptor ");
    s.noticeDescriptor = "NtM 12/2026";
    // The first try is answered with no and stays on the page. The second has no scripted answer,
    // which counts as yes, and goes on to the metrics.
    dialogs_.answers = {false};
    mgr_.AddFromNotice();
    EXPECT_EQ(dialogs_.questions.back(), "Do you want to add an object to the Chart 'VD5DEMO1'?");
    EXPECT_EQ(s.page, kPageFromMariner);
    mgr_.AddFromNotice();
    ASSERT_EQ(s.page, kPageMetrics);
    // The view is sent to the chosen chart, so that the position can be picked there.
    EXPECT_EQ(host_.located.back(), ObjectId::forDataset("VD5DEMO1"));
    ASSERT_TRUE(mgr_.SetMetricsPoint(core::geoPointFromDegrees(kBuoyLat, kBuoyLon)));
    mgr_.SaveMetrics();
    mgr_.SaveAttributes();
    ASSERT_EQ(s.page, kPageInitial);
    const ObjectId wreck = s.historySelected->item->id;
    // The id carries the name of its dataset, which proves that the object went into the chart
    // chosen on the page.
    EXPECT_EQ(wreck.datasetName(), "VD5DEMO1");
    ManualUpdatePtr mu;
    ASSERT_EQ(host_.GetManualUpdate(kChartSet, mu), S_OK);
    std::vector<ManualUpdateRecord> updates;
    ASSERT_EQ(mu->updates(ObjectId::forDataset("VD5DEMO1"), updates), S_OK);
    ASSERT_EQ(updates.size(), 1u);
    std::string source;
    for (const auto& a : updates.front().history)
        if (a.code == kAttrUpdateSource) source = std::get<std::string>(a.value);
    // The stored source is the descriptor, two spaces, the agency as listed, a backslash and the
    // chart name.
    EXPECT_EQ(source, "NtM 12/2026  " + s.noticeAgencies.currentText() + "\\VD5DEMO1");
}

TEST_F(ManagerTest, DatasetRejectsAndTheDictionaryFolders)
{
    const ObjectId buoy = addBuoy(kBuoyLat, kBuoyLon);
    EXPECT_EQ(mgr_.RejectDataSetUpdates(kChartSet, ObjectId{}), 0);
    // The result is 1 here and also for the real reject below, so it does not tell whether
    // anything was rejected. The test looks for the buoy each time instead.
    EXPECT_EQ(mgr_.RejectDataSetUpdates(kChartSet, buoy), 1);  // no dataset id: nothing rejected
    EXPECT_TRUE(object(buoy));
    EXPECT_EQ(mgr_.RejectDataSetUpdates(kChartSet, ObjectId::forDataset(buoy.datasetName())), 1);
    EXPECT_FALSE(object(buoy));
    // When a dataset leaves the chart set, its history has to go from the tree as well.
    mgr_.DatasetRemoved(kChartSet, ObjectId::forDataset(buoy.datasetName()));
    EXPECT_TRUE(mgr_.state().historyTree.empty());

    // The dictionary from the engine's folder when the program's has none.
    class Folders : public TestHost {
    public:
        using TestHost::TestHost;
        // A folder that does not exist forces the manager on to the engine's folder.
        std::string programFolder() const override { return "/nonexistent"; }
        std::string engineFolder() const override { return engine; }
        std::string engine = "/nonexistent-engine";
    } folders(set_.library());
    ScriptedDialogs dialogs;
    ManualUpdateManager other(folders, dialogs);
    EXPECT_FALSE(other.Init());
    // Both folders failed, and the message names the path that was tried last.
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"Error: Couldn't read /nonexistent-engine/SYSTEM/HTML/ManUpdate.htm"});
    QTemporaryDir engine;
    // The folders have to exist before the copy, because QFile::copy does not create them.
    ASSERT_TRUE(QDir(engine.path()).mkpath("SYSTEM/HTML"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(TestHost(set_.library()).programFolder()) + "/ManUpdate.htm",
                            engine.path() + "/SYSTEM/HTML/ManUpdate.htm"));
    folders.engine = engine.path().toStdString();
    // The same manager is initialised again after its failure, so a failed Init must not leave
    // anything behind that blocks a second one.
    EXPECT_TRUE(other.Init());
    EXPECT_TRUE(other.dictionaryParser().FindClass("BOYLAT").found());
}

// A line of two separate parts is not offered as one point list (saving it
// would join the parts with a made-up segment); a line in one part is.
TEST_F(ManagerTest, ALineOfSeparatePartsIsNotJoinedByAMetricsEdit)
{
    ManualUpdatePtr mu;
    ASSERT_EQ(host_.GetManualUpdate(kChartSet, mu), S_OK);
    const DictionaryPtr dict = mu->dictionary();
    auto addLine = [&](const std::vector<std::pair<double, double>>& points, std::vector<std::uint32_t> parts) {
        Geometry g;
        g.kind = GeometryKind::Line;
        for (const auto& [lat, lon] : points) g.points.push_back(core::geoPointFromDegrees(lat, lon));
        g.partStarts = std::move(parts);
        // The engine takes the geometry in packed form, so the line is built as points and part
        // starts and packed here. Writing it directly avoids the form, which offers no way to make
        // several parts.
        const auto metrics = packMetrics(g);
        ObjectId id;
        EXPECT_EQ(mu->applyObject(nullptr, {}, UpdateKind::Add, dict->classCode("OBSTRN"),
                                  {{kAttrUpdateUser, std::string("TESTER")}}, GeometryKind::Line, &metrics, id),
                  S_OK);
        EXPECT_EQ(mu->commit(nullptr), S_OK);
        return id;
    };
    const ObjectId twoParts =
        addLine({{47.660, -122.420}, {47.661, -122.419}, {47.664, -122.412}, {47.665, -122.411}}, {0, 2});
    // Part starts 0 and 2 split the four points into two pairs. This first check makes sure that
    // the engine really keeps the gap, otherwise the refusal below would prove nothing.
    ASSERT_EQ(object(twoParts)->geometry().partCount(), 2u);
    mgr_.FillDatabases();
    mgr_.ObjectPicked(twoParts);
    mgr_.ModifyMetricsClicked();
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{"The geometry of a line with several parts cannot be edited"});
    EXPECT_EQ(mgr_.state().page, kPageInitial);
    // The refusal must also leave the stored line alone.
    EXPECT_EQ(object(twoParts)->geometry().partCount(), 2u);

    dialogs_.messages.clear();
    // A single part start at 0 makes one continuous line, which the grid can show as its three
    // points without losing anything.
    const ObjectId onePart = addLine({{47.660, -122.420}, {47.661, -122.419}, {47.662, -122.417}}, {0});
    mgr_.ObjectPicked(onePart);
    mgr_.ModifyMetricsClicked();
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
    EXPECT_EQ(mgr_.state().page, kPageMetrics);
    EXPECT_EQ(mgr_.state().grid.positions().size(), 3u);
}

}  // namespace
}  // namespace manualupdates
