#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "platform/HeldFile.h"
#include "platform/LocalSocketServer.h"

namespace kivo {

// One running application per settings store. A second launch asks the
// first to show its main window (what clicking the application's icon does
// elsewhere) and then ends; without this a closed main window and no tray
// host would leave a process the user cannot reach.
//
// The claim is a HeldFile beside the socket, kept until the process ends:
// through the work it still finishes as it winds down (an export let run on
// after Quit), after it stopped answering. A launch meanwhile waits for that
// end and then starts, so it never clears up the other's work as leftovers.
// Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the instance (the settings file's path).
    explicit SingleInstance(const QString& key);
    // Stops answering; the claim stays with the process until it ends.
    ~SingleInstance() override;

    // True when another instance answered and has shown its panel: the
    // caller then ends. False when this process is now the one instance,
    // having waited, when the instance holding the claim was ending, until
    // it ended. Blocks: before the event loop runs.
    bool handOver();

    // The event loop has ended: launches are no longer answered (nobody
    // would show the panel) but wait for this process to end.
    void stopAnswering();

    static QString socketName(const QString& key);
    // The socket's file for a name: in the temporary folder, where KIVO has
    // always put it, so that launches of other versions find it.
    static QString socketPath(const QString& socketName);
    // The claim's file for a socket name: beside the socket.
    static QString claimPath(const QString& socketName);

signals:
    // Whoever handles it shows the panel, at once: the launch that asked is
    // told it was shown once this returns.
    void reopenRequested();

private:
    enum class Answer { shown, none };
    // Asks whoever listens under the name to show its panel.
    Answer askToReopen(bool waitForAnswer);
    void listen();

    QString name_;
    std::optional<HeldFile> claim_;
    std::unique_ptr<LocalSocketServer> server_;
};

}  // namespace kivo
