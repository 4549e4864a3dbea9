#pragma once

#include <QProxyStyle>

// Fusion, with the metrics the style draws by itself (check and radio indicators, scroll
// bars, default icon sizes, layout margins and spacing) following the scale of the window a
// widget sits in, so that a window at 150 % is not drawn with indicators made for 100 %.
class TAppStyle : public QProxyStyle
{
    Q_OBJECT

public:
    TAppStyle();

    int pixelMetric(PixelMetric AMetric, const QStyleOption *AOption = nullptr,
                    const QWidget *AWidget = nullptr) const override;
    int layoutSpacing(QSizePolicy::ControlType AControl1, QSizePolicy::ControlType AControl2,
                      Qt::Orientation AOrientation, const QStyleOption *AOption = nullptr,
                      const QWidget *AWidget = nullptr) const override;
    void drawPrimitive(PrimitiveElement AElement, const QStyleOption *AOption, QPainter *APainter,
                       const QWidget *AWidget = nullptr) const override;
};
