/*
 * Owns the list of open packages and keeps three things in step: the list itself, the table that
 * maps each package to a uid and a file path, and the dependencies and URLs that refer to packages
 * by uid. A loaded package is unlisted until addPackages settles its uid, makes its entry and
 * inserts it. Where the command manager and the data modifier both exist, listing and unlisting go
 * through the undo history; otherwise a scratch history stands in. The URL functions work on the
 * absolute form, which names the package by uid, and store a package's own references without it.
 */
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"
#include "core/urls/UrlUtils.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "data/modifications/ModificationDelivery.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PackageEntryTable.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <map>

namespace Tev::VGRDataControl {

using Tev::Data::BaseObject;
using Tev::Data::DataMessage;
using Tev::Data::ModificationContext;
using Tev::VGRData::Content::Dependency;
using Tev::VGRData::Content::Package;
using Tev::VGRData::Content::PackagesList;
using TextAttribute = Tev::Data::Attribute<std::string>;

namespace {

// Stands in a dependency's file name for the package that holds the dependency, so the entry does
// not have to follow that package's path. referencePackage writes it; remapDependencyUid and
// resolveDependencies compare against it.
const char himself[] = "?himself";
// The format this program writes: the one the last updater of the chain
// brings a file to.
const char kNewPackageFormatVersion[] = "1.1.0.201904";

// The dependency's position in the package's list; the list's count when
// the package does not hold it.
std::size_t positionOf(const Package& package, const Dependency* dependency)
{
    for (std::size_t index = 0; index < package.dependencies.count(); ++index) {
        if (package.dependencies.at(index) == dependency)
            return index;
    }
    return package.dependencies.count();
}

// A package's dependency entries follow the references its content makes.
// When a reference comes or goes while an edit delivers its messages, the
// entry changes in that edit's context: one undo takes back both and a redo
// brings both. Without an undo service there is no step to join.
ModificationContext* runningEdit()
{
    if (!Tev::Data::DataModifierAsync::instance() || !Tev::Core::ICommandManager::instance())
        return nullptr;
    // A null answer means that no edit is delivering, and the callers then make the change in a
    // step of their own.
    return Tev::Data::deliveringContext();
}

// Keeps a listed package's entry in step with undo and redo of its listing.
// The manager is watched: a command kept in a history may outlive it.
class PackageEntryCommand : public Tev::Core::UndoableCommand {
public:
    PackageEntryCommand(PackagesListManager* manager, Package* package) : m_manager(manager), m_package(package) {}

    // Each command remembers the uid and path of a single package, so two of them cannot be folded
    // into one.
    bool canMergeWith(const Tev::Core::ICommand::SPtr&) const override { return false; }

protected:
    bool removeEntry()
    {
        PackageEntryTable* table = m_manager ? m_manager->entryTable() : nullptr;
        const PackageEntry* entry = table ? table->entryForPackage(m_package.get()) : nullptr;
        if (!entry)
            return true;
        // Both values are copied before the entry goes, because restoreEntry needs them to bring
        // the package back under the same uid and path. A package without an entry leaves them as
        // they were and still counts as success.
        m_uid = entry->uid();
        m_filePath = entry->filePath();
        table->removeEntry(m_package.get());
        return true;
    }

