// The notice line over the chart's top: the status code picks the
// language text ("6" for code 5), the box is centred on the top edge in the
// window colours, and nothing is drawn for code 0 or a text not loaded.
#include "mainwindow/chart_status_banner.h"
#include "mainwindow/support/window_app.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <map>

using namespace mainwindow;

namespace {

[[maybe_unused]] const bool appMadeForChartStatusBannerTest =
    mainwindow_test::makeApplication("chart_status_banner_test");

}  // namespace

TEST(ChartStatusBanner, TextOfTheStatusCodeCentredAtTheTop)
{
    EXPECT_EQ(noticeKey(0), QString());
    EXPECT_EQ(noticeKey(3), QStringLiteral("3"));
    EXPECT_EQ(noticeKey(5), QStringLiteral("6"));
    EXPECT_EQ(noticeKey(6), QString());

    const std::map<QString, QString> texts = {{QStringLiteral("2"), QStringLiteral("INT-1 presentation")},
                                              {QStringLiteral("6"), QStringLiteral("No chart at the position")}};
    int code = 0;
    ChartStatusBannerLayer layer;
    layer.statusCode = [&] { return code; };
    layer.noticeText = [&](const QString& key) {
        const auto it = texts.find(key);
        return it == texts.end() ? QString() : it->second;
    };
    QPalette colours;
    colours.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    colours.setColor(QPalette::WindowText, QColor(0xD0, 0xD0, 0xD0));
    layer.palette = [&] { return colours; };

    const QSize size(800, 600);
    auto draw = [&] {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        layer.paint(p, nullptr, size);
        return img;
    };
    for (int c : {0, 1, 4}) {  // nothing, or a text the language file does not have
        code = c;
        const QImage img = draw();
        EXPECT_TRUE(layer.drawnBox().isNull()) << c;
        EXPECT_EQ(img.pixelColor(400, 5), QColor(Qt::white)) << c;
    }
    for (int c : {2, 5}) {
        code = c;
        const QImage img = draw();
        const QRect box = layer.drawnBox();
        ASSERT_FALSE(box.isNull()) << c;
        EXPECT_EQ(box.top(), 0);
        EXPECT_LE(std::abs(box.center().x() - 400), 1) << box.center().x();
        EXPECT_GT(box.width(), 100);
        EXPECT_EQ(img.pixelColor(box.left() + 2, box.top() + 2), QColor(0x30, 0x30, 0x30)) << c;
        img.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/chart_status_banner_%1.png").arg(c));
    }
}
