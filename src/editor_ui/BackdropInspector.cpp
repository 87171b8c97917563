/*
 * Lets the user pick what lies behind the recording and adjust it, showing only the controls of
 * the kind in use. The kind stored in the project selects the section to build, and the controls
 * write named edits back through the session. The kind and the image path make up shape(), while
 * colours and the chosen wallpaper are brought up to date by refresh callbacks on the existing
 * widgets. The lists of tiles and wells belong to the latest build, and the tiles must stay in the
 * order of Wallpaper::all().
 */
#include "editor_ui/BackdropInspector.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/ColorWell.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/InspectorParts.h"
#include "model/Wallpaper.h"
#include "ui/Brand.h"
#include "ui/ElidedLabel.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {

// One wallpaper: its two colours corner to corner, ringed when chosen.
class WallpaperTile : public QAbstractButton {
public:
    // Keeps its own copy of the wallpaper, so it doesn't depend on the caller's reference. The
    // width is left to the grid, with a small minimum so that a narrow panel can still fit the
    // columns.
    WallpaperTile(const Wallpaper& paper, QWidget* parent = nullptr) : QAbstractButton(parent), paper_(paper) {
        setToolTip(QString::fromStdString(paper.name));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(42);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(10);
    }
    void setChosen(bool chosen) {
        // Each refresh calls this on every tile, and only the tiles whose state changed need
        // repainting.
        if (chosen_ == chosen) return;
        chosen_ = chosen;
        update();
    }
    bool chosen() const { return chosen_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        // The binding is used just to turn the colour text into a colour, so it gets no setter.
        fill.setColorAt(0, hexBinding(paper_.from, {}).get());
        fill.setColorAt(1, hexBinding(paper_.to, {}).get());
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        painter.fillPath(shape, fill);
        if (chosen_) {
            QPainterPath ring;
            // The pen is 2.5 wide and centred on the path, so an inset of 1.25 puts the ring's
            // outer edge exactly on the tile's. The corner radius shrinks by the same amount, 8 -
            // 1.25 = 6.75, to stay concentric.
            ring.addRoundedRect(box.adjusted(1.25, 1.25, -1.25, -1.25), 6.75, 6.75);
            painter.setPen(QPen(Brand::blue(), 2.5));
            painter.drawPath(ring);
        }
    }

private:
    Wallpaper paper_;
    bool chosen_ = false;
};

}  // namespace

// The order must follow the numeric values of BackdropKind, because kindSection() casts between
// list index and kind in both directions.
const QStringList& BackdropInspector::kindLabels() {
    static const QStringList labels{QStringLiteral("Wallpaper"), QStringLiteral("Gradient"), QStringLiteral("Color"),
                                    QStringLiteral("Image"), QStringLiteral("None")};
    return labels;
}

QString BackdropInspector::angleText(double degrees) {
    return QString::number(static_cast<long long>(std::trunc(degrees))) + QStringLiteral("°");
}

QString BackdropInspector::blurText(double value) {
    // Rounds where angleText() cuts: 4.6 shows as "5" here but would be "4°" there.
    return QString::asprintf("%.0f", value);
}

BackdropInspector::BackdropInspector(EditorSession& session, QWidget* parent) : InspectorTab(session, parent) {
    chooseFile = [](QWidget* owner, std::function<void(const std::filesystem::path&)> chosen) {
        QStringList patterns;
        // The filter offers what Qt's image readers can open on this computer. Formats "png" and
        // "jpg" become "Images (*.png *.jpg)".
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        }
        InspectorParts::chooseFile(owner, QStringLiteral("Choose Image…"),
                                   QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))),
                                   std::move(chosen));
    };
    // Comes after the base constructor has finished, so that the virtual build() and shape() of
    // this class are the ones used.
    reload();
}

