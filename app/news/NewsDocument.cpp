/*
 * Each constructor hands its own kind constant up to Item, which keeps it unchanged, so kind()
 * matches the class that was constructed.
 */
#include "news/NewsDocument.h"

namespace Tevqt::News::NewsDocument {

Item::Item(Kind kind)
    : m_kind(kind)
{
}

Item::~Item() = default;

Composite::Composite()
    : Item(CompositeKind)
{
}

Composite::Composite(Kind kind)
    : Item(kind)
{
}

Text::Text()
    : Item(TextKind)
{
}

List::List()
    : Composite(ListKind)
{
}

Title::Title()
    : Composite(TitleKind)
{
}

Group::Group()
    : Composite(GroupKind)
{
}

} // namespace Tevqt::News::NewsDocument
