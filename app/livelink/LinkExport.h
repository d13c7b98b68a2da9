// Turns load and update requests for cooked archives into Qt signals. The
// signals are emitted on the library thread that delivered the message;
// receivers in other threads get them queued.
#pragma once

#include "livelink/LinkApplication.h"

#include <QString>

namespace Tev::Link::Qt {

class LinkExport : public LinkApplication {
    Q_OBJECT
public:
    explicit LinkExport(QObject* parent = nullptr);
    ~LinkExport() override;

    LinkApplication* createModule() override;
    void releaseModule() override;

    // The object that receives messages now, or null.
    static LinkExport* currentInstance();

signals:
    void recvLoadVgrar(uint context, const QString& message);
    void recvUpdateVgrar(uint context, const QString& message);

private:
    static void forwardLoad(std::uint32_t context, const std::uint32_t* id, const char* text);
    static void forwardUpdate(std::uint32_t context, const std::uint32_t* id, const char* text);
};

} // namespace Tev::Link::Qt
