#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace kivo {

class ColorSwatch;
class ColorWell;

// A labelled row of the outline swatches and a colour well (no opacity). A
// swatch is ringed when the selection equals its text exactly; pressing a
// swatch or picking in the well calls `set` with "#RRGGBB". The row changes
// nothing itself.
class ColorRow : public QWidget {
    Q_OBJECT
public:
    ColorRow(const QString& title, const std::string& selection, std::function<void(std::string)> set,
             QWidget* parent = nullptr);

    void setSelection(const std::string& selection);
    const std::vector<ColorSwatch*>& swatches() const { return swatches_; }
    ColorWell* well() const { return well_; }

private:
    std::vector<ColorSwatch*> swatches_;
    ColorWell* well_;
};

}  // namespace kivo