    bool restoreEntry()
    {
        // A refused entry (its uid or path was taken meanwhile) leaves the
        // package without one; the step itself still succeeded.
        if (m_manager && m_package)
            m_manager->entryTable()->addEntry(m_uid, m_filePath, m_package);
        return true;
    }

private:
    QPointer<PackagesListManager> m_manager;
    PackageEntry::PackageBox m_package;
    unsigned int m_uid = 0;
    QString m_filePath;
};

// Redo restores what the preceding undo saved: until removeEntry has run, the command holds
// neither uid nor path.
class ReferencePackageCommand : public PackageEntryCommand {
public:
    using PackageEntryCommand::PackageEntryCommand;
    // The entry already exists when the package is listed.
    bool execute() override { return true; }
    QString name() const override { return QStringLiteral("Reference package"); }
    bool undo() override { return removeEntry(); }
    bool redo() override { return restoreEntry(); }
};

// The mirror of the command above: the entry is dropped, and its uid and path saved, on execution,
// and undo puts it back.
class UnreferencePackageCommand : public PackageEntryCommand {
public:
    using PackageEntryCommand::PackageEntryCommand;
    bool execute() override { return removeEntry(); }
    QString name() const override { return QStringLiteral("Unreference package"); }
    bool undo() override { return restoreEntry(); }
};

// Appends each package, not yet held anywhere, to the list with history.
QList<PackagesListManager::PackageBox> appendPackages(PackagesList& list, ModificationContext& context,
                                                      const QList<Package*>& packages)
{
    QList<PackagesListManager::PackageBox> added;
    for (Package* package : packages) {
        // A package that already has a parent belongs to someone else; wrapping it in a unique_ptr
        // below would give it a second owner.
        if (!package || package->parent())
            continue;
        // Read again for each package, as the list grows: with three packages listed, two new ones
        // go to positions 3 and 4. placeAt takes over the ownership, then insertItem reports the
        // insertion through the context.
        const quint64 index = list.content.count();
        list.content.placeAt(index, std::unique_ptr<BaseObject>(package));
        list.content.insertItem(context, index, package);
        added.append(PackagesListManager::PackageBox(package));
    }
    return added;
}

void erasePackages(PackagesList& list, ModificationContext& context, const QList<PackagesListManager::PackageBox>& boxes)
{
    for (const PackagesListManager::PackageBox& box : boxes) {
        // The position is searched anew for each box, since every erase moves the packages behind
        // it forward by one.
        for (std::size_t index = 0; index < list.content.count(); ++index) {
            if (list.content.at(index) == box.get()) {
                list.content.erase(context, index, 1);
                break;
            }
        }
    }
}

bool withHistory()
{
    return Tev::Core::ICommandManager::instance() && Tev::Data::DataModifierAsync::instance();
}

QString textOf(const TextAttribute& attribute)
{
    return QString::fromStdString(attribute.value());
}

// A fresh list uid: time plus the shared counter, stepped on while taken.
unsigned int newPackageUid(const PackageEntryTable& table, const QList<PackageLoadItem>& items)
{
    // The predicate answers true for a uid that is taken. The uids of the other items in the same
    // call count too, although they may not be in the table yet; otherwise a fresh uid could
    // displace an item that would have kept its own.
    return drawUid([&](unsigned int uid) {
        if (table.entryForUid(uid))
            return true;
        for (const PackageLoadItem& item : items) {
            if (item.uid == uid)
                return true;
        }
        return false;
    });
}

// Moves the owner's dependency on the item from its old uid to the new one
// and notes the owner's URLs that name the old uid.
// "?himself" names the item's package only when the owner is that package.
void remapDependencyUid(const PackageLoadItem& item, unsigned int uid, std::map<TextAttribute*, unsigned int>& rewrites,
                        bool byHimself = true)
{
    // Nothing has to move without an owner, without an old uid, or when the uid stays the same.
    Package* owner = item.owner.get();
    if (!owner || item.uid == 0 || item.uid == uid)
        return;
    Dependency* matched = nullptr;
    for (std::size_t index = 0; index < owner->dependencies.count(); ++index) {
        Dependency* dependency = owner->dependencies.elementAt(index);
        const QString name = textOf(dependency->filename);
        const bool named = (byHimself && name == QLatin1String(himself)) || name == item.filePath;
        // Uid and name must both fit. The uid is local to the owner's file, so the name is what
        // ties the dependency to this very item.
        if (dependency->uid.value() == item.uid && named) {
            matched = dependency;
            break;
        }
    }
    if (!matched)
        return;
    // The dependency changes at once, the URLs are only noted. If one item moves from 5 to 8 and a
    // later one from 8 to 9, URLs rewritten immediately to 8 would be caught by the second pass
    // and end at 9. addPackages applies the notes after its last item.
    Tev::VGRData::Content::assignDetached<unsigned int>(matched->uid, uid);
    visitObjectTree(
        owner,
        [&](BaseObject* object) {
            auto* attribute = dynamic_cast<TextAttribute*>(object);
            if (!attribute)
                return true;
            const QString text = textOf(*attribute);
            PkgUrl::Segments segments;
            if (PkgUrl::parse(text, segments) && PkgUrl::dependencyUid(text) == item.uid)
                rewrites[attribute] = uid;
            return true;
        },
        PreOrder);
}

// Attributes whose text may be an object URL.
bool holdsUrl(const TextAttribute& attribute)
{
    // Some of these names belong to fields that can hold ordinary text, so a hit only means that
    // the value could be a URL. The callers still test the text itself before changing it.
    const Tev::Data::MemberMeta& meta = attribute.meta();
    return meta.name == QLatin1String("path") || meta.name == QLatin1String("constantValueString") ||
           meta.name == QLatin1String("value") || (meta.valueFlags & Tev::Data::MemberMeta::UrlValue) != 0;
}

template <class F>
void visitUrlAttributes(BaseObject* root, F&& visit)
{
    // The visitor never stops the walk, and the order depends only on the tree.
    // replaceChosenReferences relies on that to count the same positions as referencingUrls.
    visitObjectTree(
        root,
        [&](BaseObject* object) {
            auto* attribute = dynamic_cast<TextAttribute*>(object);
            if (attribute && holdsUrl(*attribute))
                visit(*attribute);
            return true;
        },
        PreOrder);
}

} // namespace

PackagesListManager::PackagesListManager() : QObject(nullptr), m_packagesList(std::make_unique<PackagesList>())
{
    // Each bridge answers for its own kind, so a message that carries both
    // announces every package once.
    m_insertions.signal.connect(
        [this](const DataMessage& message) { onPackagesListChanged(message, DataMessage::Inserted); });
    m_removals.signal.connect(
        [this](const DataMessage& message) { onPackagesListChanged(message, DataMessage::Removed); });
    m_packagesList->content.addListener(&m_insertions);
    m_packagesList->content.addListener(&m_removals);
}

PackagesListManager::~PackagesListManager()
{
    // Unlisted directly: commands kept in an undo history would outlive the
    // list they refer to.
    entryTable()->clear();
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // The scratch history ends with this block, so unlisting the packages here leaves no undo
        // step behind.
        erasePackages(*m_packagesList, context, packages());
    }
    m_packagesList.reset();
}

