/*
 * Stores both pointers without owning the objects and notifies after the store, so a binding that
 * re-reads the property gets the new one.
 */
#include "context/GlobalScope.h"

namespace Tev::CrucGUI {

GlobalScope::GlobalScope(QQuickItem* parent)
    : QQuickItem(parent)
{
}

GlobalScope::~GlobalScope() = default;

void GlobalScope::setMaterialListItemMenu(QObject* menu)
{
    m_materialListItemMenu = menu;
    emit materialListItemMenuChanged();
}

void GlobalScope::setImageFileDialog(QObject* dialog)
{
    m_imageFileDialog = dialog;
    emit imageFileDialogChanged();
}

} // namespace Tev::CrucGUI
