#include "vgrdatacontrol/behaviours/PropagateIdentifierToUrl.h"

#include "vgrdatacontrol/behaviours/AffectedPathDialog.h"
#include "core/components/ComponentsTable.h"
#include "data/tree/Attribute.h"
#include "data/modifications/DataModifierAsync.h"
#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QApplication>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

namespace {

PropagateIdentifierToUrl::Answerer& answererSlot()
{
    static PropagateIdentifierToUrl::Answerer answerer;
    return answerer;
}

} // namespace

QString urlBeforeRename(const QString& newUrl, const QString& newIdentifier, const QString& oldIdentifier)
{
    // Identifiers sit in URLs percent-encoded: count and replace the encoded
    // forms, so a name holding "/" or "?" cannot cut into the path.
    const QString encodedNew = PkgUrl::encodeText(newIdentifier);
    const int slash = newUrl.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || newUrl.mid(slash + 1, encodedNew.size()) != encodedNew)
        return QString();
    QString oldUrl = newUrl;
    oldUrl.replace(slash + 1, encodedNew.size(), PkgUrl::encodeText(oldIdentifier));
    return oldUrl;
}

PropagateIdentifierToUrl::PropagateIdentifierToUrl()
{
    m_identifierBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onIdentifierChanged(message); });
}

bool PropagateIdentifierToUrl::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::Graph*>(object) || dynamic_cast<const Content::Function*>(object) ||
           dynamic_cast<const Content::Resource*>(object) || dynamic_cast<const Content::Group*>(object);
}

void PropagateIdentifierToUrl::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* item = dynamic_cast<Content::ContentObjectBase*>(object);
    if (!item)
        return;
    item->identifier().addListener(&m_identifierBridge);
    m_lastIdentifier = QString::fromStdString(item->identifier().value());
}

void PropagateIdentifierToUrl::onIdentifierChanged(const Tev::Data::DataMessage& message)
{
    const auto* attribute = dynamic_cast<const Tev::Data::Attribute<std::string>*>(message.object.get());
    if (!attribute)
        return;
    const QString identifier = QString::fromStdString(attribute->value());
    if (identifier == m_lastIdentifier)
        return;
    // Undo and redo restore the references with the identifier: no question.
    if (message.context && message.context->isReplay()) {
        m_lastIdentifier = identifier;
        return;
    }
    const QString newUrl = PkgUrl::fromObject(attribute->parent());
    const QString oldUrl = urlBeforeRename(newUrl, identifier, m_lastIdentifier);
    QStringList offered;
    const QStringList urls = oldUrl.isEmpty() ? QStringList() : askAffectedUrls(newUrl, oldUrl, &offered);
    m_lastIdentifier = identifier;
    if (urls.isEmpty() || !message.context)
        return;
    const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    if (!manager)
        return;
    // An answer holder by holder says which copy of a URL was left unchecked.
    if (urls.size() == offered.size()) {
        QList<bool> chosen;
        for (int index = 0; index < urls.size(); ++index)
            chosen << (!urls.at(index).isEmpty() && urls.at(index) == offered.at(index));
        manager->replaceChosenReferences(*message.context, chosen, newUrl, oldUrl);
        return;
    }
    manager->replaceUrlPrefix(*message.context, manager->packagesList(), urls, newUrl, oldUrl);
}

QStringList PropagateIdentifierToUrl::askAffectedUrls(const QString& newUrl, const QString& oldUrl,
                                                      QStringList* offered) const
{
    if (newUrl == oldUrl)
        return {};
    const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    if (!manager)
        return {};
    const QStringList affected = manager->referencingUrls(oldUrl);
    if (offered)
        *offered = affected;
    if (affected.isEmpty())
        return {};
    // The question is asked in the middle of the renaming modification; the
    // dialog's event loop must not start another edit meanwhile.
    const Tev::Data::EditsBlocker blocker(Tev::Data::DataModifierAsync::instance());
    const Answerer& answerer = answererSlot();
    return answerer ? answerer(affected, newUrl, oldUrl) : defaultAnswer(affected, newUrl, oldUrl);
}

void PropagateIdentifierToUrl::setAnswerer(Answerer answerer)
{
    answererSlot() = std::move(answerer);
}

QStringList PropagateIdentifierToUrl::defaultAnswer(const QStringList& urls, const QString& newUrl,
                                                    const QString& oldUrl)
{
    // Without a widget application there is nobody to ask.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return urls;
    Tev::Gui::AffectedPathDialog dialog(urls, newUrl, oldUrl);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedPaths().isEmpty())
        return QStringList();
    // Holder by holder, so that unchecking one copy of a URL keeps that copy.
    QStringList answer;
    const QList<bool> checked = dialog.checkedStates();
    for (int index = 0; index < urls.size(); ++index)
        answer << (index < checked.size() && checked.at(index) ? urls.at(index) : QString());
    return answer;
}

} // namespace Tev::VGRDataControl::Behavior
