// The desktop program's single-instance guard: the running instance stores its
// process ID in the application settings and listens on a server named after
// it; a later instance finds that server, sends its arguments and ends.
// Main thread only.
#pragma once

#include "ipc/communication/IPC.h"

namespace Tev::AppUtils {

class IPC : public Tev::Communication::IPC {
    Q_OBJECT
public:
    explicit IPC(QObject* parent = nullptr);
    ~IPC() override;

    static QString serverNameFor(const QString& pid);
    // The settings key of the running instance's process ID.
    static const QString& instancePidKey();

    bool findRunningInstance(QString& serverName) const;
    void sendArguments(const QStringList& arguments, const QString& serverName) const;
    bool registerThisInstance();
    bool unregisterInstance() override;

protected:
    void onArgumentsReceived(const TStringListTable& args) override;
};

} // namespace Tev::AppUtils
