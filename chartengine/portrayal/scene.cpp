/*
 * Keeps a record of which dataset was drawn in which pixel region, and sets up the relation
 * between image pixels and a plane whose y axis points up. Drawing results enter through record(),
 * and the queries scan the same list in recording order. The list is shared under one mutex, and
 * results are handed out as copies, so callers use them without the lock.
 */
#include "chartengine/portrayal/scene.h"

#include <algorithm>

namespace chartengine {

void GeoInfo::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// No lock is taken here because databases() takes it.
int GeoInfo::databaseCount() const { return static_cast<int>(databases().size()); }

std::vector<GeoDatabasePtr> GeoInfo::databases() const
{
    std::lock_guard lock(mutex_);
    std::vector<GeoDatabasePtr> out;
    // A database appears once per recorded dataset in the list, so repeats are dropped and
    // first-seen order is kept.
    for (const auto& e : entries_)
        if (std::find(out.begin(), out.end(), e.database) == out.end()) out.push_back(e.database);
    return out;
}

int GeoInfo::datasetCount(const IGeoDatabase* db) const { return static_cast<int>(datasetKeys(db).size()); }

std::vector<ObjectId> GeoInfo::datasetKeys(const IGeoDatabase* db) const
{
    std::lock_guard lock(mutex_);
    std::vector<ObjectId> out;
    for (const auto& e : entries_)
        if (e.database.get() == db) out.push_back(e.key);
    return out;
}

HRESULT GeoInfo::drawnRegion(const IGeoDatabase* db, const ObjectId& key, QRegion& out) const
{
    std::lock_guard lock(mutex_);
    // Reset first, so that S_FALSE comes with an empty region and not the caller's old one.
    out = QRegion();
    for (const auto& e : entries_) {
        if (e.database.get() == db && e.key == key) {
            out = e.region;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT GeoInfo::datasetAt(const IGeoDatabase* db, QPoint pixel, ObjectId& key) const
{
    std::lock_guard lock(mutex_);
    // Where regions overlap, the entry recorded first wins.
    for (const auto& e : entries_) {
        if (e.database.get() == db && e.region.contains(pixel)) {
            key = e.key;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT GeoInfo::datasetProperty(const IGeoDatabase* db, const ObjectId& key, int property, double& value) const
{
    if (property != kPropertySafetyContour) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
        if (e.database.get() == db && e.key == key) {
            // A negative contour marks a dataset without a value: S_FALSE, with the output
            // untouched. A dataset that was never recorded gives E_INVALIDARG instead.
            if (e.safetyContour < 0) return S_FALSE;
            value = e.safetyContour;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

void GeoInfo::record(Entry entry)
{
    std::lock_guard lock(mutex_);
    // Database and key together identify an entry. Replacing it in place keeps pairs unique and
    // preserves the order datasetAt() depends on.
    for (auto& e : entries_) {
        if (e.database == entry.database && e.key == entry.key) {
            e = std::move(entry);
            return;
        }
    }
    entries_.push_back(std::move(entry));
}

std::vector<GeoInfo::Entry> GeoInfo::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

void TMapDrawContext::setWholeImage(QImage* target)
{
    image = target;
    // With a null target, origin and drawRect keep their earlier values.
    if (!target) return;
    const int w = target->width(), h = target->height();
    // An odd width rounds up and an odd height rounds down: a 5 by 5 image gets origin (3, 2),
    // with x from -3 to 2 and y from -3 to 2.
    origin = QPoint((w + 1) / 2, h / 2);
    drawRect = PlaneRect{double(-origin.x()), double(origin.y() - h), double(w - origin.x()), double(origin.y())};
}

QRectF TMapDrawContext::pixelRect() const
{
    // Plane y is subtracted because pixel rows grow downwards. The 5 by 5 example maps back to (0,
    // 0) through (5, 5).
    return QRectF(QPointF(origin.x() + drawRect.left, origin.y() - drawRect.top),
                  QPointF(origin.x() + drawRect.right, origin.y() - drawRect.bottom))
        .normalized();
}

}  // namespace chartengine