PackageEntryTable* PackagesListManager::entryTable() const
{
    return packageEntryTable(m_packagesList.get());
}

void PackagesListManager::onPackagesListChanged(const DataMessage& message, quint32 kind)
{
    for (const Tev::Data::ChangeRecord* change : message.changes) {
        // One message may carry changes to other targets or of another kind; both are filtered out
        // here, which leaves each bridge only its own kind.
        if (!change || change->target != &m_packagesList->content || quint32(change->kind) != kind)
            continue;
        const auto* package = dynamic_cast<const Package*>(change->object);
        // Looked up at the moment of delivery: the signal carries null when the package has no
        // entry, as after a removal that dropped the entry first.
        const PackageEntry* entry = package ? entryTable()->entryForPackage(package) : nullptr;
        if (kind == DataMessage::Inserted)
            emit packageAdded(entry);
        else
            emit packageRemoved(entry);
    }
}

// Reads a package without listing it or giving it an entry; addPackages does both. An empty box
// and `failed` set to 1 report that the read gave nothing.
PackagesListManager::PackageBox PackagesListManager::load(const QString& path, int* failed,
                                                          Tev::Core::ProgressCB* progress,
                                                          const PackageReader::ConfirmCallback& confirm,
                                                          const Converters* converters,
                                                          QSharedPointer<Tev::Core::Report>* report, bool* updated,
                                                          int& flags)
{
    // A sub-report is made only when the caller supplied a report, and it is attached further down
    // only if the read put something into it, so an uneventful load adds no empty node.
    QSharedPointer<Tev::Core::Report> subReport;
    if (report && *report)
        subReport = QSharedPointer<Tev::Core::Report>::create(QFileInfo(path).fileName(), 0);
    const QString tested = Tev::Core::UrlUtils::upperCaseDriveLetter(path);
    const int schemeEnd = tested.indexOf(QLatin1String("://"));
    const QUrl url = schemeEnd > 0 ? QUrl(path, QUrl::TolerantMode) : QUrl::fromLocalFile(path);
    Package* package = nullptr;
    {
        std::unique_ptr<InterfaceDB> database = InterfaceDB::create();
        package = PackageReader::read(database, url, subReport, progress, confirm, converters, updated,
                                      quint8(flags));
    }
    if (subReport && !subReport->children().isEmpty())
        (*report)->addChild(subReport);
    if (failed)
        *failed = package ? 0 : 1;
    return PackageBox(package);
}

