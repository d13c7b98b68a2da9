// How code without a user interface asks the user a yes-or-no question, or
// tells them something they should know without answering.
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
    // Shows an information box of the type (the GUI's message codes: info,
    // success, warning, error) with the text; returns at once. May be called
    // from any thread.
    virtual void showInformation(int messageType, const std::string& text) = 0;
};

// The process-wide implementation, null until one installs itself.
// Safe to call from any thread. Installing a service hands it the
// information that was told while there was none.
MessagingService_* messagingService();
void setMessagingService(MessagingService_* service);
// For a service about to be destroyed: uninstalls it when it is installed,
// then waits until every call into it made through requestConfirmation or
// informUser on another thread has returned. The service must first let its
// waiting questions go (they would wait for a user who is gone); a call on
// the calling thread itself (a question whose event loop destroys the
// service) is not waited for.
void leaveMessagingService(MessagingService_* service);

// Asks the installed service; with none there is nobody to ask: the question
// is logged and answered false.
bool requestConfirmation(const std::string& messageKey);

// The message types of showInformation.
enum class InformationType { Info = 0, Success = 1, Warning = 2, Error = 3 };

// Tells the installed service; with none (early in the start, before the
// window), the information waits for the next one installed. The oldest
// waiting texts are dropped past a few dozen.
void informUser(InformationType type, const std::string& text);

} // namespace Tev::CrucBase
