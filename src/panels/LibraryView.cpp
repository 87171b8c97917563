/*
 * Shows a recordings library as two stacked pages, a grid and a detail, both driven by one
 * optional path. Card clicks, selection changes, a show event and Back set or clear that path, and
 * showPath then brings the page, the Back button, the title and the detail into line with it.
 * Changes of the store's items or revision end in showPath too, so it must be cheap to repeat: it
 * compares a key with the one on screen and rebuilds only on a difference. Replaced widgets are
 * hidden at once and deleted later, because they may be on the call stack.
 */
#include "panels/LibraryView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "cloud/AuthService.h"
#include "library/LibraryStore.h"
#include "panels/LibraryGrid.h"
#include "panels/RecordingDetail.h"
#include "platform/UserText.h"
#include "ui/Brand.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"

namespace fs = std::filesystem;

namespace kivo {

namespace {
// Returns a label without a parent; the layout it is added to gives it one.
QLabel* secondaryLabel(const QString& text) {
    auto* label = new QLabel(text);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Brand::secondary(p));
    label->setPalette(p);
    return label;
}

// The result points into `items`, so it is good only until that list changes; look it up again
// rather than keep it. Null when no recording has this exact path.
const Recording* findRecording(const std::vector<Recording>& items, const fs::path& url) {
    for (const Recording& r : items)
        if (r.url == url) return &r;
    return nullptr;
}
}  // namespace

// The body must read context_, as `context` has been moved from. `library` and `thumbnails` are
// dereferenced unchecked and must be set; `auth` and `showSettings` may be empty.
LibraryView::LibraryView(LibraryContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
    setObjectName("libraryView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The navigation bar: Back while a recording shows, and the title.
    auto* bar = new QWidget;
    bar->setObjectName("libraryBar");
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 8);
    back_ = new QPushButton(QString::fromUtf8("‹ Library"));
    back_->setObjectName("backButton");
    back_->setToolTip("Back (Alt+Left)");
    back_->setFlat(true);
    title_ = new ElidedLabel("Library");
    title_->setObjectName("libraryTitle");
    QFont titleFont = title_->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    barRow->addWidget(back_);
    barRow->addWidget(title_, 1);
    column->addWidget(bar);
    connect(back_, &QPushButton::clicked, this, &LibraryView::goBack);
    auto* backKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    connect(backKey, &QShortcut::activated, this, &LibraryView::goBack);

    stack_ = new QStackedWidget;
    column->addWidget(stack_, 1);

    // The grid page: the grid, the empty state over it (clicks pass through
    // to the banner).
    gridPage_ = new QWidget;
    auto* overlay = new QGridLayout(gridPage_);
    overlay->setContentsMargins(0, 0, 0, 0);
    grid_ = new LibraryGrid(*context_.thumbnails, context_.uploads);
    overlay->addWidget(grid_, 0, 0);

    banner_ = new QFrame;
    banner_->setObjectName("signInBanner");
    // The selector names the banner, so its labels and button don't pick up the background.
    // HexArgb keeps the alpha in the colour's name; the default form would drop it and paint the
    // banner solid.
    banner_->setStyleSheet(QStringLiteral("#signInBanner { background: %1; border-radius: 12px; }")
                               .arg(Brand::withAlpha(Brand::primary(palette()), 0.04).name(QColor::HexArgb)));
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(12, 12, 12, 12);
    bannerRow->setSpacing(10);
    auto* bannerIcon = new QLabel;
    bannerIcon->setPixmap(Icons::symbol("person.crop.circle.badge.exclamationmark", 18, Brand::blue()));
    auto* signIn = new QPushButton("Sign in");
    signIn->setObjectName("bannerSignIn");
    bannerRow->addWidget(bannerIcon);
    bannerRow->addWidget(new QLabel("Local-only mode. Sign in to get instant share links."));
    bannerRow->addStretch(1);
    bannerRow->addWidget(signIn);
    connect(signIn, &QPushButton::clicked, this, [this] {
        if (context_.showSettings) context_.showSettings();
    });
    grid_->setHeader(banner_);

    emptyState_ = new QWidget;
    emptyState_->setObjectName("emptyState");
    // The attribute covers the child labels as well, so neither the icon nor the text blocks a
    // click.
    emptyState_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setAlignment(Qt::AlignCenter);
    auto* emptyIcon = new QLabel;
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyIcon->setPixmap(Icons::symbol("record.circle", 44, Brand::secondary(palette())));
    auto* emptyTitle = new QLabel("No recordings yet");
    emptyTitle->setObjectName("emptyTitle");
    QFont big = emptyTitle->font();
    big.setPixelSize(20);
    big.setWeight(QFont::DemiBold);
    emptyTitle->setFont(big);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = secondaryLabel(
        QStringLiteral("Start one from the menu bar or press %1.").arg(QString::fromUtf8(UserText::hotKeyStartStop)));
    emptyText->setObjectName("emptyDescription");
    emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyIcon);
    empty->addWidget(emptyTitle);
    empty->addWidget(emptyText);
    // Same cell as the grid and added after it, so it lies on top.
    overlay->addWidget(emptyState_, 0, 0);
    stack_->addWidget(gridPage_);

    detailPage_ = new QWidget;
    auto* detailColumn = new QVBoxLayout(detailPage_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(detailPage_);

    // The path is set here directly, so a click opens the card even when it is already the
    // selected one. The queued selectionChanged then finds selection and path equal and does
    // nothing.
    connect(grid_, &LibraryGrid::cardClicked, this, [this](const fs::path& url) {
        context_.library->setSelection(url);
        openRecording(url);
    });
    connect(context_.library, &LibraryStore::itemsChanged, this, &LibraryView::itemsChanged);
    connect(context_.library, &LibraryStore::revisionChanged, this, &LibraryView::showPath);
    // Queued: a selection that changes during a delete (the reload picks the
    // newest remaining recording) is followed after the delete has emptied
    // the path, so the stack ends on that recording.
    connect(context_.library, &LibraryStore::selectionChanged, this, &LibraryView::selectionChanged,
            Qt::QueuedConnection);
    if (context_.auth) connect(context_.auth, &AuthService::accountChanged, this, &LibraryView::refreshBanner);

    // The signals report only later changes, so the first state is pulled in here; itemsChanged
    // also picks the first page through showPath.
    refreshBanner();
    itemsChanged();
}