PackagesListManager::PackageBox PackagesListManager::createPackage(const QString& identifier)
{
    std::unique_ptr<Package> package =
        Package::create(identifier.isEmpty() ? QStringLiteral("Unsaved Package") : identifier, QString());
    // Each new package gets its own file uid, even when several are created with the same
    // identifier.
    Tev::VGRData::Content::assignDetached(package->fileUID, QUuid::createUuid().toString().toStdString());
    // Without a format version a saved new package could not be read again.
    Tev::VGRData::Content::assignDetached(package->formatVersion, std::string(kNewPackageFormatVersion));
    return PackageBox(package.release()); // the caller's until it is listed
}

// Settles the uid of each item against the table. Uid and path both known: the item is skipped.
// Path known under another uid: references move to that uid and the loaded copy is not listed. Uid
// held by another file, or zero: a fresh uid is drawn. Otherwise the item keeps its own. For
// example, an item with uid 5 whose file is listed under 9 has its owner's references moved from 5
// to 9; if 5 belongs to a different file instead, the item is listed under a new uid.
QList<PackagesListManager::PackageBox> PackagesListManager::addPackages(const QList<PackageLoadItem>& items)
{
    PackageEntryTable* table = entryTable();
    QList<Package*> collected;
    std::map<TextAttribute*, unsigned int> rewrites;
    for (const PackageLoadItem& item : items) {
        if (!item.package)
            continue;
        unsigned int uid = item.uid;
        bool kept = false;
        bool fresh = item.uid == 0;
        if (!fresh) {
            const PackageEntry* sameUid = table->entryForUid(item.uid);
            const PackageEntry* sameFile = table->entryForFile(item.filePath);
            // The same file under the same uid is already listed, so the owner's references are
            // right as they stand.
            if (sameUid && sameUid->filePath() == item.filePath)
                continue;
            if (sameFile)
                uid = sameFile->uid();
            else if (sameUid)
                fresh = true;
            else
                kept = true;
        }
        if (fresh)
            uid = newPackageUid(*table, items);
        if (!kept) {
            // A loader reads a shared dependency once, for its first owner;
            // the other packages of this call that name the same file under
            // the old uid must follow too, or their URLs would point at the
            // package that holds that uid now.
            remapDependencyUid(item, uid, rewrites);
            for (const PackageLoadItem& other : items) {
                if (other.package && other.package.get() != item.owner.get()) {
                    // A copy of the item with another owner lets the same function search that
                    // package's dependencies. The last argument admits the self marker only for
                    // the item's own package, because in any other list it names that other
                    // package.
                    PackageLoadItem forOther = item;
                    forOther.owner = other.package;
                    remapDependencyUid(forOther, uid, rewrites, other.package.get() == item.package.get());
                }
            }
        }
        // The uid is already present when the file was listed before or came earlier in this call;
        // the copy is then not inserted. The entry is made ahead of the insertion so that
        // onPackagesListChanged finds it when it announces the package.
        if (!table->entryForUid(uid) && table->addEntry(uid, item.filePath, item.package))
            collected.append(item.package.get());
    }
    // Runs once all items have their final uids. Each attribute is a key of the map, so it is
    // rewritten at most once.
    for (const auto& [attribute, uid] : rewrites) {
        PkgUrl url(textOf(*attribute));
        if (url.setDependency(uid))
            Tev::VGRData::Content::assignDetached(*attribute, url.text().toStdString());
    }
    return insertPackages(collected);
}

QList<PackagesListManager::PackageBox> PackagesListManager::insertPackages(const QList<Package*>& packages)
{
    QSharedPointer<Tev::Core::ICommandManager> commands = Tev::Core::ICommandManager::instance();
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!commands || !modifier) {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        return appendPackages(*m_packagesList, context, packages);
    }
    // The commands go into the history ahead of the list change, one for each package, so that
    // undo and redo also cover the table entries.
    for (Package* package : packages)
        commands->execute(Tev::Core::ICommand::SPtr(new ReferencePackageCommand(this, package)));
    // The list is shared with the function passed to modify, which fills it. It is read as soon as
    // modify returns, so this relies on the function having run by then.
    auto added = std::make_shared<QList<PackageBox>>();
    modifier->modify(
        [](PackagesList& list, ModificationContext& context, const QList<Package*>& toAdd,
           const std::shared_ptr<QList<PackageBox>>& result) {
            *result = appendPackages(list, context, toAdd);
            return true;
        },
        *m_packagesList, packages, added, QString(), QString());
    return *added;
}

