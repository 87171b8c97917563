#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <optional>

#include "cloud/UploadRecord.h"

class QLabel;
class QProgressBar;

namespace kivo {

// The small label telling where one recording's upload stands; shown on the
// library's cards and in the recording detail. The caller sets the font.
class UploadBadge : public QWidget {
    Q_OBJECT
public:
    // What the badge shows for a record; tests read it directly.
    struct Look {
        bool progressRow = false;  // bar and percent instead of a symbol and text
        QString text;
        QString symbol;  // label only
        QColor color;    // of the whole badge
        double progress = 0;
        QColor barTint;   // progress row only
        QString tooltip;  // the failure's text on the failed labels

        bool operator==(const Look&) const = default;
    };

    // Nothing: never queued for upload.
    static Look look(const std::optional<UploadRecord>& record, const QPalette& palette);
    // Progress as a whole percent, truncated toward zero (0.999 is 99).
    static int percent(double progress);

    explicit UploadBadge(QWidget* parent = nullptr);
    void setRecord(const std::optional<UploadRecord>& record);
    const Look& currentLook() const { return look_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply();

    std::optional<UploadRecord> record_;
    Look look_;
    QLabel* icon_;
    QLabel* text_;
    QProgressBar* bar_;
};

}  // namespace kivo
