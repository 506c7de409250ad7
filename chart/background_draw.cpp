// Scene drawing order and the overlays drawn into a scene or
// over it: background, chart queries per topic, Play, the
// catalogue overlay, the coverage and scale-group boundaries, the north
// arrow; the selected-object highlight on presenting.
#include "chart/chart_support.h"
#include "chart/map_view.h"
#include "chart/view_databases.h"

#include "chartengine/portrayal/colours.h"
#include "chartengine/portrayal/symbolization.h"
#include "core/colour_contrast.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace chart {

namespace {

// Reads the view's centre through the projection's state for the log lines of BackgroundDraw's
// failure paths. Without a projection the values of a fresh TGeoProjectionInit are formatted, so a
// log line can still be written.
std::string positionText(const TMapDrawContext& context, std::uint32_t* scale)
{
    TGeoProjectionInit s;
    if (context.projection) context.projection->getState(s);
    if (scale) *scale = s.scale;
    return FormatPosition(core::nrm2deg(s.centreLat), core::nrm2deg(s.centreLon));
}

// Works on a y-up rectangle: bottom goes down and top goes up by the same amount. BackgroundDraw
// counts on that when it adds its 10-pixel margins.
PlaneRect widened(const PlaneRect& r, double by) { return {r.left - by, r.bottom - by, r.right + by, r.top + by}; }

// Device rectangle (y up) of image pixels.
PlaneRect deviceRectOf(const QRect& pixels, QPoint origin)
{
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. With the origin at
    // (50, 40), the 10 by 10 pixels from (10, 0) become left -40, bottom 30, right -30, top 40.
    return PlaneRect{double(pixels.left() - origin.x()), double(origin.y() - (pixels.bottom() + 1)),
                     double(pixels.right() + 1 - origin.x()), double(origin.y() - pixels.top())};
}

// Image-pixel points of a region's outline contours, each closed.
std::vector<std::vector<QPointF>> outlineRuns(const QRegion& region)
{
    std::vector<std::vector<QPointF>> runs;
    for (const QPolygon& contour : RegionToOutline(region)) {
        std::vector<QPointF> run;
        run.reserve(std::size_t(contour.size()));
        for (const QPoint& p : contour) run.emplace_back(p);
        runs.push_back(std::move(run));
    }
    return runs;
}

bool segmentTouches(const QRectF& r, QPointF a, QPointF b)
{
    // The rectangle is rounded outwards and the segment's ends to the nearest pixel, so an edge
    // along a fractional border is kept rather than lost.
    const PixelRect pr{int(std::floor(r.left())), int(std::floor(r.top())), int(std::ceil(r.right())),
                       int(std::ceil(r.bottom()))};
    return SegmentTouchesRect(pr, DevicePixel{int(std::lround(a.x())), int(std::lround(a.y()))},
                              DevicePixel{int(std::lround(b.x())), int(std::lround(b.y()))});
}

}  // namespace

// Looks the entry up in two stages: through the view's colour map into the palette, then, if there
// is no palette or either index is out of range, in the table of the current scheme. Magenta is
// the last resort, so a wrong entry shows on the screen instead of failing.
QColor MapView::viewColour(int entry) const
{
    const auto map = colourMap();
    const PalettePtr p = palette();
    if (p && entry >= 0 && static_cast<std::size_t>(entry) < map.size() &&
        map[std::size_t(entry)] < p->colours.size()) {
        const std::uint32_t c = p->colours[map[std::size_t(entry)]];
        // Colours are packed with red in the lowest byte: 0x204060 gives red 0x60, green 0x40 and
        // blue 0x20. NorthArrowColour packs them back the same way.
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    }
    const auto table = colourTable(paletteScheme());
    if (entry >= 0 && static_cast<std::size_t>(entry) < table.size()) {
        const std::uint32_t c = table[std::size_t(entry)].colour;
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    }
    return QColor(Qt::magenta);
}

