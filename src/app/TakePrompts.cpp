/*
 * Asks a take's questions and reports its failure in message boxes built on the stack for one call
 * each. Every box is raised first, then exec blocks the caller until it is answered. Its nested
 * event loop keeps running meanwhile, so other main-thread work can happen while a question is
 * open.
 */
#include "app/TakePrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/DiskSpace.h"

namespace kivo {

namespace {

// The flag is set before show because changing window flags hides a widget that is already
// visible. The box is only shown here; the exec that follows makes it modal.
void raiseApplication(QMessageBox& box) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
}

class MessageBoxes : public TakePrompts {
public:
    bool confirmDiskSpace(int64_t freeBytes) override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("Your disk is almost full"));
        box.setInformativeText(QStringLiteral("Only ") + QString::fromStdString(DiskSpace::format(freeBytes)) +
                               QStringLiteral(" is free. A long recording may not fit; KIVO stops and saves it if "
                                              "space runs out."));
        QPushButton* record = box.addButton(QStringLiteral("Record Anyway"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(record);
        raiseApplication(box);
        box.exec();
        // Escape or closing the window counts as the one RejectRole button, Cancel, so it gives
        // false. The button belongs to the box, so the comparison must happen before the box goes.
        return box.clickedButton() == record;
    }

    bool confirmDiscard() override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("Discard this recording?"));
        box.setInformativeText(QStringLiteral("It will be deleted and can't be recovered."));
        QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Keep Recording"), QMessageBox::RejectRole);
        box.setDefaultButton(discard);
        raiseApplication(box);
        box.exec();
        return box.clickedButton() == discard;
    }

    void showFailure(const std::string& sentence) override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("Recording failed"));
        box.setInformativeText(QString::fromStdString(sentence));
        // The only button also answers Escape, so there is no result to read.
        box.addButton(QMessageBox::Ok);
        raiseApplication(box);
        box.exec();
    }
};

}  // namespace

std::unique_ptr<TakePrompts> TakePrompts::standard() {
    return std::make_unique<MessageBoxes>();
}

}  // namespace kivo
