#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "ui/SegmentedControl.h"

class QCheckBox;
class QLabel;
class QWidget;

namespace kivo {

// The rows every form is made of: the control panel's cards, the account
// settings and the editor's inspector tabs. Each control reports the user's
// choice to its callback and changes nothing itself; each screen keeps its
// own look (fonts, heights, object names) by what it hands in. Main thread.
namespace FormRows {

// A check box showing `on`. `set` gets each state the user clicks to, never
// one set from code, so a form can show a new value without a loop back.
// `box` is the form's kind of check box, with its text.
QCheckBox* toggle(QCheckBox* box, bool on, std::function<void(bool)> set);

// A segmented control with `selected` marked (none when out of range). `set`
// gets each picked index, also when it was already picked.
SegmentedControl* segmented(std::vector<SegmentedControl::Segment> segments, int selected,
                            std::function<void(int)> set);

// Where a row puts its control: right after the title in the window's text,
// 8 apart (the control panel), or at the row's right edge under a callout
// title, 6 apart (the inspector's narrow column).
enum class TitleLook { controlBeside, controlAtRight };
QWidget* titled(const QString& title, QWidget* control, TitleLook look);

// A wrapped explanatory line in `font`, painted in `color` when given (a
// form that paints its secondary text later leaves it out).
QLabel* note(const QString& text, const QFont& font, std::optional<QColor> color = std::nullopt);

}  // namespace FormRows

}  // namespace kivo