QColor MapView::backgroundColour() const
{
    // With no database open, table 0 is used whatever the view's scheme. The colour is read from
    // the scheme's table and not from the palette, so it can differ from what viewColour gives for
    // the same token.
    const int table = databases().empty() ? 0 : paletteScheme();
    const auto t = colourTable(table);
    if (t.empty()) return QColor(Qt::white);
    const std::uint32_t c = t[std::size_t(Token::NODTA)].colour;
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void MapView::prepareSymbolizations()
{
    // The drawing uses the colour table of the view's scheme in the colours
    // of the view's palette: each colour of a symbolization at the palette
    // index the manager gave it (so the presentation's palette file and the
    // fixed colours of a presentation reach the chart as they reach the
    // view's own drawings and its colour table).
    const PalettePtr p = palette();
    const std::int32_t scheme = paletteScheme();
    const auto prepare = [&](Symbolization* symb) {
        if (!symb) return;
        // The table is set before the colours, and only on a change; BackgroundDraw calls this for
        // each drawing, parts included.
        if (symb->colourTable() != scheme) symb->setColourTable(scheme);
        // The palette's generation serves as the key of the colours handed over. An equal key
        // means they are already in place, and generation 0 is treated like no palette at all.
        if (!p || p->generation == 0 || symb->drawingColoursKey() == p->generation) return;
        std::vector<std::uint16_t> indexes;
        if (Failed(symb->paletteIndexes(symb->colourCount(), indexes)) || indexes.empty()) return;
        std::vector<ColourEntry> colours;
        colours.reserve(indexes.size());
        // An index beyond the palette becomes colour 0 instead of being skipped, so that the list
        // keeps one colour for each index and the later ones do not move up.
        for (const std::uint16_t i : indexes) colours.push_back({i < p->colours.size() ? p->colours[i] : 0u, 0});
        symb->setDrawingColours(std::move(colours), p->generation);
    };
    // The cast gives null for symbolizations of another class, and prepare passes over null.
    for (const auto& s : symbolizations()) prepare(dynamic_cast<Symbolization*>(s.symbolization.get()));
    prepare(dynamic_cast<Symbolization*>(paletteSymbolization().get()));
}

DisplayParameters MapView::drawingParameters(bool mixedScales) const
{
    // The drawing copy: slots 12, 27 and 31 to 0; slot 15 to 1 with mixed
    // scales outside the base category.
    auto values = displayParameters();
    // These are positions in the copied list, while the loop below hands each value over under the
    // slot's own id. The view's own parameters stay as they are.
    values[12].value = 0;
    values[27].value = 0;
    values[31].value = 0;
    values[15].value = mixedScales && DisplayCategory != 0 ? 1 : 0;
    DisplayParameters params;
    for (const auto& slot : values)
        if (slot.type == DisplayParameterSlot::Type::Real32)
            params.setFloat(slot.id, static_cast<float>(slot.value));
        else
            params.set(slot.id, slot.value);
    return params;
}

// Returns a function that paints the background rows it is asked for. It holds its colour or
// pattern, clip and position by value, so painting reads nothing of the view and the result does
// not change if the view's pattern is renewed meanwhile.
MapView::BackgroundPainter MapView::PrepareBackground(QSize size, QImage::Format format, const QRegion& clip,
                                                      QPoint patternShift)
{
    const QRect all(QPoint(0, 0), size);
    // The rows asked for, within the clip.
    const auto clipTo = [all, clip](QPainter& painter, const QRect& rows) {
        // An empty clip stands for the whole picture, not for nothing.
        painter.setClipRegion((clip.isEmpty() ? QRegion(all) : clip) & rows);
    };
    const ISymbolizationPtr symb = paletteSymbolization();
    if (FlatBackground || !symb) {
        return [clipTo, all, colour = backgroundColour()](QPainter& painter, const QRect& rows) {
            clipTo(painter, rows);
            painter.fillRect(all, colour);
        };
    }
    // The background scene: the pattern of the screen's size (or of the
    // view, where it is larger), reaching kPatternMargin pixels beyond it on
    // every side so that a scrolled picture's pattern can be continued.  It
    // is drawn once per palette and scheme and only copied after, centred
    // on the view: a view that changes its size (the start-up stages, a
    // panel opened) takes another part of the same pattern.
    const PalettePtr p = palette();
    // The symbolization carries the symbol size the pattern is spaced by.
    const std::uint64_t key = (p ? p->generation : 0) * 1000003u + std::uint64_t(paletteScheme()) * 7919u +
        std::uint64_t(reinterpret_cast<std::uintptr_t>(symb.get())) * 31u;
    // The view's size is the least that must be covered; a larger primary screen raises it, and
    // without an application or a screen the view's size alone counts.
    QSize cover = size;
    if (const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr)
        cover = cover.expandedTo(screen->size());
    const QSize patternSize = cover + QSize(2 * kPatternMargin, 2 * kPatternMargin);
    // The stored pattern serves again only if key and image format agree and it is large enough
    // both ways. A larger one is kept, since the placing below centres any size.
    if (backgroundKey_ != key || backgroundPattern_.format() != format ||
        backgroundPattern_.width() < patternSize.width() || backgroundPattern_.height() < patternSize.height()) {
        // Takes the larger of the needed and the present size in each direction, so that views of
        // different shapes do not make the pattern be redrawn in turn.
        backgroundPattern_ = QImage(patternSize.expandedTo(backgroundPattern_.size()), format);
        backgroundKey_ = key;
        patternDrawings_.fetch_add(1);
        QPainter bp(&backgroundPattern_);
        const QRect box(QPoint(0, 0), backgroundPattern_.size());
        std::string name = "S52";
        if (auto info = std::dynamic_pointer_cast<ISymbolizationInfo>(symb)) name = info->name();
        // The box as a closed run: the first corner is repeated at the end, and the + 1 reaches
        // the outer edge of the last pixel column and row.
        const std::vector<QPointF> corners{QPointF(box.left(), box.top()), QPointF(box.right() + 1, box.top()),
                                           QPointF(box.right() + 1, box.bottom() + 1),
                                           QPointF(box.left(), box.bottom() + 1), QPointF(box.left(), box.top())};
        bool drawn = false;
        // Style 20 is drawn over style 19, and both must succeed. A symbolization that gives no
        // name is taken as S52; one with another name goes straight to the flat fill.
        if (name == "S52")
            drawn = Succeeded(symb->drawStyled(19, bp, corners)) && Succeeded(symb->drawStyled(20, bp, corners));
        // The fill also covers a half-drawn pattern. As the key is already stored, the flat
        // picture is then reused like a pattern until key, format or size asks for a new one.
        if (!drawn) bp.fillRect(box, backgroundColour());
    }
    // Usually negative, as the pattern is larger than the view: a view 800 wide and a pattern 2000
    // wide give -600.
    const QPoint centred((size.width() - backgroundPattern_.width()) / 2,
                         (size.height() - backgroundPattern_.height()) / 2);
    // The pattern is at least kPatternMargin wider than the view on each side, so a shift held
    // within that margin cannot uncover an edge of the view.
    const QPoint at(centred.x() + std::clamp(patternShift.x(), -kPatternMargin, kPatternMargin),
                    centred.y() + std::clamp(patternShift.y(), -kPatternMargin, kPatternMargin));
    // (The pattern is held by the copy until the painting is done.)
    return [clipTo, at, pattern = backgroundPattern_](QPainter& painter, const QRect& rows) {
        clipTo(painter, rows);
        // Replaces the pixels instead of blending, so whatever the image held before does not show
        // through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(at, pattern);
    };
}

// Draws the whole picture, or with a part only the pixels around it, in a fixed order: queries,
// symbolizations, Play with the background under it, overlays, north arrow. Failures in these
// steps are logged and the later steps still run. The query set-up is left in the scene, where
// ScrollDraw compares it. The context is changed on the way: its drawing rectangle, image and
// background are set here.
void MapView::BackgroundDraw(QImage& image, const PlaneRect& client, TMapDrawContext& context, Scene& scene,
                             const QRect* part)
{
    std::uint32_t scl = 0;
    // 1-3. The drawing rectangle R and the query rectangle Q.
    PlaneRect R = client;
    PlaneRect Q = R;
    const double rotation = context.viewport ? context.viewport->rotation() : 0.0;
    if (rotation != 0) {
        // A turned view needs data from beyond its own rectangle, so the queries cover a square as
        // wide as the diagonal. For 800 by 600 the diagonal is 1000 and the square runs from -500
        // to 500. The halving is in whole numbers; the 10 pixels added below make up for the
        // fraction lost.
        const int d = static_cast<int>(std::hypot(R.right - R.left, R.top - R.bottom));
        const double half = d / 2;
        Q = PlaneRect{-half, -half, half, half};
    }
    R = widened(R, 10);
    Q = widened(Q, 10);
    QRegion clip;
    if (part) {
        // A part of the picture drawn anew: the drawing rectangle around the
        // part, the queries reaching kPartMargin pixels further (symbols and
        // texts of objects beside the part reach into it) but never beyond
        // the whole picture's query rectangle.
        const PlaneRect p = deviceRectOf(*part, context.origin);
        R = widened(p, 10);
        const PlaneRect m = widened(p, kPartMargin);
        Q = PlaneRect{std::max(m.left, Q.left), std::max(m.bottom, Q.bottom), std::min(m.right, Q.right),
                      std::min(m.top, Q.top)};
        // The same 10 pixels as in the drawing rectangle: painting may run over the part's edge by
        // that much, and ScrollDraw restores exactly this margin.
        clip = QRegion(part->adjusted(-10, -10, 10, 10));
    }
    context.drawRect = R;
    context.image = &image;

    const ISymbolizationPtr paletteSymb = paletteSymbolization();
    const ISymbolizationPtr drawingSymb = drawingSymbolization();
    // Must come before the queries are drawn, so that the symbolizations already have this view's
    // scheme and colours.
    prepareSymbolizations();
    TMapViewQueries cache;
    bool mixed = false;
    QuerySetup setup;
    // The background under the chart: painted by the renderer before its
    // items (band by band where it paints bands at once), else after it.
    BackgroundPainter background;
    // Atomic because the renderer may ask for bands of the background at once.
    std::atomic<bool> backgroundPainted{false};
    try {
        background = PrepareBackground(image.size(), image.format(), clip, scene.patternShift);
        // This function refers to locals of this call, so it is taken out of the context again
        // after Play.
        context.background = [&background, &backgroundPainted](QPainter& painter, const QRect& rows) {
            background(painter, rows);
            backgroundPainted.store(true, std::memory_order_relaxed);
        };
        // Fills in mixed and the set-up as well as the queries, so the drawing parameters below
        // can only be made after it.
        createQueries(cache, Q, context, kQueryDrawing, &mixed, &setup);
    } catch (...) {
        log("<MapView->BackgroundDraw> QueryDraw Common exception", 0);
    }
    // Drops the datasets of an earlier drawing. This is why ScrollDraw gives each part a record of
    // its own.
    if (context.sceneInfo) context.sceneInfo->clear();
    const DisplayParameters params = drawingParameters(mixed);
    char text[200];
    try {
        const auto symbs = symbolizations();
        for (const auto& entry : cache.entries) {
            for (const auto& s : symbs) {
                if (!(s.topic == entry->TopicId)) continue;
                // A null first query marks the entry as having nothing to draw; only that one is
                // looked at here.
                if (!s.symbolization || entry->Queries.empty() || !entry->Queries.front()) continue;
                HRESULT hr = E_FAIL;
                // An exception counts as a failed result for this symbolization alone, so the
                // other symbolizations and topics are still drawn.
                try {
                    hr = s.symbolization->queryDrawExt(entry->Queries, context, params);
                } catch (...) {
                    hr = E_FAIL;
                }
                if (hr < 0) {
                    std::snprintf(text, sizeof text,
                                  "<MapView->BackgroundDraw> QueryDrawExt FAILED (Array size=%d Result=0x%8x",
                                  static_cast<int>(entry->Queries.size()), static_cast<unsigned>(hr));
                    log(text, 0);
                }
            }
        }
    } catch (...) {
        const std::string pos = positionText(context, &scl);
        std::snprintf(text, sizeof text, "<MapView->BackgroundDraw> QueryDraw exception Pos=%s Scl=%d", pos.c_str(),
                      static_cast<int>(scl));
        log(text, 0);
    }
    // The mariner objects: during Play, after the chart's areas and lines
    // and under its symbols (the draw-progress sink calls them); without
    // that event, after Play.
    const auto layer = marinerObjectsLayer();
    bool marinerDrawn = false;
    std::function<void(QPainter&)> drawMariner;
    if (layer && drawingSymb)
        drawMariner = [&](QPainter& painter) {
            // Set before drawing, so that a layer which throws halfway is not drawn a second time
            // after Play.
            marinerDrawn = true;
            // The layer is given the context and could change the drawing rectangle, which the
            // boundaries and scene.drawnRect still need afterwards.
            const PlaneRect keep = context.drawRect;
            painter.save();
            // Intersects with the clip the painter came with, so a limit set by the caller of the
            // hook stays in force.
            if (!clip.isEmpty()) painter.setClipRegion(clip, Qt::IntersectClip);
            try {
                layer->Draw(painter, context, params);
            } catch (...) {
                const std::string pos = positionText(context, &scl);
                std::snprintf(text, sizeof text,
                              "<MapView->BackgroundDraw> MarinerObjects Draw exception Pos=%s Scl=%d", pos.c_str(),
                              static_cast<int>(scl));
                log(text, 0);
            }
            painter.restore();
            context.drawRect = keep;
        };
    // The hook is only of use while the progress sink is attached. Otherwise marinerDrawn stays
    // false and the objects are drawn after Play.
    if (drawMariner && context.renderer && sinkAttached_.load()) setSymbolsHook(&drawMariner);
    // Where the view paints over the chart after play, asked at its
    // draw-progress event (the radar keeps the chart under it there): the
    // charts' boundaries (their outlines made then, and drawn as made) and
    // the north arrow; the mariner objects and the catalogue's outlines
    // have no footprint (anywhere).
    std::optional<Segments> edgesB, edgesA;
    // True means that the rectangles listed are all the view will paint over the chart; false
    // means it may paint anywhere. An exception while making the edges also gives false.
    const std::function<bool(std::vector<QRect>&)> overPlay = [&](std::vector<QRect>& out) {
        out.clear();
        {
            // The lock covers only the look at the overlay and is released before the edges are
            // made, which is the longer work.
            std::lock_guard lock(mutex_);
            if (drawMariner || catalogueOverlay_) return false;
        }
        try {
            if (BoundariesB) edgesB = BoundarySegmentsB(context);
            if (BoundariesA) edgesA = BoundarySegmentsA(context);
        } catch (...) {
            return false;
        }
        // (Lines of one and two pixels.)
        for (const std::optional<Segments>* edges : {&edgesB, &edgesA})
            if (*edges)
                for (const auto& [a, b] : **edges)
                    out.push_back(QRectF(a, b).normalized().toAlignedRect().adjusted(-4, -4, 4, 4));
        if (NorthArrow) out.push_back(kNorthArrowReach);
        return true;
    };
    // An empty rectangle tells the hook that the whole picture is being drawn.
    if (sinkAttached_.load()) setOverPlayHook(&overPlay, part ? *part : QRect());
    if (context.renderer) {
        HRESULT hr = S_OK;
        try {
            hr = context.renderer->play(context, params);
        } catch (...) {
            const std::string pos = positionText(context, &scl);
            std::snprintf(text, sizeof text, "<MapView->BackgroundDraw> Play threw an exception (Pos=%s Scl=%d)",
                          pos.c_str(), static_cast<int>(scl));
            log(text, 0);
        }
        if (hr < 0) {
            const std::string pos = positionText(context, &scl);
            std::snprintf(text, sizeof text, "<MapView->BackgroundDraw> Play FAILED (Result=%#8.8x Pos=%s Scl=%d)",
                          static_cast<unsigned>(hr), pos.c_str(), static_cast<int>(scl));
            log(text, 0);
        }
    }
    context.background = nullptr;
    // The background overwrites what it covers, so it may be painted here only if the renderer
    // never asked for it; otherwise it would wipe out the chart.
    if (!backgroundPainted.load() && background) {
        // (Nothing of the chart was painted.)
        QPainter painter(&image);
        try {
            background(painter, image.rect());
        } catch (...) {
            log("<MapView->BackgroundDraw> Background exception", 0);
        }
    }
    // Both hooks point to functions on this call's stack and must be cleared before it returns.
    setSymbolsHook(nullptr);
    setOverPlayHook(nullptr, QRect());
    if (drawMariner && !marinerDrawn) {
        QPainter painter(&image);
        drawMariner(painter);
    }
    ReleaseQueries(cache);
    scene.drawnRect = context.drawRect;
    scene.queryScale = setup.queryScale;
    scene.referenceScale = setup.referenceScale;
    scene.fixedScale = setup.fixedScale;
    scene.levelCode = setup.levelCode;
    scene.mixedScales = mixed;

    // Overlays.
    {
        // These overlays share one try block, so one that throws also leaves out those after it.
        // The catalogue overlay goes first, under the boundaries.
        QPainter painter(&image);
        if (!clip.isEmpty()) painter.setClipRegion(clip);
        try {
            DrawCatalogueOverlay(painter, context);
            // Edges already made for the over-play hook are used again, so what is painted matches
            // the footprint reported. If the hook was not asked, the null pointer makes
            // DrawBoundariesB work them out now.
            if (BoundariesB)
                DrawBoundariesB(painter, context, paletteSymb ? paletteSymb : drawingSymb, edgesB ? &*edgesB : nullptr);
            if (BoundariesA)
                DrawBoundariesA(painter, context, paletteSymb ? paletteSymb : drawingSymb, edgesA ? &*edgesA : nullptr);
        } catch (...) {
            log("<MapView->BackgroundDraw> Boundary Drawing exception", 0);
        }
    }
    // Comes after the boundaries, which still ask the renderer for the dataset regions of this
    // drawing.
    if (context.renderer) context.renderer->endOfDrawing();
    // Has a painter and try block of its own, so a failure among the boundaries does not cost the
    // arrow.
    if (NorthArrow) {
        QPainter painter(&image);
        if (!clip.isEmpty()) painter.setClipRegion(clip);
        try {
            DrawNorthArrow(painter, context);
        } catch (...) {
            log("<MapView->BackgroundDraw> North Arrow Drawing exception", 0);
        }
    }
}

// Makes the new picture from the moved old one and draws only the given parts anew. The back image
// must already have its size, and the parts must cover what the move uncovers. On false the image
// is partly drawn, while the back scene's dataset record, set-up values and complete flag are left
// as they were.
bool MapView::ScrollDraw(TMapDrawContext& context, Scene& back, const Scene& front, QPoint shift,
                         const std::vector<QRect>& parts)
{
    QImage& image = back.image;
    const QRect all(QPoint(0, 0), image.size());
    // The reused picture, moved.
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // With a shift of (30, 0) the old column 0 lands on column 30. Columns 0 to 29 keep
        // whatever the back image held until a part is drawn there.
        painter.drawImage(shift, front.image);
    }
    QRegion drawnRegion;
    std::vector<GeoInfo::Entry> merged;
    // The datasets of the reused picture, where they stay in view.
    if (auto* frontInfo = dynamic_cast<GeoInfo*>(front.sceneInfo.get()))
        for (auto e : frontInfo->entries()) {
            e.region.translate(shift);
            e.region = e.region.intersected(all);
            merged.push_back(std::move(e));
        }
    for (const QRect& part : parts) drawnRegion += part;
    // Inside the parts only the new drawing decides which dataset is shown where, so the old
    // regions are cut out before the parts add theirs.
    for (auto& e : merged) e.region -= drawnRegion;

    const GeoInfoPtr keepInfo = back.sceneInfo;
    (void)context;
    for (const QRect& part : parts) {
        // Each part is drawn as a small picture of its own: drawing
        // rectangle and queries around it, painted into the scene; what it
        // paints outside the part is put back below.
        auto info = std::make_shared<GeoInfo>();
        Scene partScene;
        partScene.sceneInfo = info;
        partScene.patternShift = back.patternShift;
        // A copy, because BackgroundDraw changes the drawing rectangle and the image in the
        // context it is given.
        TMapDrawContext partContext = context;
        partContext.sceneInfo = info;
        BackgroundDraw(image, centredDrawRect(image.size(), 0), partContext, partScene, &part);
        // The query cache: a part drawn at another query set-up than the
        // reused picture cannot join it.
        if (partScene.queryScale != front.queryScale || partScene.referenceScale != front.referenceScale ||
            partScene.levelCode != front.levelCode || partScene.fixedScale != front.fixedScale ||
            partScene.mixedScales != front.mixedScales) {
            return false;
        }
        for (auto e : info->entries()) {
            // Cut to the part itself, since the margin around it is put back from the old picture
            // and there the old regions hold.
            e.region = e.region.intersected(part);
            auto same = std::find_if(merged.begin(), merged.end(), [&](const GeoInfo::Entry& m) {
                // A dataset is the same only if both database and key agree; its old and new
                // regions then become one entry.
                return m.database == e.database && m.key == e.key;
            });
            if (same != merged.end())
                same->region += e.region;
            else
                merged.push_back(std::move(e));
        }
    }
    // What the parts painted outside themselves (their 10-pixel margins) is
    // put back.
    {
        QRegion margins;
        for (const QRect& part : parts) margins += part.adjusted(-10, -10, 10, 10);
        // Pixels belonging to any part are left out, so a neighbouring part's new drawing is not
        // overwritten. A part of columns 0 to 29 has a margin from -10 to 39, of which 30 to 39
        // are restored.
        margins = margins.intersected(all).subtracted(drawnRegion);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRegion(margins);
        painter.drawImage(shift, front.image);
    }
    if (auto* info = dynamic_cast<GeoInfo*>(keepInfo.get())) {
        // The record is replaced only here, when no part can fail the comparison any more.
        info->clear();
        for (auto& e : merged) info->record(std::move(e));
    }
    // The same rectangle a drawing of the whole picture would leave, not that of the last part.
    back.drawnRect = centredDrawRect(image.size(), 10);
    back.queryScale = front.queryScale;
    back.referenceScale = front.referenceScale;
    back.fixedScale = front.fixedScale;
    back.levelCode = front.levelCode;
    back.mixedScales = front.mixedScales;
    back.complete = true;
    return true;
}