void BackdropInspector::chooseImage() {
    if (!chooseFile) return;
    // Turns null if the tab is destroyed while the dialog is open, so a late answer is dropped.
    QPointer<BackdropInspector> self(this);
    chooseFile(this, [self](const std::filesystem::path& file) {
        if (!self || file.empty()) return;
        // Made absolute so the stored path doesn't depend on the working directory: "pics/sea.png"
        // picked in /home/u is kept as "/home/u/pics/sea.png".
        const std::string path = std::filesystem::absolute(file).string();
        // Path and kind change in one edit, so the project never passes through a state with the
        // new image but another kind.
        self->session_.apply(EditNames::image, [&path](EditProject& p) {
            p.canvas.imagePath = path;
            p.canvas.backdrop = CanvasStyle::BackdropKind::image;
        });
    });
}

// Holds the values that are shown only at build time: the kind, which selects the section, and the
// path, whose file name label has no refresh callback. A colour or wallpaper change leaves this
// text the same.
QString BackdropInspector::shape() const {
    const CanvasStyle& canvas = session_.project().canvas;
    return QString::number(static_cast<int>(canvas.backdrop)) + QLatin1Char('/') +
           QString::fromStdString(canvas.imagePath.value_or(std::string()));
}

// Searches the latest build's wells only, so "From" is found while the gradient section is showing
// and gives null under any other kind.
ColorWell* BackdropInspector::well(const QString& title) const {
    for (ColorWell* w : wells_) {
        if (w->toolTip() == title) return w;
    }
    return nullptr;
}

void BackdropInspector::build(QVBoxLayout* column) {
    // Both lists hold pointers from the previous build. Left in place, they would also shift the
    // new tiles away from their wallpapers' indexes.
    tiles_.clear();
    wells_.clear();
    using Kind = CanvasStyle::BackdropKind;
    column->addWidget(kindSection());
    switch (session_.project().canvas.backdrop) {
        case Kind::wallpaper:
            column->addWidget(wallpaperSection());
            break;
        case Kind::gradient:
            column->addWidget(gradientSection());
            break;
        case Kind::solid:
            column->addWidget(solidSection());
            break;
        case Kind::image:
            column->addWidget(imageSection());
            break;
        case Kind::none:
            // Leaves before the effects section, as there is nothing to blur without a backdrop.
            return;
    }
    column->addWidget(effectsSection());
}

QWidget* BackdropInspector::kindSection() {
    EditorSession* session = &session_;
    auto* section = new InspectorSection(QStringLiteral("Backdrop"));
    kind_ = new QComboBox;
    kind_->addItems(kindLabels());
    kind_->setCurrentIndex(static_cast<int>(session_.project().canvas.backdrop));
    // activated fires for the user's choice only, so setting the index in code doesn't record an
    // edit.
    connect(kind_, &QComboBox::activated, this, [session](int index) {
        // Only the kind changes. Colours, image path and blur stay in the project, so going back
        // to an earlier kind finds them as they were.
        session->apply(EditNames::backdrop,
                       [index](EditProject& p) { p.canvas.backdrop = static_cast<CanvasStyle::BackdropKind>(index); });
    });
    section->addContent(kind_);
    return section;
}

void BackdropInspector::addWell(QBoxLayout* into, const QString& title, std::string CanvasStyle::*field,
                                const char* name) {
    EditorSession* session = &session_;
    // The callback outlives this call, so it gets its own copy of the name.
    const std::string edit = name;
    // The opacity the well offers is not stored.
    const HexBinding binding = hexBinding(session_.project().canvas.*field, [session, field, edit](std::string hex) {
        session->apply(edit, [&](EditProject& p) { p.canvas.*field = hex; });
    });
    auto* well = new ColorWell(title, binding.get(), true, binding.set);
    wells_.push_back(well);
    auto* labelled = new QHBoxLayout;
    auto* label = new QLabel(title);
    label->setFont(TextStyle::callout());
    labelled->addWidget(label);
    labelled->addWidget(well);
    labelled->addStretch(1);
    into->addLayout(labelled);
    onRefresh([this, well, field] { well->setColor(hexBinding(session_.project().canvas.*field, {}).get()); });
}