bool PackagesListManager::removePackages(const QList<PackageBox>& packages)
{
    QList<PackageBox> listed;
    for (const PackageBox& box : packages) {
        // Only direct children of this list are taken. Null boxes and packages held elsewhere are
        // passed over, and the result is still true.
        if (box && box->parent() == &m_packagesList->content)
            listed.append(box);
    }
    if (!withHistory()) {
        for (const PackageBox& box : listed)
            entryTable()->removeEntry(box.get());
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        erasePackages(*m_packagesList, context, listed);
        return true;
    }
    QSharedPointer<Tev::Core::ICommandManager> commands = Tev::Core::ICommandManager::instance();
    // The entries go before the packages do, as in the branch without history, so no lookup by uid
    // or path leads to a package that is being erased.
    for (const PackageBox& box : listed)
        commands->execute(Tev::Core::ICommand::SPtr(new UnreferencePackageCommand(this, box.get())));
    Tev::Data::DataModifierAsync::instance()->modify(
        [](PackagesList& list, ModificationContext& context, const QList<PackageBox>& boxes) {
            erasePackages(list, context, boxes);
            return true;
        },
        *m_packagesList, listed, QString(), QString());
    return true;
}

QString PackagesListManager::packageFilePath(const Package* package) const
{
    const PackageEntry* entry = package ? entryTable()->entryForPackage(package) : nullptr;
    return entry ? entry->filePath() : QString();
}

bool PackagesListManager::setPackageFilePath(const Package* package, const QString& path)
{
    if (!package || !entryTable()->setEntryFilePath(package, path))
        return false;
    // Reached only after the table accepted the path, so a lookup made from here on already gives
    // the new one.
    packageFilePathChanged(PackageBox(const_cast<Package*>(package)), path);
    return true;
}

PackagesListManager::PackageBox PackagesListManager::packageByFilePath(const QString& path) const
{
    const PackageEntry* entry = entryTable()->entryForFile(path);
    return entry ? entry->package() : PackageBox();
}

PackagesListManager::PackageBox PackagesListManager::packageByUid(unsigned int uid) const
{
    const PackageEntry* entry = entryTable()->entryForUid(uid);
    return entry ? entry->package() : PackageBox();
}

PackagesListManager::PackageBox PackagesListManager::packageAt(int position) const
{
    // The sign is tested before the conversion: -1 turned into an unsigned size would be a huge
    // position.
    if (position < 0 || std::size_t(position) >= m_packagesList->content.count())
        return {};
    return PackageBox(m_packagesList->content.elementAt(std::size_t(position)));
}

QList<PackagesListManager::PackageBox> PackagesListManager::packages() const
{
    QList<PackageBox> result;
    for (std::size_t index = 0; index < m_packagesList->content.count(); ++index)
        result.append(PackageBox(m_packagesList->content.elementAt(index)));
    return result;
}

unsigned int PackagesListManager::packageUid(const Package* package) const
{
    const PackageEntry* entry = package ? entryTable()->entryForPackage(package) : nullptr;
    // Zero stands for "no uid"; absoluteUrl depends on that to reject attributes outside a listed
    // package.
    return entry ? entry->uid() : 0u;
}

// ---------------------------------------------------------------- dependencies

bool PackagesListManager::referencePackage(const PackageBox& dependency, const PackageBox& owner)
{
    if (!dependency || !owner)
        return false;
    const bool self = dependency.get() == owner.get();
    // The dependency must have an entry, since its uid is what the owner's URLs will name. The
    // owner itself needs none.
    const PackageEntry* entry = entryTable()->entryForPackage(dependency.get());
    if (!entry || entry->uid() == 0)
        return false;
    const QString fileName = self ? QString::fromLatin1(himself) : entry->filePath();
    for (std::size_t index = 0; index < owner->dependencies.count(); ++index) {
        // The uid alone decides: a package already referenced under it gets no second dependency,
        // whatever file name the existing one carries, and the call succeeds.
        if (owner->dependencies.elementAt(index)->uid.value() == entry->uid())
            return true;
    }
    addDependency(owner.get(),
                  Dependency::create(fileName.toStdString(), entry->uid(), "package", 0, 0).release());
    return true;
}

