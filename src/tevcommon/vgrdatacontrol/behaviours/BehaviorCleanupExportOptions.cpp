#include "vgrdatacontrol/behaviours/BehaviorCleanupExportOptions.h"

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

bool BehaviorCleanupExportOptions::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::UVSetMaterialMap*>(object) != nullptr;
}

void BehaviorCleanupExportOptions::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    m_optionsController.reset();
    auto* map = dynamic_cast<Content::UVSetMaterialMap*>(object);
    if (!map)
        return;
    m_optionsController = std::make_unique<UVSetMaterialMapController>(UVSetMaterialMapController::MapBox(map));
    m_optionsController->changedSignal.connect(
        [this](const Tev::Data::DataMessage& message) { onMapChanged(message); });
}

void BehaviorCleanupExportOptions::onMapChanged(const Tev::Data::DataMessage& message)
{
    // Without a context there is no step the removal could belong to; undo
    // and redo bring back the removals along with the user's edit.
    if ((message.kinds & Tev::Data::DataMessage::ChildChanged) && message.context && !message.context->isReplay())
        cleanup(*message.context);
}

void BehaviorCleanupExportOptions::cleanup(Tev::Data::ModificationContext& context)
{
    if (!m_optionsController)
        return;
    const QSet<QString> used = m_optionsController->usedUrls();
    for (const QString& url : m_optionsController->options.urls()) {
        // Stored URLs compare untrimmed: one kept with blanks is never in use.
        if (!used.contains(url))
            m_optionsController->options.removeOptionsInContext(PkgUrl(url), context);
    }
}

} // namespace Tev::VGRDataControl::Behavior
