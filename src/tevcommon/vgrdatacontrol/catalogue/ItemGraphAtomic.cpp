/*
 * Provides the four fixed graph items as GraphAtomic objects. A table holds path, label and icon
 * file per kind, and the kind stored in an item selects the row that its getters read. Items are
 * made from a kind by the static makers, or from an id by the factory, which first checks the id's
 * path against the table.
 */
#include "vgrdatacontrol/catalogue/ItemGraphAtomic.h"

#include <QObject>

namespace Tev::VGRDataControl {

namespace {

struct ItemRow {
    const char* path;
    const char* label;
    const char* icon;
};

// Indexed by ItemGraphAtomic::Kind, so the rows must stay in the order of that enum: kind 3,
// DotNode, reads the "item_passthrough_node" row. A new kind needs a row here and a branch in
// kindOfPath().
constexpr ItemRow kItems[] = {
    {"item_pin", QT_TRANSLATE_NOOP("QObject", "Pin"), "graphatomic_pin.svg"},
    {"item_comment", QT_TRANSLATE_NOOP("QObject", "Comment"), "graphatomic_comment.svg"},
    {"item_frame", QT_TRANSLATE_NOOP("QObject", "Frame"), "graphatomic_frame.svg"},
    {"item_passthrough_node", QT_TRANSLATE_NOOP("QObject", "Dot Node"), "passthrough.svg"},
};
constexpr int kItemCount = int(sizeof(kItems) / sizeof(kItems[0]));

// Null for a kind outside the table, which the callers turn into an empty id, label or icon.
const ItemRow* rowOf(int kind)
{
    return kind >= 0 && kind < kItemCount ? &kItems[kind] : nullptr;
}

int kindOfPath(const QString& path)
{
    if (path == QLatin1String("item_pin"))
        return ItemGraphAtomic::Pin;
    if (path == QLatin1String("item_comment"))
        return ItemGraphAtomic::Comment;
    if (path == QLatin1String("item_passthrough_node"))
        return ItemGraphAtomic::DotNode;
    // Serves "item_frame" as well as unknown paths.
    return ItemGraphAtomic::Frame;
}

QString idOfKind(int kind)
{
    const ItemRow* row = rowOf(kind);
    return row ? AtomicId::make(QLatin1String(row->path)) : QString();
}

} // namespace

ItemGraphAtomic::ItemGraphAtomic(int kind) : GraphAtomic(idOfKind(kind)), m_itemKind(kind) {}

ItemGraphAtomic::ItemGraphAtomic(const QString& id) : GraphAtomic(id), m_itemKind(kindOfPath(AtomicId::pathOf(id))) {}

GraphAtomicSPtr ItemGraphAtomic::pin()
{
    return GraphAtomicSPtr(new ItemGraphAtomic(Pin));
}

GraphAtomicSPtr ItemGraphAtomic::comment()
{
    return GraphAtomicSPtr(new ItemGraphAtomic(Comment));
}

GraphAtomicSPtr ItemGraphAtomic::frame()
{
    return GraphAtomicSPtr(new ItemGraphAtomic(Frame));
}

GraphAtomicSPtr ItemGraphAtomic::dotNode()
{
    return GraphAtomicSPtr(new ItemGraphAtomic(DotNode));
}

QString ItemGraphAtomic::label() const
{
    const ItemRow* row = rowOf(m_itemKind);
    // The table only marks the label for translation; looking it up here, per call, follows the
    // current language.
    return row ? QObject::tr(row->label) : QString();
}

QStringList ItemGraphAtomic::keywords() const
{
    // Only the dot node has extra search words.
    if (m_itemKind != DotNode)
        return {};
    return {QStringLiteral("dot"), QObject::tr("splitter"), QObject::tr("reroute")};
}

QColor ItemGraphAtomic::color() const
{
    return QColor(225, 225, 225, 255);
}

QString ItemGraphAtomic::nodeType() const
{
    return QStringLiteral("item");
}

QIcon ItemGraphAtomic::icon() const
{
    const ItemRow* row = rowOf(m_itemKind);
    return row ? catalogueIcon(QLatin1String(row->icon)) : QIcon();
}

GraphAtomicSPtr ItemGraphAtomicFactory::fromId(const QString& id) const
{
    const QString path = AtomicId::pathOf(id);
    for (const ItemRow& row : kItems) {
        // The exact match keeps unknown paths from becoming frames through the constructor's
        // fallback; they give null instead.
        if (path == QLatin1String(row.path))
            return GraphAtomicSPtr(new ItemGraphAtomic(id));
    }
    return {};
}

QList<GraphAtomicSPtr> ItemGraphAtomicFactory::atomics() const
{
    return {ItemGraphAtomic::pin(), ItemGraphAtomic::comment(), ItemGraphAtomic::frame(), ItemGraphAtomic::dotNode()};
}

} // namespace Tev::VGRDataControl
