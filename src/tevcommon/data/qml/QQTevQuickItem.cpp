/*
 * Gives each item a private part, either a plain one or one passed in by a subclass.
 */
#include "data/qml/QQTevQuickItem.h"

namespace Tev::QtUtils {

QQTevQuickItemPrivate::QQTevQuickItemPrivate(QQTevQuickItem* item)
    : QObject(nullptr)
    , m_item(item)
{
}

// The part has no QObject parent, so the item's destructor must delete it.
QQTevQuickItemPrivate::~QQTevQuickItemPrivate() = default;

QQTevQuickItem::QQTevQuickItem(QQuickItem* parent)
    : QQuickItem(parent)
    , d_ptr(new QQTevQuickItemPrivate(this))
{
}

QQTevQuickItem::QQTevQuickItem(QQTevQuickItemPrivate* privatePart, QQuickItem* parent)
    : QQuickItem(parent)
    , d_ptr(privatePart)
{
}

QQTevQuickItem::~QQTevQuickItem()
{
    delete d_ptr;
    d_ptr = nullptr;
}

} // namespace Tev::QtUtils