void PackagesListManager::addDependency(Package* package, Dependency* dependency)
{
    // Ownership is taken before anything is tested, so a return that does not store the dependency
    // deletes it.
    std::unique_ptr<Dependency> owned(dependency);
    if (!package || !owned)
        return;
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!modifier || !Tev::Core::ICommandManager::instance()) {
        package->dependencies.appendWithoutHistory(nullptr, std::move(owned));
        return;
    }
    // Appending through the running edit's context makes the dependency part of that edit's undo
    // step instead of a separate one.
    if (ModificationContext* context = runningEdit()) {
        // Like the step below: a package outside the list is left alone.
        if (package->isAttachedToRoot())
            package->dependencies.append(*context, std::move(owned));
        return;
    }
    // Outside any edit: not offered for undo, the dependency follows
    // references that the user's own steps create and undo.
    Tev::Core::beginNotUndoableCommandGroup();
    // A unique_ptr cannot be copied, so it travels to the modifier inside a shared holder. Once
    // the dependency has been placed the holder is empty, and running the function again answers
    // false instead of adding a null.
    auto held = std::make_shared<std::unique_ptr<Dependency>>(std::move(owned));
    modifier->modify(
        [](Package& target, ModificationContext& context, const std::shared_ptr<std::unique_ptr<Dependency>>& added) {
            if (!*added)
                return false;
            // Kept before the move empties the holder, because insertItem needs the object after
            // ownership has passed to the list.
            Dependency* raw = added->get();
            const quint64 index = target.dependencies.count();
            target.dependencies.placeAt(index, std::move(*added));
            target.dependencies.insertItem(context, index, raw);
            return true;
        },
        *package, held, QString(), QString());
    // Closes the group opened before the modification; the two calls have to stay paired, or later
    // commands would land in the same group.
    Tev::Core::commitCommandGroup();
}

// Turns the package's dependencies into load items, and also tidies the package: entries that name
// its own path or repeat a path are removed from it. The self marker yields an item that is both
// package and owner. A named dependency yields the listed package or, when the file is not listed,
// an item with a null package. A nameless one is looked up by uid and yields nothing if the table
// does not know it.
QList<PackageLoadItem> PackagesListManager::resolveDependencies(const PackageLoadItem& item)
{
    QList<PackageLoadItem> result;
    Package* package = item.package.get();
    if (!package)
        return result;
    std::vector<Dependency*> dropped;
    for (std::size_t index = 0; index < package->dependencies.count(); ++index) {
        Dependency* dependency = package->dependencies.elementAt(index);
        const QString name = textOf(dependency->filename);
        if (name == QLatin1String(himself)) {
            result.append(PackageLoadItem{dependency->uid.value(), item.filePath, item.package, item.package});
        } else if (!name.isEmpty()) {
            if (name == item.filePath) {
                logger().warning("PackagesListManager")
                    << "Removed bad himself dependency '" << name.toStdString() << "'\n";
                dropped.push_back(dependency);
                continue;
            }
            const PackageEntry* entry = entryTable()->entryForFile(name);
            PackageBox listed;
            // An entry can exist for a package that is not in the list at the moment; only an
            // attached one is handed out.
            if (entry && entry->package() && entry->package()->isAttachedToRoot())
                listed = entry->package();
            // The first dependency on a path wins; later ones are dropped even if their uid
            // differs.
            const bool duplicate = std::any_of(result.cbegin(), result.cend(),
                                               [&name](const PackageLoadItem& other) { return other.filePath == name; });
            if (duplicate) {
                logger().warning("PackagesListManager") << "Removed multi dependency '" << name.toStdString() << "'\n";
                dropped.push_back(dependency);
                continue;
            }
            result.append(PackageLoadItem{dependency->uid.value(), name, listed, item.package});
        } else if (const PackageEntry* entry = entryTable()->entryForUid(dependency->uid.value())) {
            // Uid, path and package come from the table here, as the dependency itself carries no
            // path.
            result.append(PackageLoadItem{entry->uid(), entry->filePath(), entry->package(), item.package});
        }
    }
    // Removal waits until the loop is over, since erasing inside it would shift the positions
    // still to be read.
    for (Dependency* dependency : dropped)
        removeDependency(package, dependency);
    return result;
}

