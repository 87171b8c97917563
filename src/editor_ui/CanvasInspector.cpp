/*
 * Builds the output aspect tiles and the frame sliders, and writes each choice to the project's
 * canvas style as a named edit. glyphRatio() and glyphSize() turn an aspect into the small outline
 * drawn on its tile. The widgets are created once per build(), and the onRefresh() callbacks later
 * copy the project's values into them.
 */
#include "editor_ui/CanvasInspector.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/ChoiceTile.h"
#include "editor_ui/InspectorControls.h"

namespace kivo {

// The table's order is the order of the tiles, and the selection code matches the two by index.
const std::vector<CanvasInspector::AspectTile>& CanvasInspector::aspectTiles() {
    using A = CanvasStyle::Aspect;
    static const std::vector<AspectTile> table{
        {A::original, "Original", "Original"},
        {A::youtube, "16:9", "16:9 YouTube"},
        {A::vertical, "9:16", "9:16 Shorts, Reels, TikTok"},
        {A::square, "1:1", "1:1 Square"},
        {A::portrait, "4:5", "4:5 Portrait"},
        {A::classic, "4:3", "4:3"},
    };
    return table;
}

double CanvasInspector::glyphRatio(CanvasStyle::Aspect aspect, double sourceWidth, double sourceHeight) {
    switch (aspect) {
        case CanvasStyle::Aspect::original:
            // The floor of 1 prevents a division by zero when the source has no height. A 1920 by
            // 1080 source gives about 1.78.
            return sourceWidth / std::max(1.0, sourceHeight);
        case CanvasStyle::Aspect::youtube:
            return 16.0 / 9;
        case CanvasStyle::Aspect::vertical:
            return 9.0 / 16;
        case CanvasStyle::Aspect::square:
            return 1;
        case CanvasStyle::Aspect::portrait:
            return 0.8;
        case CanvasStyle::Aspect::classic:
            return 4.0 / 3;
    }
    return 1;
}

QSizeF CanvasInspector::glyphSize(double ratio) {
    // Written as a negated comparison so that NaN is caught along with zero and negative ratios.
    // All of them, and infinity, become a square.
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1;
    // The height starts at 22 and the width follows until it reaches 34. A ratio of 1 gives 22 by
    // 22 and 9:16 gives 12.375 by 22, while 16:9 would be 39.1 wide, so it becomes 34 by 19.125.
    const double w = std::min(22 * ratio, 34.0);
    return {w, w / ratio};
}

QString CanvasInspector::cornersText(double value) {
    // The slider's top value of 0.1 reads as 100, and 0.035 reads as 35.
    return QString::number(std::lround(value * 1000));
}

CanvasInspector::CanvasInspector(EditorSession& session, QWidget* parent) : InspectorTab(session, parent) {
    reload();
}

void CanvasInspector::build(QVBoxLayout* column) {
    tiles_.clear();
    EditorSession* session = &session_;
    const QSize source = session_.sourceSize();

    auto* size = new InspectorSection(QStringLiteral("Size"));
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(6);
    int index = 0;
    for (const AspectTile& entry : aspectTiles()) {
        // The glyph is worked out once per build and copied into the painter function, so a tile
        // keeps this shape until the next build.
        const QSizeF glyph = glyphSize(glyphRatio(entry.aspect, source.width(), source.height()));
        auto* tile = new ChoiceTile(
            QString::fromUtf8(entry.label),
            [glyph](QPainter& painter, const QRectF& box, const QColor& ink) {
                const QRectF frame(box.center().x() - glyph.width() / 2, box.center().y() - glyph.height() / 2,
                                   glyph.width(), glyph.height());
                QPainterPath outline;
                // The inset is half the 1.5 px pen, which keeps the whole stroke inside the frame.
                outline.addRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
                painter.setPen(QPen(ink, 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(outline);
            },
            24, 10, 50);
        tile->setToolTip(QString::fromUtf8(entry.tooltip));
        const auto aspect = entry.aspect;
        connect(tile, &QAbstractButton::clicked, this, [session, aspect] {
            session->apply(EditNames::aspect, [aspect](EditProject& p) { p.canvas.aspect = aspect; });
        });
        // Three tiles to a row: index 4 goes to row 1, column 1, counting from zero.
        cells->addWidget(tile, index / 3, index % 3);
        tiles_.push_back(tile);
        ++index;
    }
    for (int c = 0; c < 3; ++c) cells->setColumnStretch(c, 1);
    size->addContent(grid);
    column->addWidget(size);

    auto* frame = new InspectorSection(QStringLiteral("Frame"));
    struct Row {
        const char* title;
        double CanvasStyle::*field;
        double upper;
        const char* name;
        ValueSlider::Format format;
    };
    const Row rows[] = {
        {"Padding", &CanvasStyle::padding, 0.2, EditNames::padding, {}},
        {"Corners", &CanvasStyle::cornerRadius, 0.1, EditNames::corners, &CanvasInspector::cornersText},
        {"Shadow", &CanvasStyle::shadow, 1, EditNames::shadow, {}},
    };
    for (const Row& row : rows) {
        // The field and the name are copied out because the callbacks outlive the local rows
        // array.
        const auto field = row.field;
        const std::string name = row.name;
        auto* slider = new ValueSlider(
            QString::fromUtf8(row.title), session_.project().canvas.*field, 0, row.upper,
            [session, field, name](double v) { session->apply(name, [&](EditProject& p) { p.canvas.*field = v; }); },
            row.format);
        slider->setObjectName(QString::fromUtf8(row.title));
        frame->addContent(slider);
        // Follows changes made elsewhere, while the constructor argument above covers the first
        // display.
        onRefresh([this, slider, field] { slider->setValue(session_.project().canvas.*field); });
    }
    column->addWidget(frame);

    onRefresh([this] {
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            tiles_[i]->setSelected(aspectTiles()[i].aspect == session_.project().canvas.aspect);
        }
    });
    // Marks the current aspect right away; the callback above does the same on later refreshes.
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setSelected(aspectTiles()[i].aspect == session_.project().canvas.aspect);
    }
}

}  // namespace kivo