// The picture's rectangle around its origin pixel, y up. An odd width puts the extra pixel on the
// left and an odd height puts it at the bottom: 801 by 601 gives left -401, right 400, bottom
// -301, top 300. DrawSelectedObject places its origin by the same halves, and the two must stay
// alike.
PlaneRect MapView::centredDrawRect(QSize size, int margin)
{
    const int w = size.width(), h = size.height();
    const int cx = (w + 1) / 2, cy = h / 2;
    return widened(PlaneRect{double(-cx), double(cy - h), double(w - cx), double(cy)}, margin);
}

void MapView::DrawBoundariesB(QPainter& painter, const TMapDrawContext& context, const ISymbolizationPtr& symbolization,
                              const Segments* made)
{
    if (!symbolization) throw std::runtime_error("boundaries B: missing interface");
    // Each edge is drawn as a two-point line of its own, so the style starts afresh on every
    // segment.
    for (const auto& [a, b] : made ? *made : BoundarySegmentsB(context)) symbolization->drawStyled(91, painter, {a, b});
}

// Finds the edge of coverage from the other side: it starts with the whole view, takes away each
// usable dataset's drawn region and outlines what is left. A dataset that is not usable or has no
// region counts as uncovered.
MapView::Segments MapView::BoundarySegmentsB(const TMapDrawContext& context)
{
    std::lock_guard lock(BoundaryBLock);
    if (!context.sceneInfo || !context.projection || !context.renderer)
        throw std::runtime_error("boundaries B: missing interface");
    // No chart drawn (a view over no data): no coverage, so no edge of it.
    Segments segments;
    const auto dbs = context.sceneInfo->databases();
    if (dbs.empty()) return segments;
    const QRectF pixelRect = context.pixelRect();
    // The drawing rectangle and 4 pixels around the client area.
    QRegion U(pixelRect.toAlignedRect().adjusted(6, 6, -6, -6));
    for (const auto& db : dbs) {
        for (const auto& key : context.sceneInfo->datasetKeys(db.get())) {
            if (!DatasetUsable(db, key)) continue;
            QRegion r;
            if (Succeeded(context.renderer->datasetRegion(db.get(), key, r))) U -= r;
        }
    }
    for (auto& run : outlineRuns(U)) {
        // U is the uncovered side, while BoundarySegmentsA follows the covered one. Reversing
        // turns the direction in which each segment is handed to the line style.
        std::reverse(run.begin(), run.end());
        // Runs are closed, so neighbouring pairs give every side of the contour, the last one
        // included.
        for (std::size_t i = 1; i < run.size(); ++i)
            if (segmentTouches(pixelRect, run[i - 1], run[i])) segments.emplace_back(run[i - 1], run[i]);
    }
    return segments;
}

