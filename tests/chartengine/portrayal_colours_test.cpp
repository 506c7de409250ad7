// Colour tables of the portrayal against the S-52 colour file, display
// parameters and display categories.
#include "chartengine/portrayal/colours.h"
#include "chartengine/portrayal/display_params.h"
#include "chartengine/portrayal/symbolization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <set>

using namespace chartengine;

namespace {

// Drops the first character and reads the rest as one hexadecimal number, so "#102030" gives
// {0x10, 0x20, 0x30}. Text that does not parse becomes 0, which is black.
s52::Rgb rgbOf(const QString& hex)
{
    const uint v = hex.mid(1).toUInt(nullptr, 16);
    return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

TEST(PortrayalColours, GeneratedTableMatchesTheColourFileInTokenOrder)
{
    QFile f(QString::fromUtf8(VOLDRA_SHARED_DATA) + "/s52/s52-colours.json");
    // Without the colour file the test is skipped, not failed.
    if (!f.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no S-52 colour file";
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    struct Scheme {
        const char* key;
        int table;
    };
    for (const Scheme s : {Scheme{"DAY", kDayBright}, Scheme{"DUSK", kDusk}, Scheme{"NIGHT", kNight}}) {
        const QJsonObject scheme = root.value(QLatin1String(s.key)).toObject();
        // Equal counts, together with the look-up of each token name below, mean that the scheme
        // has no key besides the tokens, provided the token names differ from each other.
        ASSERT_EQ(scheme.size(), int(s52::kTokenCount)) << s.key;
        const auto table = colourTable(s.table);
        // Stops here on a wrong size, because the loop indexes the table up to kTokenCount.
        ASSERT_EQ(table.size(), s52::kTokenCount);
        // QJsonObject sorts its keys; compare by name and check the order
        // through the token numbers.
        for (std::size_t i = 0; i < s52::kTokenCount; ++i) {
            const auto name =
                QString::fromLatin1(s52::kColourTokens[i].name.data(), int(s52::kColourTokens[i].name.size()));
            ASSERT_TRUE(scheme.contains(name)) << name.toStdString();
            const auto want = rgbOf(scheme.value(name).toString());
            EXPECT_EQ(tokenRgb(s.table, static_cast<Token>(i)), want) << s.key << " " << name.toStdString();
            EXPECT_EQ(table[i].colour, colourRef(want));
        }
    }
    // The order of the file's keys is the token order.
    const QByteArray raw = [&] {
        // The first readAll left the position at the end of the file; without going back, this
        // read would return nothing and no key would be found.
        f.seek(0);
        return f.readAll();
    }();
    const int day = raw.indexOf("\"DAY\"");
    int last = day;
    for (std::size_t i = 0; i < s52::kTokenCount; ++i) {
        // Each search starts at "DAY" and not at the last hit, so a key out of order is found at a
        // smaller position and fails the check. The quotes keep a token name from matching inside
        // a longer one, and a missing key gives -1, which fails too.
        const int at = raw.indexOf(
            "\"" + QByteArray(s52::kColourTokens[i].name.data(), int(s52::kColourTokens[i].name.size())) + "\"", day);
        EXPECT_GT(at, last) << s52::kColourTokens[i].name;
        last = at;
    }
}

TEST(PortrayalColours, DayTablesShareTheDayColoursAndTokensKeepTheirNumbers)
{
    EXPECT_EQ(colourTable(kDayBright), colourTable(kDayBlackback));
    EXPECT_EQ(colourTable(kDayBright), colourTable(kDayWhiteback));
    EXPECT_NE(colourTable(kDayBright), colourTable(kDusk));
    EXPECT_NE(colourTable(kDusk), colourTable(kNight));
    // Token numbers as the palette tables of the chart layer count them.
    EXPECT_EQ(static_cast<int>(Token::NODTA), 0);
    EXPECT_EQ(static_cast<int>(Token::CHRED), 5);
    EXPECT_EQ(static_cast<int>(Token::LANDA), 21);
    EXPECT_EQ(static_cast<int>(Token::DEPSC), 26);
    EXPECT_EQ(static_cast<int>(Token::DEPIT), 32);
    EXPECT_EQ(tokenByName("DEPVS"), 31);
    EXPECT_EQ(tokenByName("NOPE"), -1);
    // A table outside 0..4 draws with the day colours.
    EXPECT_EQ(tokenRgb(7, Token::DEPDW), tokenRgb(kDayBright, Token::DEPDW));
}

TEST(PortrayalColours, SymbolizationHandsOutColoursAndKeepsPaletteIndexes)
{
    SymbolizationCatalogue catalogue;
    ISymbolizationPtr made;
    ASSERT_EQ(catalogue.create(TopicId{}, "C-Map", 4900, 4900, made), S_OK);
    // One object, three interfaces.
    auto info = std::dynamic_pointer_cast<ISymbolizationInfo>(made);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name(), "C-Map");
    EXPECT_EQ(info->setName("Simpsym"), S_OK);
    EXPECT_EQ(info->setName(""), E_INVALIDARG);
    EXPECT_EQ(info->name(), "Simpsym");
    EXPECT_TRUE(std::dynamic_pointer_cast<ISymbolizationColors>(made));
    EXPECT_EQ(catalogue.create(TopicId{}, "Paper", 4900, 4900, made), E_INVALIDARG);
    SymbolizationPtr s;
    ASSERT_EQ(SymbolizationCatalogue::createSymbolization(TopicId{}, "S52", 4900, 4900, s), S_OK);
    std::vector<ColourEntry> entries;
    EXPECT_EQ(s->colours(kNight, s->colourCount(), entries), S_OK);
    EXPECT_EQ(entries.size(), s52::kTokenCount);
    EXPECT_EQ(entries[std::size_t(Token::DEPDW)].colour, colourRef(tokenRgb(kNight, Token::DEPDW)));
    // Unlike tokenRgb, which falls back to the day colours for table 7, this call refuses table 5.
    EXPECT_EQ(s->colours(5, 10, entries), E_INVALIDARG);
    std::vector<std::uint16_t> idx;
    EXPECT_EQ(s->paletteIndexes(67, idx), E_FAIL);  // none handed over yet
    EXPECT_EQ(s->setPaletteIndexes({3, 1, 4, 1, 5}), S_OK);
    // Asking for fewer indexes than were handed over returns the first ones: 3 of the 5.
    EXPECT_EQ(s->paletteIndexes(3, idx), S_OK);
    EXPECT_EQ(idx, (std::vector<std::uint16_t>{3, 1, 4}));
    // Exact drawing colours override the table's.
    s->setColourTable(kDusk);
    EXPECT_EQ(s->palette()[std::size_t(Token::LANDA)], tokenColour(kDusk, Token::LANDA));
    auto custom = colourTable(kDusk);
    // A colour value holds red in its lowest byte, then green, then blue, so 0x0000FF is red and
    // not blue.
    custom[std::size_t(Token::LANDA)].colour = 0x0000FF;  // red
    s->setDrawingColours(custom);
    EXPECT_EQ(s->palette()[std::size_t(Token::LANDA)], QColor(255, 0, 0));
    // Calibrated pairs overwrite single tokens; -1 and unknown indexes are
    // passed over; a new table starts clean.
    s->setColourTable(kNight);
    // The result counts the pairs applied: 28 (DEPDW) and 2 (CHBLK) out of four. With red in the
    // low byte, 0x00112233 becomes QColor(0x33, 0x22, 0x11).
    EXPECT_EQ(s->applyCalibratedColours({{28, 0x00112233u}, {-1, 0xFFFFFFu}, {63, 0xFFFFFFu}, {2, 0x00000080u}}), 2);
    EXPECT_EQ(s->palette()[std::size_t(Token::DEPDW)], QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(s->palette()[std::size_t(Token::CHBLK)], QColor(0x80, 0, 0));
    EXPECT_EQ(s->palette()[std::size_t(Token::DEPVS)], tokenColour(kNight, Token::DEPVS));
    // Setting the table already in use still discards the calibrated colours.
    s->setColourTable(kNight);
    EXPECT_EQ(s->palette()[std::size_t(Token::DEPDW)], tokenColour(kNight, Token::DEPDW));
}

TEST(PortrayalParameters, FiftyNineSlotsWithDistinctIdsAndDefaults)
{
    // The set drops duplicates, so its size equals the slot count only if no id occurs twice.
    std::set<int> ids;
    for (const auto& slot : kDisplayParameterSlots) ids.insert(slot.id);
    EXPECT_EQ(ids.size(), std::size_t(kDisplayParameterCount));
    // A slot's position is not its id: position 28 holds id 37, and position 50 holds id 51.
    EXPECT_EQ(kDisplayParameterSlots[28].id, 37);
    EXPECT_EQ(kDisplayParameterSlots[13].type, ParamType::R8);
    EXPECT_EQ(kDisplayParameterSlots[50].id, 51);
    DisplayParameters p;
    EXPECT_DOUBLE_EQ(p.shallowContour(), 2.0);
    EXPECT_DOUBLE_EQ(p.safetyContour(), 30.0);
    EXPECT_EQ(p.displayCategory(), 2);
    // 12.5 has an exact float form, so it comes back as a double unchanged.
    p.setFloat(param::kSafetyContour, 12.5f);
    EXPECT_DOUBLE_EQ(p.safetyContour(), 12.5);
    p.set(200, 1);  // ignored
    // The second argument comes back for an id that has no slot.
    EXPECT_EQ(p.get(200, -1), -1);
    p.set(param::kSizeFactor, 50);  // out of range: nominal size
    EXPECT_DOUBLE_EQ(p.sizeFactor(), 1.0);
}

TEST(PortrayalCategories, HandlesSelectClassesByGeometry)
{
    auto takes = [](std::uint32_t handle, std::int32_t classCode, GeometryKind kind) {
        return classesTake(categoryClasses(handle).get(), classCode, kind);
    };
    std::uint32_t base = 0, other = 0;
    // The second number of an entry chooses the geometry: with 8, class 42 is taken as an area but
    // not as a line. In the next list, 64 admits class 129 as a point set and 1 admits class 400
    // without geometry.
    ASSERT_EQ(buildDisplayCategory({{42, 8, 1, 0}, {71, 8, 2, 0}, {30, 4, 7, 0}}, base), S_OK);
    ASSERT_EQ(buildDisplayCategory({{42, 8, 1, 0}, {129, 64, 20, 0}, {400, 1, 28, 0}}, other), S_OK);
    // Handle 0 takes classes without a list, as checked below, so a built category must not
    // receive it.
    EXPECT_NE(base, 0u);
    EXPECT_NE(base, other);
    EXPECT_TRUE(takes(base, 42, GeometryKind::Area));
    EXPECT_FALSE(takes(base, 42, GeometryKind::Line));
    EXPECT_FALSE(takes(base, 129, GeometryKind::PointSet));
    EXPECT_TRUE(takes(other, 129, GeometryKind::PointSet));
    EXPECT_TRUE(takes(other, 400, GeometryKind::None));
    // Class 129 as a point set is refused by the first list but taken with handle 0; an unknown
    // handle likewise does not hide objects.
    EXPECT_TRUE(takes(0, 129, GeometryKind::PointSet));
    EXPECT_TRUE(takes(0xDEAD0000u, 1, GeometryKind::Point));  // unknown handle
}

}  // namespace