LibraryView::~LibraryView() = default;

QString LibraryView::title() const {
    return title_->fullText();
}

// Without an auth service nobody counts as signed in, and the banner shows.
void LibraryView::refreshBanner() {
    const bool signedIn = context_.auth && context_.auth->userID().has_value();
    banner_->setVisible(!signedIn);
}

// Ends in showPath because the open recording may have left the list, in which case its detail
// gives way to the gone page.
void LibraryView::itemsChanged() {
    grid_->setItems(context_.library->items());
    emptyState_->setVisible(context_.library->items().empty());
    showPath();
}

// A cleared selection leaves the open detail alone, and a path that isn't listed is ignored. Being
// queued, this reads the selection as it is now, not as it was at the signal: after two quick
// changes the first call opens the final one and the second returns early.
void LibraryView::selectionChanged() {
    const auto& selection = context_.library->selection();
    if (!selection || selection == path_) return;
    if (!findRecording(context_.library->items(), *selection)) return;
    openRecording(*selection);
}

// Showing the view again returns to the selected recording, even if Back had led to the grid
// before it was hidden. If that recording is already open, its key matches and the detail stays as
// it is.
void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const auto& selection = context_.library->selection();
    if (selection && findRecording(context_.library->items(), *selection)) openRecording(*selection);
}

// Doesn't touch the library's selection. A path that isn't in the list is accepted and shows the
// gone page.
void LibraryView::openRecording(const fs::path& url) {
    path_ = url;
    showPath();
}

// The library's selection stays, so the next show event opens that recording again.
void LibraryView::goBack() {
    path_.reset();
    showPath();
}

void LibraryView::dropDetail() {
    // Later, not now: the detail may be the caller (its delete or rename
    // finishing).
    for (QWidget* w : {static_cast<QWidget*>(detail_), gone_})
        if (w) {
            // Until the event loop deletes it the widget stays in the page's layout; left visible,
            // it would share the page with its successor.
            w->hide();
            w->deleteLater();
        }
    // Cleared now, so detail() never hands out a widget that is waiting for deletion and a second
    // call finds nothing to do.
    detail_ = nullptr;
    gone_ = nullptr;
}

void LibraryView::showPath() {
    if (!path_) {
        // With the key cleared, opening the same recording again at the same revision still builds
        // a new detail.
        shownKey_.clear();
        dropDetail();
        stack_->setCurrentWidget(gridPage_);
        back_->hide();
        title_->setFullText("Library");
        return;
    }
    stack_->setCurrentWidget(detailPage_);
    back_->show();
    const Recording* recording = findRecording(context_.library->items(), *path_);
    // A new identity (another file, or the same after a trim) makes a new
    // detail with a fresh player.
    const QString key =
        recording ? QString::fromStdString(path_->string()) + "#" + QString::number(context_.library->revision())
                  : QStringLiteral("gone");
    // For example, /v/a.mp4 at revision 3 has the key "/v/a.mp4#3". Another itemsChanged at
    // revision 3 stops here and the player keeps its position; revision 4 gives a new key and a
    // new detail. The gone page's key has no revision, so its label survives later reloads.
    if (key == shownKey_) return;
    shownKey_ = key;
    dropDetail();
    if (!recording) {
        gone_ = secondaryLabel("This recording is gone.");
        gone_->setObjectName("recordingGone");
        static_cast<QLabel*>(gone_)->setAlignment(Qt::AlignCenter);
        detailPage_->layout()->addWidget(gone_);
        title_->setFullText("Library");
        return;
    }
    detail_ = new RecordingDetail(*recording, context_);
    detail_->onDeleted = [this] { goBack(); };
    detailPage_->layout()->addWidget(detail_);
    title_->setFullText(detail_->displayName());
}

}  // namespace kivo