void MapView::DrawBoundariesA(QPainter& painter, const TMapDrawContext& context, const ISymbolizationPtr& symbolization,
                              const Segments* made)
{
    if (!symbolization) throw std::runtime_error("boundaries A: missing interface");
    for (const auto& [a, b] : made ? *made : BoundarySegmentsA(context)) symbolization->drawStyled(89, painter, {a, b});
}

// Outlines each group of datasets of one scale where a finer group is also drawn. Sorted from the
// largest scale number down, scales 50000, 50000 and 12000 have the first two regions joined and
// outlined, and the 12000 group ends the loop. With a single scale nothing is outlined.
MapView::Segments MapView::BoundarySegmentsA(const TMapDrawContext& context)
{
    std::lock_guard lock(BoundaryALock);
    if (!context.sceneInfo || !context.projection || !context.renderer)
        throw std::runtime_error("boundaries A: missing interface");
    Segments segments;
    const auto dbs = context.sceneInfo->databases();
    if (dbs.empty()) return segments;  // no chart drawn: no scale groups
    struct Entry {
        std::uint32_t scale;
        QRegion region;
    };
    std::vector<Entry> entries;
    for (const auto& db : dbs) {
        for (const auto& key : context.sceneInfo->datasetKeys(db.get())) {
            std::uint32_t scale = 0;
            if (Failed(ReadDatasetInfo(db, key, &scale, nullptr, nullptr))) continue;
            QRegion r;
            // Datasets with no visible region are left out; otherwise one of them could pass for
            // the finest group and the group before it would wrongly get an outline.
            if (Succeeded(context.renderer->datasetRegion(db.get(), key, r)) && !r.isEmpty())
                entries.push_back({scale, r});
        }
    }
    if (entries.empty()) return segments;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.scale > b.scale; });
    const QRectF pixelRect = context.pixelRect();
    QRegion U;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        U += entries[i].region;
        // The next entry has the same scale, so go on joining; the outline is made only once the
        // group is complete, without edges between its own charts.
        if (i + 1 < entries.size() && entries[i + 1].scale == entries[i].scale) continue;
        if (i + 1 == entries.size()) break;  // the finest group is not outlined
        for (const auto& run : outlineRuns(U))
            for (std::size_t k = 1; k < run.size(); ++k)
                if (segmentTouches(pixelRect, run[k - 1], run[k])) segments.emplace_back(run[k - 1], run[k]);
        U = QRegion();
    }
    return segments;
}

