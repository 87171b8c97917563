/*
 * Shows the recording's name, save failures and export progress, and starts exports and shares.
 * All changing parts are set in refresh, which derives them from the session, the share access and
 * the bar's own share line, so it can run after any signal and in any order. Export is only passed
 * on as a signal, while Share is carried out here through the share access. The progress bar and
 * the status line take turns: one is hidden while the other shows.
 */
#include "editor_ui/TopBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "editor/EditorSession.h"
#include "editor_ui/ShareAccess.h"
#include "editor_ui/TimelineGeometry.h"
#include "platform/Log.h"
#include "platform/UserText.h"
#include "platform/linux/FileReveal.h"
#include "ui/Brand.h"
#include "ui/ButtonStyles.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
const char* const uploadingStatus = "Uploading — link copied";
}

// The share access may be null; Share then stays disabled and share() does nothing. The session is
// held by reference and must outlive the bar.
TopBar::TopBar(EditorSession& session, ShareAccess* share, QWidget* parent)
    : QWidget(parent), session_(session), shareAccess_(share) {
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    // The window manager draws the title bar here, so only a small pad.
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);

    // The name and a failed save share what the controls leave; both give
    // way rather than widen the window.
    name_ = new ElidedLabel(QString::fromStdString(session.recording().stem().string()));
    name_->setFont(TextStyle::font(13, QFont::DemiBold));
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    name_->setMinimumWidth(60);
    name_->setMaximumWidth(360);
    row->addWidget(name_, 0);
    saveError_ = new ElidedLabel;
    saveError_->setObjectName("saveError");
    saveError_->setFont(TextStyle::caption());
    QPalette warning = palette();
    warning.setColor(QPalette::WindowText, QColor(255, 59, 48));
    saveError_->setPalette(warning);
    // With the only nonzero stretch, a visible error takes the spare width.
    row->addWidget(saveError_, 1);
    // While the error is hidden this spacer expands instead, keeping the controls at the right
    // edge.
    row->addStretch(0);

    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, Brand::secondary(palette()));

    progress_ = new QProgressBar;
    // A thousand steps let the bar move in tenths of a percent, finer than the label beside it.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedSize(120, 6);
    row->addWidget(progress_);
    percent_ = new QLabel;
    percent_->setFont(TextStyle::caption(true));
    percent_->setPalette(secondary);
    row->addWidget(percent_);

    status_ = new QLabel;
    status_->setFont(TextStyle::caption());
    status_->setPalette(secondary);
    row->addWidget(status_);
    reveal_ = new QPushButton(QString::fromUtf8(UserText::showInFolder.data(), UserText::showInFolder.size()));
    reveal_->setFlat(true);
    reveal_->setCursor(Qt::PointingHandCursor);
    reveal_->setFont(TextStyle::caption());
    reveal_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; padding: 0; }").arg(Brand::blue().name()));
    row->addWidget(reveal_);

    export_ = new QPushButton(Icons::symbol("square.and.arrow.down", 14, palette().color(QPalette::ButtonText)),
                              QStringLiteral("Export"));
    export_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(export_);
    shareButton_ = new BlueButton(QStringLiteral("Share"), QStringLiteral("link"));
    shareButton_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(shareButton_);

    connect(export_, &QPushButton::clicked, this, &TopBar::exportRequested);
    connect(shareButton_, &QAbstractButton::clicked, this, &TopBar::share);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        // The path is read at the click, so the button reveals the latest export and not the one
        // known when the bar was built.
        if (session_.lastExport()) FileReveal::reveal(*session_.lastExport());
    });
    connect(&session_, &EditorSession::exportChanged, this, &TopBar::refresh);
    connect(&session_, &EditorSession::saved, this, &TopBar::refresh);
    if (shareAccess_) connect(shareAccess_, &ShareAccess::signedInChanged, this, &TopBar::refresh);
    // Sets the first state; until then the progress bar, status and reveal button would all be
    // visible.
    refresh();
}

// Recomputes every changing control from current state and keeps no memory of the previous call,
// apart from the share line it may clear.
void TopBar::refresh() {
    const auto& progress = session_.exportProgress();
    // A share shows its own line until the session's next export.
    if (progress) shareStatus_.reset();
    // The share line takes precedence over the session's export status while it is set.
    const std::optional<std::string> status = shareStatus_ ? shareStatus_ : session_.exportStatus();
    progress_->setVisible(progress.has_value());
    percent_->setVisible(progress.has_value());
    if (progress) {
        // Clamped to the bar's range and then truncated: 0.4567 sets 456 of 1000, while the label
        // reads 45%.
        progress_->setValue(static_cast<int>(std::clamp(*progress, 0.0, 1.0) * 1000));
        percent_->setText(TimelineGeometry::exportPercentText(*progress));
    }
    // A running export hides the status, so text from an earlier export does not stand beside the
    // moving bar.
    const bool showStatus = !progress && status;
    status_->setVisible(showStatus);
    if (showStatus) status_->setText(QString::fromStdString(*status));
    // The test for showStatus must come first, as it guarantees that status holds a value before
    // it is read. The comparison is with the session's exact text, so changing that wording there
    // would hide this button.
    reveal_->setVisible(showStatus && !shareStatus_ && *status == "Exported" && session_.lastExport().has_value());

    const auto& failure = session_.saveError();
    saveError_->setVisible(failure.has_value());
    saveError_->setFullText(
        failure ? QStringLiteral("Couldn't save your changes: %1").arg(QString::fromStdString(*failure)) : QString());

    // A missing share access counts as signed out, which also selects the tooltip asking to sign
    // in.
    const bool signedIn = shareAccess_ && shareAccess_->signedIn();
    // Export needs only that no export is running; Share needs a signed-in account as well.
    export_->setEnabled(!progress);
    shareButton_->setEnabled(!progress && signedIn);
    shareButton_->setToolTip(signedIn ? QStringLiteral("Export and upload; copies the link")
                                      : QStringLiteral("Sign in to share"));
}

void TopBar::share() {
    if (!shareAccess_) return;
    // togglePlay flips the state, so it is called only while playing; otherwise sharing a paused
    // edit would start playback.
    if (session_.isPlaying()) session_.togglePlay();
    session_.saveNow();  // the upload works from the latest edit
    shareAccess_->shareProject(session_.recording());
    shareStatus_ = uploadingStatus;
    // Called directly so the share line appears at once, without waiting for a signal from the
    // session.
    refresh();
}

}  // namespace kivo
