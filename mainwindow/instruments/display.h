// Numeric and picture displays of the instrument kit.  `ValueDisplay` shows a
// value with a fixed number of decimals and a units text on a transparent
// background (the skin shows through); `RotationDisplay` shows a picture
// turned about its centre.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace instruments {

class ValueDisplay : public QWidget {
    Q_OBJECT
public:
    explicit ValueDisplay(QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    // No value to show: "---" with the units, until the next setValue.
    void setNoValue();
    // Decimals shown (0..6).
    void setPrecision(int decimals);
    int precision() const { return precision_; }
    void setUnits(const QString& units);
    const QString& units() const { return units_; }
    void setTextColour(const QColor& c);
    QColor textColour() const { return colour_; }
    void setAlignment(Qt::Alignment a);
    // The text as drawn: the value with its decimals, then the units.
    QString text() const;

    QSize sizeHint() const override { return {80, 28}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    double value_ = 0;
    bool known_ = true;
    int precision_ = 1;
    QString units_;
    QColor colour_ = Qt::black;
    Qt::Alignment alignment_ = Qt::AlignRight | Qt::AlignVCenter;
};

// A text label whose colour the panels switch with the colour scheme.
class Label : public QWidget {
    Q_OBJECT
public:
    explicit Label(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setTextColour(const QColor& c);
    QColor textColour() const { return colour_; }
    QSize sizeHint() const override { return {60, 18}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString text_;
    QColor colour_ = Qt::black;
};

class RotationDisplay : public QWidget {
    Q_OBJECT
public:
    explicit RotationDisplay(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // Degrees clockwise; kept in [0, 360).
    void setRotation(double degrees);
    double rotation() const { return rotation_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QImage picture_;
    double rotation_ = 0;
};

}  // namespace instruments
