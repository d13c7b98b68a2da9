// The graph items every editor offers besides nodes: pin, comment, frame
// and dot node, the same in every kind of graph.
#pragma once

#include "vgrdatacontrol/catalogue/GraphAtomic.h"

namespace Tev::VGRDataControl {

class ItemGraphAtomic : public GraphAtomic {
public:
    enum Kind { Pin = 0, Comment = 1, Frame = 2, DotNode = 3 };

    // A kind outside 0 to 3 gives an empty id.
    explicit ItemGraphAtomic(int kind);
    // The kind comes from the path; an unknown path reads as a frame.
    explicit ItemGraphAtomic(const QString& id);

    static GraphAtomicSPtr pin();
    static GraphAtomicSPtr comment();
    static GraphAtomicSPtr frame();
    static GraphAtomicSPtr dotNode();

    int itemKind() const { return m_itemKind; }

    QString label() const override;
    QStringList keywords() const override;
    QColor color() const override;
    QString nodeType() const override;
    QIcon icon() const override;

private:
    const int m_itemKind;
};

class ItemGraphAtomicFactory : public GraphAtomicFactory {
public:
    GraphAtomicSPtr fromId(const QString& id) const override;
    QList<GraphAtomicSPtr> atomics() const override;
};

} // namespace Tev::VGRDataControl