QWidget* BackdropInspector::wallpaperSection() {
    EditorSession* session = &session_;
    auto* section = new InspectorSection(QStringLiteral("KIVO wallpapers"));
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(8);
    int index = 0;
    for (const Wallpaper& paper : Wallpaper::all()) {
        auto* tile = new WallpaperTile(paper);
        // Copied for the click handler, which runs long after the loop.
        const std::string id = paper.id;
        connect(tile, &QAbstractButton::clicked, this, [session, id] {
            session->apply(EditNames::wallpaper, [&id](EditProject& p) { p.canvas.wallpaper = id; });
        });
        // Fills rows of four: index 5 lands in row 1, column 1, counted from 0.
        cells->addWidget(tile, index / 4, index % 4);
        tiles_.push_back(tile);
        ++index;
    }
    // Equal stretch shares the width among all four columns, even if a row isn't full.
    for (int c = 0; c < 4; ++c) cells->setColumnStretch(c, 1);
    section->addContent(grid);
    // Pairs tiles and wallpapers by index, which holds because the loop above adds one tile per
    // wallpaper in order. The cast relies on tiles_ receiving nothing but WallpaperTile. An id
    // that matches no wallpaper leaves every tile without a ring.
    auto mark = [this] {
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            static_cast<WallpaperTile*>(tiles_[i])->setChosen(Wallpaper::all()[i].id ==
                                                              session_.project().canvas.wallpaper);
        }
    };
    mark();
    onRefresh(mark);
    return section;
}

QWidget* BackdropInspector::gradientSection() {
    EditorSession* session = &session_;
    auto* section = new InspectorSection(QStringLiteral("Gradient"));
    auto* wells = new QWidget;
    auto* row = new QHBoxLayout(wells);
    row->setContentsMargins(0, 0, 0, 0);
    addWell(row, QStringLiteral("From"), &CanvasStyle::gradientFrom, EditNames::gradientFrom);
    addWell(row, QStringLiteral("To"), &CanvasStyle::gradientTo, EditNames::gradientTo);
    section->addContent(wells);
    addSlider(
        section, QStringLiteral("Angle"), 0, 360, [](const EditProject& p) { return p.canvas.gradientAngle; },
        [session](double v) {
            session->apply(EditNames::gradientAngle, [v](EditProject& p) { p.canvas.gradientAngle = v; });
        },
        &BackdropInspector::angleText);
    return section;
}

QWidget* BackdropInspector::solidSection() {
    auto* section = new InspectorSection(QStringLiteral("Color"));
    auto* wells = new QWidget;
    auto* row = new QHBoxLayout(wells);
    row->setContentsMargins(0, 0, 0, 0);
    addWell(row, QStringLiteral("Background"), &CanvasStyle::solid, EditNames::solid);
    section->addContent(wells);
    return section;
}

QWidget* BackdropInspector::imageSection() {
    const CanvasStyle& canvas = session_.project().canvas;
    auto* section = new InspectorSection(QStringLiteral("Image"));
    // Without a path yet, the section is just the button. With one, only the file name shows:
    // "/home/u/pics/sea.png" reads "sea.png".
    if (canvas.imagePath) {
        auto* name = new ElidedLabel(
            QString::fromStdString(std::filesystem::path(*canvas.imagePath).filename().string()), Qt::ElideMiddle);
        name->setFont(TextStyle::caption());
        section->addContent(name);
    }
    auto* choose = new QPushButton(QStringLiteral("Choose Image…"));
    connect(choose, &QPushButton::clicked, this, &BackdropInspector::chooseImage);
    section->addContent(InspectorParts::leading(choose));
    return section;
}

QWidget* BackdropInspector::effectsSection() {
    EditorSession* session = &session_;
    auto* effects = new InspectorSection(QStringLiteral("Effects"));
    // A single blur value is shared by all kinds, so it carries over when the kind changes.
    addSlider(
        effects, QStringLiteral("Blur"), 0, 10, [](const EditProject& p) { return p.canvas.backdropBlur; },
        [session](double v) { session->apply(EditNames::blur, [v](EditProject& p) { p.canvas.backdropBlur = v; }); },
        &BackdropInspector::blurText);
    return effects;
}

}  // namespace kivo
