// How code without a user interface asks the user a yes-or-no question.
// The GUI installs one implementation; callers read it through messagingService()
// and treat a null pointer as "nobody to ask".
#pragma once

#include <string>

namespace Tev::CrucBase {

class MessagingService_ {
public:
    virtual ~MessagingService_() = default;
    // Shows the question named by the message key and blocks until the user
    // answers; true means go on.
    virtual bool requestConfirmation(const std::string& messageKey) = 0;
};

// The process-wide implementation, null until one installs itself.
// Safe to call from any thread.
MessagingService_* messagingService();
void setMessagingService(MessagingService_* service);

// Asks the installed service; with none there is nobody to ask: the question
// is logged and answered false.
bool requestConfirmation(const std::string& messageKey);

} // namespace Tev::CrucBase