// (Its points lie within 62 pixels of a centre within 31 pixels of (50,
// 50), its pen 3 pixels wide.)
const QRect MapView::kNorthArrowReach(-28, -28, 156, 156);

QColor MapView::NorthArrowColour() const
{
    const auto ref = [](const QColor& c) {
        return core::ColourRef(c.red()) | (core::ColourRef(c.green()) << 8) | (core::ColourRef(c.blue()) << 16);
    };
    static constexpr Token kAreas[] = {Token::NODTA, Token::LANDA, Token::DEPIT, Token::DEPVS,
                                       Token::DEPMS, Token::DEPMD, Token::DEPDW};
    // The background is listed beside NODTA because it is read from the scheme's table, while
    // viewColour prefers the palette.
    std::vector<core::ColourRef> areas{ref(backgroundColour())};
    for (const Token t : kAreas) areas.push_back(ref(viewColour(int(t))));
    const core::ColourRef c = core::standingOut(ref(viewColour(13)), areas, 3.0);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void MapView::DrawNorthArrow(QPainter& painter, const TMapDrawContext& context)
{
    const double theta = context.viewport ? context.viewport->rotation() * M_PI / 180.0 : 0.0;
    // The shaft's foot lies 31 pixels from (50, 50), and the arrow is measured from there so that
    // the middle stays in place as it turns. Unrotated, the foot is (50, 81) and the tip (50, 19).
    const int tx = static_cast<int>(50 + 62 * 0.5 * std::sin(theta));
    const int ty = static_cast<int>(50 + 62 * 0.5 * std::cos(theta));
    const auto at = [&](double r, double beta) {
        return QPoint(static_cast<int>(tx - r * std::sin(theta + beta)),
                      static_cast<int>(ty - r * std::cos(theta + beta)));
    };
    // Angles off the shaft. Dividing a length by the cosine keeps that length along the shaft: the
    // head's base lies 42 along and about 5 to each side, and the letter's corners lie 21 and 35
    // along and 7 to each side.
    const double a = 0.1206236685801, b1 = 0.3217505543966422, b2 = 0.19739555984988075;
    const QColor colour = NorthArrowColour();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 3));
    painter.setBrush(colour);
    const QPoint tip = at(62, 0);
    painter.drawLine(QPoint(tx, ty), tip);
    const QPoint head[3] = {tip, at(42 / std::cos(a), a), at(42 / std::cos(a), -a)};
    painter.drawPolygon(head, 3);
    // The four points in this order draw the letter N across the shaft: up one side, back along
    // the diagonal, up the other. Unrotated, they are about (43, 60), (43, 46), (57, 60) and (57,
    // 46).
    const QPoint n[4] = {at(21 / std::cos(b1), b1), at(35 / std::cos(b2), b2), at(21 / std::cos(b1), -b1),
                         at(35 / std::cos(b2), -b2)};
    painter.drawPolyline(n, 4);
    painter.restore();
}

