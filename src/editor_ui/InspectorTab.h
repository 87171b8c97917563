#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "editor_ui/InspectorControls.h"

class QCheckBox;
class QVBoxLayout;

namespace kivo {

class EditorSession;
struct EditProject;

// The body of one inspector tab. Its controls are built from the session's
// project; after every change the tab either rebuilds them (when what is
// shown changed: a section appears, a row goes) or only shows the new values
// in the controls it has, so a slider being dragged is never replaced under
// the pointer. Main thread.
class InspectorTab : public QWidget {
    Q_OBJECT
public:
    explicit InspectorTab(EditorSession& session, QWidget* parent = nullptr);

    // Rebuilds or refreshes for the session's current state.
    void reload();

    // The shown controls, looked up as the user sees them (null or empty
    // when not shown): a switch by its title, a slider by its title (or the
    // name a tab gives it where two share a title), the
    // titles of the sections in order.
    QCheckBox* toggle(const QString& title) const;
    ValueSlider* slider(const QString& title) const;
    QStringList sectionTitles() const;

protected:
    // Adds the tab's sections to `column` and registers a refresher for every
    // value shown (read again from the session on each change).
    virtual void build(QVBoxLayout* column) = 0;
    // What decides which controls exist; a change of it rebuilds the tab.
    virtual QString shape() const = 0;
    void onRefresh(std::function<void()> refresh);
    // A slider in `section`, titled and named `title`, over lower..upper: it
    // shows read(project) now and after every change and hands each movement
    // to `set`.
    ValueSlider* addSlider(InspectorSection* section, const QString& title, double lower, double upper,
                           std::function<double(const EditProject&)> read, std::function<void(double)> set,
                           ValueSlider::Format format = {});

    EditorSession& session_;

private:
    void rebuild();

    QWidget* body_ = nullptr;
    QString builtShape_;
    std::vector<std::function<void()>> refreshers_;
};

}  // namespace kivo
