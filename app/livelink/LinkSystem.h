// Turns the library's connection notices into Qt signals. The signals are
// emitted on the library thread that delivered the notice; receivers in
// other threads get them queued.
#pragma once

#include "livelink/LinkApplication.h"

#include <QString>

namespace Tev::Link::Qt {

class LinkSystem : public LinkApplication {
    Q_OBJECT
public:
    explicit LinkSystem(QObject* parent = nullptr);
    ~LinkSystem() override;

    LinkApplication* createModule() override;
    void releaseModule() override;

    static LinkSystem* currentInstance();

signals:
    // Twice per connection: the peer's hello and its reply, both with its name.
    void recvConnectionEstablished(uint context, const QString& message);
    void recvConnectionClosed(uint context, const QString& message);

private:
    static void forwardEstablished(std::uint32_t context, const std::uint32_t* id, const char* text);
    static void forwardClosed(std::uint32_t context, const std::uint32_t* id, const char* text);
};

} // namespace Tev::Link::Qt
