// Keeps the references to a graph, function, resource or folder in step with
// its identifier: when the identifier changes, the loaded packages' URLs that
// named the old address are offered to the user, and the chosen ones are
// rewritten inside the modification that changed the identifier, so one undo
// restores both. One behaviour per object, living while the object is in the
// document tree. Main thread only.
#pragma once

#include "data/listeners/DataMessage.h"
#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace Tev::VGRDataControl::Behavior {

class PropagateIdentifierToUrl {
public:
    // Given the referring URLs (one per holder, so a URL held twice is listed
    // twice), the new URL and the old one, returns those to rewrite: either
    // the list itself with an empty text in place of each holder to leave as
    // it is, or only the chosen URLs; an empty list rewrites nothing.
    using Answerer = std::function<QStringList(const QStringList& urls, const QString& newUrl, const QString& oldUrl)>;

    PropagateIdentifierToUrl();

    static bool accepts(const Tev::Data::BaseObject* object);

    // Binds the behaviour to an accepted object; the context is not needed.
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context = nullptr);
    void onIdentifierChanged(const Tev::Data::DataMessage& message);
    // `offered`, when given, receives the URLs the question listed.
    QStringList askAffectedUrls(const QString& newUrl, const QString& oldUrl, QStringList* offered = nullptr) const;

    const QString& lastIdentifier() const { return m_lastIdentifier; }

    // The process-wide answerer; an empty one restores the default: the
    // affected path dialog under a widget application, otherwise every URL
    // (the dialog's answer when accepted untouched).
    static void setAnswerer(Answerer answerer);
    static QStringList defaultAnswer(const QStringList& urls, const QString& newUrl, const QString& oldUrl);

private:
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged> m_identifierBridge;
    QString m_lastIdentifier;
};

// The URL before a rename: newUrl with the identifier that ends its path
// (before any query) replaced by the old one, both in their URL-encoded form.
QString urlBeforeRename(const QString& newUrl, const QString& newIdentifier, const QString& oldIdentifier);

} // namespace Tev::VGRDataControl::Behavior
