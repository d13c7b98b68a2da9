/*
 * Converts between a flat map with "/"-separated keys and a named node of nested lists in an
 * option tree. Reading walks the lists and joins their names into keys. Writing first sorts the
 * keys into an intermediate branch structure, builds a complete detached node from it, and only
 * then swaps that node into the tree under the modification context. The overload for a guarded
 * tree pointer chooses whose context that is: the caller's, an undoable command's, or a scratch
 * one.
 */
#include "vgrdatacontrol/TreeSettings.h"

#include "data/DataModifierAsync.h"
#include "data/HistoryScratch.h"
#include "data/ModificationContext.h"
#include "vgrdata/content/ContentSupport.h"

#include <QColor>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace Tev::VGRDataControl::TreeSettings {

namespace Content = Tev::VGRData::Content;

namespace {

// A list "a" holding a list "b" holding the text "c" gives the key "a/b/c". Other node types are
// ignored, an empty list leaves no key, and of two equal keys the later one wins.
void collect(const Content::Tree& tree, const QString& prefix, QVariantMap& values)
{
    for (std::size_t i = 0; i < tree.count(); ++i) {
        const Tev::Data::BaseObject* node = tree.at(i);
        if (const auto* list = dynamic_cast<const Content::TreeList*>(node)) {
            collect(list->tree, prefix + QString::fromStdString(list->name.value()) + QLatin1Char('/'), values);
        } else if (const auto* text = dynamic_cast<const Content::TreeValueStr*>(node)) {
            values.insert(prefix + QString::fromStdString(text->name.value()),
                          QString::fromStdString(text->value.value()));
        }
    }
}

QString valueText(const QVariant& value)
{
    // Colours are written with their alpha, so opaque red becomes "#ffff0000". Other types use
    // QVariant's own text form, which is empty for a type that has none.
    if (value.userType() == QMetaType::QColor) {
        const QColor color = value.value<QColor>();
        return color.isValid() ? color.name(QColor::HexArgb) : QString();
    }
    return value.toString();
}

// Groups keep the order of their first key; the map is sorted, so a group's
// keys are contiguous.
struct Branch {
    std::vector<std::pair<QString, QString>> leaves;
    // Children sit behind pointers because Branch is still incomplete here, and so that a
    // reference returned by child() stays valid when the vector grows.
    std::vector<std::pair<QString, std::unique_ptr<Branch>>> children;

    Branch& child(const QString& name)
    {
        for (auto& entry : children) {
            if (entry.first == name)
                return *entry.second;
        }
        children.emplace_back(name, std::make_unique<Branch>());
        return *children.back().second;
    }
};

// Writes a branch's own values before its subgroups, whatever their key order. Appending without
// history is fine because the tree being filled is not yet part of the document.
void fill(Content::Tree& tree, const Branch& branch)
{
    for (const auto& leaf : branch.leaves) {
        auto node = std::make_unique<Content::TreeValueStr>();
        Content::assignDetached(node->name, leaf.first.toStdString());
        Content::assignDetached(node->value, leaf.second.toStdString());
        tree.appendWithoutHistory(nullptr, std::move(node));
    }
    for (const auto& child : branch.children) {
        auto node = std::make_unique<Content::TreeList>();
        Content::assignDetached(node->name, child.first.toStdString());
        fill(node->tree, *child.second);
        tree.appendWithoutHistory(nullptr, std::move(node));
    }
}

} // namespace

QVariantMap read(const Content::Tree& tree, const QString& nodeName)
{
    QVariantMap values;
    for (std::size_t i = 0; i < tree.count(); ++i) {
        const auto* list = dynamic_cast<const Content::TreeList*>(tree.at(i));
        // Only the first list of that name counts, which is also the one that write replaces.
        if (list && QString::fromStdString(list->name.value()) == nodeName) {
            collect(list->tree, QString(), values);
            break;
        }
    }
    return values;
}

void write(Tev::Data::ModificationContext& context, Content::Tree& tree, const QString& nodeName,
           const QVariantMap& values)
{
    Branch root;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Empty parts are dropped, so "/a/b" and "a/b" name the same leaf. If both occur, both are
        // stored, and reading returns the value of "a/b", which sorts later. A key of slashes
        // alone is skipped.
        QStringList path = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (path.isEmpty())
            continue;
        const QString leaf = path.takeLast();
        Branch* branch = &root;
        // For "a/b/c" this descends through a to b, and c becomes a leaf there. A key "a" may
        // exist beside "a/b", as leaves and groups are kept apart.
        for (const QString& group : path)
            branch = &branch->child(group);
        branch->leaves.emplace_back(leaf, valueText(it.value()));
    }
    auto node = std::make_unique<Content::TreeList>();
    Content::assignDetached(node->name, nodeName.toStdString());
    fill(node->tree, root);

    // Defaults to the end, so a missing node is appended. When found at position 2, say, the old
    // node is erased and the new one inserted at 2, keeping its siblings in order.
    std::size_t index = tree.count();
    for (std::size_t i = 0; i < tree.count(); ++i) {
        const auto* list = dynamic_cast<const Content::TreeList*>(tree.at(i));
        if (list && QString::fromStdString(list->name.value()) == nodeName) {
            index = i;
            tree.erase(context, i, 1);
            break;
        }
    }
    std::vector<std::unique_ptr<Tev::Data::BaseObject>> inserted;
    inserted.push_back(std::move(node));
    tree.insert(context, index, inserted);
}

bool write(const Tev::Data::SecuredPtr<Content::Tree>& tree, const QString& nodeName, const QVariantMap& values,
           Tev::Data::ModificationContext* context)
{
    if (!tree)
        return false;
    // The change joins the caller's modification, so no separate undo step arises.
    if (context) {
        write(*context, *tree, nodeName, values);
        return true;
    }
    // Captures copies and tests the tree again, so the body depends neither on this call's
    // arguments nor on the tree still existing when it runs.
    auto body = [tree, nodeName, values](Tev::Data::ModificationContext& own) {
        if (!tree)
            return false;
        write(own, *tree, nodeName, values);
        return true;
    };
    if (QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance()) {
        const Tev::Core::ICommand::SPtr command =
            modifier->executeDataModification(body, QObject::tr("Write new Tree values"), QString());
        // A null command is how a failed modification shows up here.
        return command != nullptr;
    }
    // No undo stack in this process: the write still happens, only not undoably.
    Tev::Data::ModificationContext own(std::make_shared<Tev::Data::HistoryScratch>());
    return body(own);
}

} // namespace Tev::VGRDataControl::TreeSettings