void PackagesListManager::removeDependencies(const PackageBox& package, unsigned int uid)
{
    if (!package || uid == 0)
        return;
    // Gathered first and erased afterwards, so that the erasing does not disturb the indexes of
    // this loop.
    std::vector<Dependency*> matching;
    for (std::size_t index = 0; index < package->dependencies.count(); ++index) {
        if (package->dependencies.elementAt(index)->uid.value() == uid)
            matching.push_back(package->dependencies.elementAt(index));
    }
    ModificationContext* context = runningEdit();
    for (Dependency* dependency : matching) {
        if (!context) {
            // Outside an edit the removal goes through a scratch history and cannot be undone;
            // inside one it joins the edit's context.
            removeDependency(package.get(), dependency);
            continue;
        }
        // Looked up for each dependency because earlier erasures move the later ones. A dependency
        // that has gone meanwhile gives the count and is skipped.
        const std::size_t index = positionOf(*package, dependency);
        if (index < package->dependencies.count())
            package->dependencies.erase(*context, index, 1);
    }
}

void PackagesListManager::collectDependencies(QList<PackageBox>& packages, const PackageBox& package)
{
    // One list serves the whole recursion, which is what ends it when packages depend on each
    // other in a circle.
    QList<const Package*> visiting;
    collectDependencies(packages, package, visiting);
}

// Appends dependencies before the package that needs them. If A needs B, B needs C and C needs A,
// the walk reaches C, turns back at A, which is already being visited, and appends C, B, A.
void PackagesListManager::collectDependencies(QList<PackageBox>& packages, const PackageBox& package,
                                              QList<const Package*>& visiting)
{
    // Packages that depend on each other are walked once each.
    if (!package || visiting.contains(package.get()))
        return;
    visiting.append(package.get());
    // The path stays empty, so a dependency on the package's own path is not dropped on this
    // route; the test in the loop passes over it instead.
    const QList<PackageLoadItem> items = resolveDependencies(PackageLoadItem{0, QString(), package, PackageBox()});
    for (const PackageLoadItem& item : items) {
        if (item.package && item.package.get() != package.get())
            collectDependencies(packages, item.package, visiting);
    }
    // The caller's list may already hold packages, for instance from an earlier call, and those
    // are not added again.
    const bool listed = std::any_of(packages.cbegin(), packages.cend(),
                                    [&package](const PackageBox& box) { return box.get() == package.get(); });
    if (!listed)
        packages.append(package);
}

bool removeDependency(Package* package, Dependency* dependency)
{
    if (!package || !dependency)
        return false;
    const std::size_t index = positionOf(*package, dependency);
    // The count means that this package does not hold the dependency; nothing is erased then.
    if (index == package->dependencies.count())
        return false;
    ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    package->dependencies.erase(context, index, 1);
    return true;
}

// ------------------------------------------------------------------ URLs

QString PackagesListManager::absoluteUrl(const TextAttribute& attribute, const QString& text) const
{
    // A text that already names a package is absolute and comes back unchanged, without checking
    // that its object exists.
    if (PkgUrl::hasDependency(text))
        return text;
    // Exactly one live object gives its canonical URL. Several matches, or a single null one, give
    // an empty text, since no single target can be named.
    const PkgUrl::ObjectRefs objects = PkgUrl::resolve(m_packagesList.get(), text);
    if (objects.size() == 1 && objects.front())
        return PkgUrl::fromObject(objects.front().get());
    if (!objects.empty())
        return {};
    // A text naming nothing any more, in the step that renamed its object:
    // it still speaks of the package that holds it.
    const Package* holder = nullptr;
    // Climbs from the attribute to the nearest package above it. Without one, packageUid answers 0
    // and the result is empty.
    for (const BaseObject* level = attribute.parent(); level && !holder; level = level->parent())
        holder = dynamic_cast<const Package*>(level);
    const unsigned int uid = packageUid(holder);
    PkgUrl url(text);
    if (uid == 0 || !url.setDependency(uid))
        return {};
    return url.text();
}

