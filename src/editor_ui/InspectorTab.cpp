/*
 * Keeps a tab's controls in step with the session's project. Each projectChanged runs reload,
 * which compares shape() with the one the controls were built for: if equal, the refreshers update
 * the controls in place, otherwise rebuild replaces the whole body. The constructor builds
 * nothing, since shape() and build() are pure virtual at that point; the first reload does it.
 */
#include "editor_ui/InspectorTab.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "editor/EditorSession.h"
#include "editor_ui/InspectorControls.h"

namespace kivo {

InspectorTab::InspectorTab(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    connect(&session_, &EditorSession::projectChanged, this, &InspectorTab::reload);
}

void InspectorTab::onRefresh(std::function<void()> refresh) {
    refreshers_.push_back(std::move(refresh));
}

ValueSlider* InspectorTab::addSlider(InspectorSection* section, const QString& title, double lower, double upper,
                                     std::function<double(const EditProject&)> read, std::function<void(double)> set,
                                     ValueSlider::Format format) {
    // read is called here, before the refresher below takes it over by move.
    auto* slider = new ValueSlider(title, read(session_.project()), lower, upper, std::move(set), std::move(format));
    slider->setObjectName(title);
    // Refreshing goes through setValue, which does not call set, so a project change is not echoed
    // back as another edit.
    onRefresh([this, slider, read = std::move(read)] { slider->setValue(read(session_.project())); });
    section->addContent(slider);
    return slider;
}

QCheckBox* InspectorTab::toggle(const QString& title) const {
    for (auto* box : findChildren<QCheckBox*>()) {
        if (box->text() == title) return box;
    }
    return nullptr;
}

ValueSlider* InspectorTab::slider(const QString& title) const {
    return findChild<ValueSlider*>(title);
}

QStringList InspectorTab::sectionTitles() const {
    QStringList titles;
    for (auto* section : findChildren<InspectorSection*>()) titles << section->title();
    return titles;
}

void InspectorTab::reload() {
    if (!body_ || shape() != builtShape_) {
        rebuild();
        return;
    }
    for (const auto& refresh : refreshers_) refresh();
}

void InspectorTab::rebuild() {
    if (body_) {
        // The old controls may be inside their own signal: hide them now and
        // delete them once that signal has returned.
        body_->hide();
        layout()->removeWidget(body_);
        // Takes the old controls out of the toggle, slider and section look-ups at once;
        // deleteLater alone would leave them findable until the event loop runs.
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    // The old refreshers hold plain pointers into the old body, so they must go before build
    // registers new ones.
    refreshers_.clear();
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    builtShape_ = shape();
    build(column);
    layout()->addWidget(body_);
}

}  // namespace kivo