void MapView::DrawCatalogueOverlay(QPainter& painter, const TMapDrawContext& context)
{
    // The pointer is copied under the lock and the drawing done without it. The copy keeps the
    // overlay alive even if the view's own pointer is replaced meanwhile.
    std::shared_ptr<ChartCatalogueOverlay> overlay;
    {
        std::lock_guard lock(mutex_);
        overlay = catalogueOverlay_;
    }
    if (!overlay || !context.projection || !context.image) return;
    // Outlines in the colour of entry 53 (flagged entries) and 2, names in 2;
    // its result is not looked at.
    overlay->Draw(painter, context.projection.get(), context.viewport.get(), QRect(QPoint(0, 0), context.image->size()),
                  viewColour(53), viewColour(2), viewColour(2));
}

QRegion MapView::DatasetAreaRegion(const IGeoDataSet& dataset,
                                   const std::function<bool(const GeoPoint&, QPointF&)>& toPixel, const QRect& bounds)
{
    QRegion covered;
    const auto objects = dataset.objects();
    if (!objects || !toPixel) return covered;
    // Starts the walk at the first object, wherever an earlier one stopped.
    objects->reset();
    for (GeoObjectPtr o; objects->next(o) == S_OK && o;) {
        if (o->geometryKind() != GeometryKind::Area) continue;
        const Geometry& g = o->geometry();
        QRegion area;
        bool placed = true;
        for (std::size_t part = 0; part < g.partCount() && placed; ++part) {
            QPolygon ring;
            for (std::size_t i = g.partBegin(part); i < g.partEnd(part); ++i) {
                QPointF p;
                // One point that cannot be placed drops the whole object, as a ring with a missing
                // corner would cover the wrong area.
                if (!toPixel(g.points[i], p)) {
                    placed = false;
                    break;
                }
                ring << p.toPoint();
            }
            // Rings by the odd-even rule: holes cut out.
            area = area.xored(QRegion(ring, Qt::OddEvenFill));
        }
        if (placed) covered += area.intersected(bounds);
    }
    return covered;
}

