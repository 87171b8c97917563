#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "editor_ui/InspectorTab.h"
#include "model/CanvasStyle.h"

class QAbstractButton;
class QBoxLayout;
class QComboBox;

namespace kivo {

class ColorWell;
class ValueSlider;

// The Backdrop tab: the kind of backdrop, the section of that kind (the
// wallpaper grid, the gradient's wells and angle, the solid colour, or the
// image file) and its blur.
class BackdropInspector : public InspectorTab {
    Q_OBJECT
public:
    static const QStringList& kindLabels();
    // The angle as whole degrees cut toward zero: 359.9 shows as "359°".
    static QString angleText(double degrees);
    // The blur as a rounded whole number.
    static QString blurText(double value);

    explicit BackdropInspector(EditorSession& session, QWidget* parent = nullptr);

    // Asks for an image file without waiting; the picked file goes to the
    // callback, which is never called when the user cancels. A file dialog
    // unless replaced (tests do).
    std::function<void(QWidget* owner, std::function<void(const std::filesystem::path&)> chosen)> chooseFile;
    void chooseImage();

    QComboBox* kindPicker() const { return kind_; }
    const std::vector<QAbstractButton*>& wallpaperTiles() const { return tiles_; }
    ColorWell* well(const QString& title) const;

protected:
    void build(QVBoxLayout* column) override;
    QString shape() const override;

private:
    // One builder per section, top to bottom; the second is the chosen kind's.
    QWidget* kindSection();
    QWidget* wallpaperSection();
    QWidget* gradientSection();
    QWidget* solidSection();
    QWidget* imageSection();
    QWidget* effectsSection();
    // A titled colour well over a canvas colour text, added to `into`.
    void addWell(QBoxLayout* into, const QString& title, std::string CanvasStyle::*field, const char* name);

    QComboBox* kind_ = nullptr;
    std::vector<QAbstractButton*> tiles_;
    std::vector<ColorWell*> wells_;
};

}  // namespace kivo
