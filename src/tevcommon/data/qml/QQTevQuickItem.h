// The common base of the program's Qt Quick items: it owns a private part that
// subclasses may extend.
#pragma once

#include <QObject>
#include <QQuickItem>

namespace Tev::QtUtils {

class QQTevQuickItem;

// The state of a QQTevQuickItem; item classes derive their private parts from it.
class QQTevQuickItemPrivate : public QObject {
    Q_OBJECT
public:
    explicit QQTevQuickItemPrivate(QQTevQuickItem* item);
    ~QQTevQuickItemPrivate() override;

    QQTevQuickItem* item() const { return m_item; }

private:
    QQTevQuickItem* m_item;
};

class QQTevQuickItem : public QQuickItem {
    Q_OBJECT
public:
    explicit QQTevQuickItem(QQuickItem* parent = nullptr);
    ~QQTevQuickItem() override;

protected:
    // Takes ownership of a private part made by a subclass.
    QQTevQuickItem(QQTevQuickItemPrivate* privatePart, QQuickItem* parent);

    QQTevQuickItemPrivate* d_ptr;
};

} // namespace Tev::QtUtils
