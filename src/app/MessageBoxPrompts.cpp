#include "app/MessageBoxPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

#include "platform/DiskSpace.h"

namespace kivo {

namespace {

// A warning box, kept above everything.
QMessageBox* makeBox(const QString& text, const QString& detail) {
    auto* box = new QMessageBox;
    box->setIcon(QMessageBox::Warning);
    box->setText(text);
    box->setInformativeText(detail);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

void raise(QMessageBox* box) {
    box->open();
    box->raise();
    box->activateWindow();
}

// Shows the box and resumes once it is answered: true when `yes` was clicked.
// The box lives until then: the answer reaches the coroutine through a queued
// call on the box, which a box deleted on close would drop.
QCoro::Task<bool> ask(QMessageBox* box, QPushButton* yes) {
    bool clickedYes = false;
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [&clickedYes, yes](QAbstractButton* clicked) { clickedYes = clicked == yes; });
    raise(box);
    auto answered = qCoro(box, &QDialog::finished);
    co_await answered;
    box->deleteLater();
    co_return clickedYes;
}

}  // namespace

QCoro::Task<bool> MessageBoxPrompts::confirmDiskSpace(int64_t freeBytes) {
    QMessageBox* box = makeBox(
        QStringLiteral("Your disk is almost full"),
        QStringLiteral("Only ") + QString::fromStdString(DiskSpace::format(freeBytes)) +
            QStringLiteral(" is free. A long recording may not fit; KIVO stops and saves it if space runs out."));
    QPushButton* record = box->addButton(QStringLiteral("Record Anyway"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(record);
    auto asking = ask(box, record);
    co_return co_await asking;
}

QCoro::Task<bool> MessageBoxPrompts::confirmDiscard() {
    QMessageBox* box = makeBox(QStringLiteral("Discard this recording?"),
                               QStringLiteral("It will be deleted and can't be recovered."));
    QPushButton* discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Keep Recording"), QMessageBox::RejectRole);
    box->setDefaultButton(discard);
    auto asking = ask(box, discard);
    co_return co_await asking;
}

void MessageBoxPrompts::showFailure(const std::string& sentence) {
    QMessageBox* box = makeBox(QStringLiteral("Recording failed"), QString::fromStdString(sentence));
    box->setAttribute(Qt::WA_DeleteOnClose);  // nobody waits for this one
    box->addButton(QMessageBox::Ok);
    raise(box);
}

}  // namespace kivo
