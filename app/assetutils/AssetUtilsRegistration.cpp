/*
 * Makes asset references and the item types known to Qt; run it before loading QML that imports
 * them.
 */
#include "assetutils/AssetUtilsRegistration.h"

#include "assetutils/QQFileInfo.h"
#include "assetutils/QQLauncherLink.h"

#include "assets/AssetReference.h"

#include <QMetaType>

namespace Tev::CrucGUI {

void registerAssetUtilsQmlTypes()
{
    qRegisterMetaType<Tev::Assets::AssetReference*>();
    QQFileInfo::registerQmlTypes();
    QQLauncherLink::registerQmlTypes();
}

} // namespace Tev::CrucGUI
