#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

namespace kivo {

class SegmentedControl;

// Small building blocks the inspector tabs share: the shared form rows
// (ui/FormRows) in the inspector's look, and the tabs' own pickers. Each
// control calls its action with the user's choice and never changes
// anything itself.
namespace InspectorParts {

// An explanatory note: caption text in the secondary colour, wrapped.
QLabel* note(const QString& text);
// A warning: caption text in orange, wrapped.
QLabel* warning(const QString& text);
// A switch with its title; `set` gets the new state.
QCheckBox* toggle(const QString& title, bool on, std::function<void(bool)> set);
// A segmented picker under a small title, or without one when `title` is
// empty; `set` gets the picked index (also when it was already picked).
QWidget* segmented(const QString& title, const QStringList& labels, int selected, std::function<void(int)> set,
                   SegmentedControl** control = nullptr);
// A pop-up picker; `set` gets the chosen index.
QComboBox* popup(const QStringList& labels, int selected, std::function<void(int)> set);
// A row of a title left and `trailing` right.
QWidget* titledRow(const QString& title, QWidget* trailing);
// A row holding `control` at its left edge (a button that keeps its width).
QWidget* leading(QWidget* control);
// A file chooser over owner that needs no desktop portal, opened without a
// nested event loop (window-modal, deleted on close). `chosen` gets the
// picked file, and is never called when the user cancels or owner is gone.
void chooseFile(QWidget* owner, const QString& title, const QString& filter,
                std::function<void(const std::filesystem::path&)> chosen);
// The "%.1f×" value text ("2.0×").
QString times(double value);
// The "%.1f s" value text ("1.5 s").
QString seconds(double value);

}  // namespace InspectorParts

}  // namespace kivo