QStringList PackagesListManager::referencingUrls(const QString& prefix) const
{
    QStringList result;
    visitUrlAttributes(m_packagesList.get(), [&](TextAttribute& attribute) {
        const QString text = textOf(attribute);
        PkgUrl::Segments segments;
        if (!PkgUrl::parse(text, segments))
            return;
        const QString absolute = absoluteUrl(attribute, text);
        // One element is added for each matching attribute, so equal URLs repeat. The position in
        // the result identifies the attribute for replaceChosenReferences, and removing duplicates
        // here would shift the choices.
        if (!absolute.isEmpty() && PkgUrl::isSameOrUnder(prefix, absolute))
            result.append(absolute);
    });
    return result;
}

bool PackagesListManager::replaceChosenReferences(ModificationContext& context, const QList<bool>& chosen,
                                                  const QString& replacement, const QString& prefix)
{
    // With nothing chosen or nothing to change the answer is false. Past this point it is true,
    // even if no attribute was rewritten.
    if (!chosen.contains(true) || replacement == prefix || !m_packagesList)
        return false;
    // The same walk and the same test as referencingUrls, so positions match.
    int position = 0;
    visitUrlAttributes(m_packagesList.get(), [&](TextAttribute& attribute) {
        QString text = textOf(attribute);
        PkgUrl::Segments segments;
        if (!PkgUrl::parse(text, segments))
            return;
        QString absolute = absoluteUrl(attribute, text);
        if (absolute.isEmpty() || !PkgUrl::isSameOrUnder(prefix, absolute))
            return;
        // Counted for every match, chosen or not. With the choices false and true, the first match
        // takes position 0 and is left alone, and the second takes position 1 and is rewritten.
        // Matches beyond the end of the choices stay as they are.
        const int index = position++;
        if (index >= chosen.size() || !chosen.at(index))
            return;
        if (PkgUrl::hasDependency(text)) {
            if (PkgUrl::rebase(prefix, replacement, text))
                attribute.setValue(context, text.toStdString());
            return;
        }
        // A package's own reference, listed absolute, stays relative.
        if (!PkgUrl::rebase(prefix, replacement, absolute))
            return;
        // The package part is taken off only after the rebase, because the prefix is compared with
        // the absolute form.
        PkgUrl relative(absolute);
        relative.removeDependency();
        attribute.setValue(context, relative.text().toStdString());
    });
    return true;
}

// Chooses by text, not by position as replaceChosenReferences does: an attribute under `root` is
// rewritten when its URL occurs in `urls`. It can therefore run on any subtree, and one listed URL
// covers all attributes that hold it.
bool PackagesListManager::replaceUrlPrefix(ModificationContext& context, BaseObject* root, const QStringList& urls,
                                           const QString& replacement, const QString& prefix)
{
    if (urls.isEmpty() || replacement == prefix || !root)
        return false;
    visitUrlAttributes(root, [&](TextAttribute& attribute) {
        QString text = textOf(attribute);
        // A stored text that is itself listed is rebased in the form it has, so an absolute one
        // remains absolute.
        if (urls.contains(text, Qt::CaseSensitive)) {
            if (PkgUrl::rebase(prefix, replacement, text))
                attribute.setValue(context, text.toStdString());
            return;
        }
        // A package's own references are stored without a dependency and
        // were listed in their absolute form: rewritten, they stay relative.
        if (PkgUrl::hasDependency(text))
            return;
        // Only texts without a package part get here. They are made absolute to be compared with
        // the list, and nothing is written if that gives no URL, an unlisted one, or one that
        // cannot be rebased.
        QString rewritten = absoluteUrl(attribute, text);
        if (rewritten.isEmpty() || !urls.contains(rewritten, Qt::CaseSensitive) ||
            !PkgUrl::rebase(prefix, replacement, rewritten))
            return;
        PkgUrl relative(rewritten);
        relative.removeDependency();
        attribute.setValue(context, relative.text().toStdString());
    });
    return true;
}

} // namespace Tev::VGRDataControl
