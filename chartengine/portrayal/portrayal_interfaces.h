// The portrayal's interfaces, one per engine interface the chart layer
// calls: the scene record, the renderer, the symbolization with its info
// and colours, the catalogue, display groups and the chart legend.
//
// One object may implement several of them (a symbolization is also its
// info and its colours); asking an object for another interface is a
// std::dynamic_pointer_cast, so a test double can leave one out.  The
// numbers in the comments are the operation numbers the chart layer's
// documentation uses.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/colours.h"
#include "chartengine/portrayal/display_params.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace chartengine {

struct TMapDrawContext;

// What a drawing put into its scene.
class IGeoInfo {
public:
    static constexpr int kPropertySafetyContour = 1;

    virtual ~IGeoInfo() = default;
    virtual void clear() = 0;                                                     // 12
    virtual int databaseCount() const = 0;                                        // 3
    virtual std::vector<GeoDatabasePtr> databases() const = 0;                    // 4
    virtual int datasetCount(const IGeoDatabase* db) const = 0;                   // 5
    virtual std::vector<ObjectId> datasetKeys(const IGeoDatabase* db) const = 0;  // 6
    // 8: the region of the picture (image pixels) a dataset was drawn in.
    virtual HRESULT drawnRegion(const IGeoDatabase* db, const ObjectId& key, QRegion& out) const = 0;
    virtual HRESULT datasetAt(const IGeoDatabase* db, QPoint pixel, ObjectId& key) const = 0;
    virtual HRESULT datasetProperty(const IGeoDatabase* db, const ObjectId& key, int property, double& value) const = 0;
};
using GeoInfoPtr = std::shared_ptr<IGeoInfo>;

// The drawing object of a catalogue.
class IGeoRenderer {
public:
    // Draw-progress events: the painter on the picture and the progress in
    // percent (0 start, 30 areas done, 55 lines done, 80 symbols done, 100).
    using ProgressSink = std::function<void(QPainter&, int progress)>;

    virtual ~IGeoRenderer() = default;
    virtual void setProgressSink(ProgressSink sink) = 0;  // the draw-events advise
    // Paints the items the queries' objects made, over context.background
    // (painted first, where one is given) and before the progress event 0.
    virtual HRESULT play(TMapDrawContext& context, const DisplayParameters& params) = 0;  // 6
    // During a draw-progress event: where on the picture (its pixels) what
    // play paints after the event may set a pixel, as rectangles; false
    // when it cannot tell (anywhere).
    virtual bool paintedAfter(std::vector<QRect>& out) const
    {
        out.clear();
        return false;
    }
    virtual HRESULT endOfDrawing() = 0;  // 7
    // The region object of a dataset: its drawn region in the last scene played.
    virtual HRESULT datasetRegion(const IGeoDatabase* db, const ObjectId& key, QRegion& out) const = 0;
};
using GeoRendererPtr = std::shared_ptr<IGeoRenderer>;

class ISymbolizationInfo {
public:
    virtual ~ISymbolizationInfo() = default;
    virtual std::string topicText() const = 0;             // 5
    virtual std::string name() const = 0;                  // 7
    virtual HRESULT setName(const std::string& name) = 0;  // 8
};

class ISymbolizationColors {
public:
    virtual ~ISymbolizationColors() = default;
    virtual int colourCount() const = 0;                                                     // 4
    virtual HRESULT colours(int table, int count, std::vector<ColourEntry>& out) const = 0;  // 5
    virtual HRESULT paletteIndexes(int count, std::vector<std::uint16_t>& out) const = 0;    // 7
    virtual HRESULT setPaletteIndexes(const std::vector<std::uint16_t>& indexes) = 0;        // 8
};

class ISymbolization {
public:
    virtual ~ISymbolization() = default;
    // 14: the objects of run queries into the context's renderer and scene record.
    virtual HRESULT queryDrawExt(const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                                 const DisplayParameters& params) = 0;
    // 15: the objects whose drawing meets the context's drawing rectangle.
    virtual HRESULT getVisibleObjectsExt(const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                                         const DisplayParameters& params, ObjectEnumPtr& out) = 0;
    // 8: a styled geometry in image pixels (19, 20, 89, 91).
    virtual HRESULT drawStyled(int style, QPainter& painter, const std::vector<QPointF>& points) = 0;
};
using ISymbolizationPtr = std::shared_ptr<ISymbolization>;

class ISymbolizationCatalogue {
public:
    virtual ~ISymbolizationCatalogue() = default;
    virtual HRESULT create(const TopicId& topic, const std::string& presentation, std::uint32_t symbolSize1,
                           std::uint32_t symbolSize2, ISymbolizationPtr& out) = 0;  // 4
    virtual HRESULT renderer(GeoRendererPtr& out) = 0;                              // 5
};

class IDisplayGroup {
public:
    virtual ~IDisplayGroup() = default;
    virtual bool readOnly() const = 0;                                                      // 9
    virtual HRESULT beginUpdate() = 0;                                                      // 11
    virtual HRESULT endUpdate() = 0;                                                        // 12
    virtual std::map<std::uint32_t, std::uint32_t> members() const = 0;                     // 13
    virtual HRESULT setMembers(const std::map<std::uint32_t, std::uint32_t>& members) = 0;  // 14
    virtual HRESULT clear() = 0;                                                            // 16
    virtual HRESULT contains(const IGeoObject& object, bool& out) const = 0;                // 17
    // The display category handle a query takes for this group.
    virtual std::uint32_t categoryHandle() const = 0;
};
using IDisplayGroupPtr = std::shared_ptr<IDisplayGroup>;

class IDisplayGroups {
public:
    virtual ~IDisplayGroups() = default;
    virtual HRESULT open(const std::string& name, const GeoDatabasePtr& database, IDisplayGroupPtr& out) = 0;  // 9
    virtual HRESULT remove(const std::string& name, const GeoDatabasePtr& database) = 0;                       // 10
};

class IXChartLegend {
public:
    virtual ~IXChartLegend() = default;
    virtual HRESULT setDataset(const GeoDataSetPtr& dataset, double lonDeg, double latDeg) = 0;  // 7
    virtual HRESULT depthUnits(std::string& out) const = 0;                                      // 8
    virtual HRESULT heightUnits(std::string& out) const = 0;                                     // 9
    virtual HRESULT soundingDatum(std::string& out) const = 0;                                   // 10
    virtual HRESULT verticalDatum(std::string& out) const = 0;                                   // 11
    virtual HRESULT horizontalDatum(std::string& out) const = 0;                                 // 12
    virtual HRESULT editionDate(double& out) const = 0;                                          // 13
    virtual HRESULT updateDate(double& out) const = 0;                                           // 14
    virtual HRESULT editionNumber(std::uint32_t& out) const = 0;                                 // 15
    virtual HRESULT updateNumber(std::uint32_t& out) const = 0;                                  // 16
    virtual HRESULT datasetName(std::string& out) const = 0;                                     // 17
    virtual HRESULT quality(std::string& out) const = 0;                                         // 18
    virtual HRESULT compilationScale(std::uint32_t& out) const = 0;                              // 20
    virtual HRESULT projection(std::string& out) const = 0;                                      // 21
    virtual HRESULT magneticVariation(double& out) const = 0;                                    // 22
    virtual HRESULT producer(std::string& out) const = 0;                                        // 23
};

}  // namespace chartengine
