/*
 * Makes the panel's types known to Qt in two ways. The meta-type calls let enums, values and
 * pointers travel in a QVariant and through queued connections, and the QML calls let documents
 * that import QQCrucivel 1.0 use the types by name.
 */
#include "stack/registration/StackQmlRegistration.h"

#include "stack/items/QQEvaluationGraphDebug.h"
#include "stack/items/QQTree.h"
#include "stack/models/ImageImportDataModel.h"
#include "stack/models/StackDataModel.h"
#include "stack/models/StackDataModelRoles.h"
#include "stack/models/TreeDataModel.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetReference.h"

#include "data/objects/FieldEvent.h"

#include <QtQml>

namespace Tev::MetaCompositing {

void registerQmlTypes()
{
    // The name is spelled with all its namespaces because Qt also looks meta-types up by text, as
    // written in a signature.
    qRegisterMetaType<StackDataModelRoles::ImageDropType>(
        "Tev::MetaCompositing::StackDataModelRoles::ImageDropType");
    qRegisterMetaType<StackDataModelRoles::InsertionDirection>(
        "Tev::MetaCompositing::StackDataModelRoles::InsertionDirection");
    qRegisterMetaType<StackDataModelRoles::NodeStatus>("Tev::MetaCompositing::StackDataModelRoles::NodeStatus");
    qRegisterMetaType<Tev::Data::FieldEvent>();
    qRegisterMetaType<Tev::RenderableBase::Usage>();
    qRegisterMetaType<ImageImportDataModel*>();
    qRegisterMetaType<ImageUsagesDataModel*>();
    qRegisterMetaType<Tev::Assets::AssetReference*>();
    qRegisterMetaType<QSharedPointer<QUndoStack>>();
    qRegisterMetaType<StackDataModel*>();
    qRegisterMetaType<TreeDataModel*>();
    // Module, version and type name are what QML documents refer to, so changing one here breaks
    // their imports.
    qmlRegisterType<QQEvaluationGraphDebug>("QQCrucivel", 1, 0, "QQEvaluationGraphDebug");
    qmlRegisterType<QQTree>("QQCrucivel", 1, 0, "QQTree");
    qmlRegisterType<StackDataModelRoles>("QQCrucivel", 1, 0, "StackDataModelRoles");
    qmlRegisterType<UsageRoles>("QQCrucivel", 1, 0, "UsageRoles");
}

} // namespace Tev::MetaCompositing
