// The rich-text document of a news record: composites (lists, titles, groups)
// of text items, in document order. A node may sit under several parents (the
// feed's aliases), so a document is a directed acyclic graph without parent
// links, held through std::shared_ptr. Not synchronised.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tevqt::News::NewsDocument {

class Item {
public:
    enum Kind { CompositeKind = 0, TextKind = 1, ListKind = 2, TitleKind = 3, GroupKind = 4 };

    explicit Item(Kind kind);
    virtual ~Item();

    Kind kind() const { return m_kind; }

    std::unordered_map<std::string, std::string> attributes;

private:
    Kind m_kind;
};

class Composite : public Item {
public:
    Composite();

    std::vector<std::shared_ptr<Item>> children;

protected:
    explicit Composite(Kind kind);
};

// The markup of one text element of the feed.
class Text : public Item {
public:
    Text();

    QString text;
};

class List : public Composite {
public:
    List();
};

class Title : public Composite {
public:
    Title();
};

class Group : public Composite {
public:
    Group();

    QString title;
};

} // namespace Tevqt::News::NewsDocument
