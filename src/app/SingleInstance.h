#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace kivo {

// One running application per settings store. A second launch asks the
// first to show its main window (what clicking the application's icon does
// elsewhere) and then ends; without this a closed main window and no tray
// host would leave a process the user cannot reach. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the instance (the settings file's path).
    explicit SingleInstance(const QString& key);
    ~SingleInstance() override;

    // True when another instance answered and was asked to reopen; the
    // caller then ends. False when this process is now the one instance.
    bool handOver();

    static QString socketName(const QString& key);

signals:
    void reopenRequested();

private:
    QString name_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace kivo