// Marks the selected object over the picture being shown. Position, scale, rotation and size come
// from the front scene, not from the view's present state, so the mark stays on the object in that
// picture even if the view has moved on.
void MapView::DrawSelectedObject(QPainter& painter)
{
    if (HighlightedObjectId.isNull()) return;
    GeoObjectPtr object;
    if (FindObjectById(HighlightedObjectId, object) != S_OK || !object) return;
    SceneState state;
    GeoInfoPtr info;
    {
        // Copied under SceneLock, which is released before stateMutex_ is taken, so the two are
        // not held together here.
        std::lock_guard lock(SceneLock);
        state = FrontScene.state;
        info = FrontScene.sceneInfo;
    }
    if (state.size.isEmpty()) return;
    MercatorProjection projection;
    MapViewport viewport;
    TGeoProjectionInit ps;
    {
        std::lock_guard lock(stateMutex_);
        ps = drawnProjection_;
    }
    // The last drawn projection supplies the remaining settings; centre and scale are replaced by
    // those of the picture shown.
    ps.centreLon = state.centreLon;
    ps.centreLat = state.centreLat;
    ps.scale = state.scale;
    if (Failed(projection.putState(ps))) return;
    viewport.putState({state.rotation, state.size.width(), state.size.height()});
    const QPoint origin((state.size.width() + 1) / 2, state.size.height() / 2);
    const auto toPixel = [&](const GeoPoint& g) {
        PlanePoint p;
        projection.geoToPlane(g, p);
        DevicePoint d;
        viewport.planeToDevice(p, d);
        // Device y runs up and image y runs down, hence the minus. With the origin at (401, 300),
        // a device point (10, 20) falls on pixel (411, 280).
        return QPointF(origin.x() + d.x, origin.y() - d.y);
    };
    const QColor colour = viewColour(5);
    painter.save();
    // Clipped to the drawn region of the object's dataset; without the
    // scene's record of it, to the dataset's areas.
    GeoDataSetPtr dataset;
    if (Succeeded(object->dataset(dataset)) && dataset) {
        QRegion region;
        if (info) {
            // If the scene has a record but no region for this dataset, the region stays empty and
            // the mark is drawn without a clip. The dataset's areas are used only when there is no
            // record at all.
            if (info->drawnRegion(dataset->database().get(), dataset->key(), region) != S_OK) region = QRegion();
        } else {
            const auto place = [&](const GeoPoint& g, QPointF& out) {
                out = toPixel(g);
                return true;
            };
            region = DatasetAreaRegion(*dataset, place, QRect(QPoint(0, 0), state.size));
        }
        if (!region.isEmpty()) painter.setClipRegion(region);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Geometry& g = object->geometry();
    switch (g.kind) {
    case GeometryKind::Point:
    case GeometryKind::PointSet:
        painter.setPen(QPen(colour, 4));
        painter.setBrush(Qt::NoBrush);
        for (const auto& p : g.points) painter.drawEllipse(toPixel(p), 15, 15);
        break;
    case GeometryKind::Line:
        painter.setPen(QPen(colour, 4));
        painter.setBrush(Qt::NoBrush);
        // Each part is a line of its own, so no stroke joins the end of one to the start of the
        // next.
        for (std::size_t part = 0; part < g.partCount(); ++part) {
            QPolygonF line;
            for (std::size_t i = g.partBegin(part); i < g.partEnd(part); ++i) line << toPixel(g.points[i]);
            painter.drawPolyline(line);
        }
        break;
    case GeometryKind::Area: {
        QPainterPath path;
        // All rings go into one path, so the odd-even rule leaves the holes free of hatching.
        path.setFillRule(Qt::OddEvenFill);
        for (std::size_t part = 0; part < g.partCount(); ++part) {
            QPolygonF ring;
            for (std::size_t i = g.partBegin(part); i < g.partEnd(part); ++i) ring << toPixel(g.points[i]);
            path.addPolygon(ring);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(colour, Qt::DiagCrossPattern));
        painter.drawPath(path);
        break;
    }
    default: break;
    }
    painter.restore();
}

}  // namespace chart
