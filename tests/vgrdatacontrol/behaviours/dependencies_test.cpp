// The dependencies dictionary, the dependency manager and the dependency
// retrieval behaviours on two real packages: P instances Q's graphs and
// function and reads Q's bitmap, SVG and font resources. After every edit
// the dictionary must equal a recomputation from scratch, and P must keep
// its dependency entry on Q exactly while something of P still names Q.
#include "BehaviourPackages.h"
#include "vgrdatacontrol/controllers/ControllerRegistration.h"
#include "data/modifications/ModificationHistory.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdata/content/Tree.h"

#include "vgrdatacontrol/behaviours/BehaviorRetrieveDependencies.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRDataControl::Behavior;
using Tev::Data::BaseObject;
using Tev::Data::ModificationContext;
namespace Content = Tev::VGRData::Content;

namespace {

using Filed = std::vector<std::pair<QString, const BaseObject*>>;
using StringAttribute = Tev::Data::Attribute<std::string>;

void fileIfDependency(Filed& filed, const BaseObject* object)
{
    const auto* text = dynamic_cast<const StringAttribute*>(object);
    if (!text)
        return;
    const QString url = QString::fromStdString(text->value());
    if (PkgUrl::dependencyUid(url) != 0)
        filed.emplace_back(url, text);
}

void fileParameters(Filed& filed, const Content::FilterParamsList& parameters, const std::string& name)
{
    for (std::size_t index = 0; index < parameters.count(); ++index) {
        if (parameters.elementAt(index)->name.value() == name)
            fileIfDependency(filed, parameters.elementAt(index)->paramValue.held());
    }
}

// What the dictionary must hold for the tree, found without the behaviours.
void recompute(BaseObject* object, Filed& filed)
{
    static const std::map<std::string, std::string> resourceParameters{{"blend", "maskvectorresourcepath"},
                                                                        {"svg", "vectorresourcepath"},
                                                                        {"bitmap", "bitmapresourcepath"},
                                                                        {"text", "fontdata"}};
    if (auto* instance = dynamic_cast<Content::CompInstance*>(object))
        fileIfDependency(filed, &instance->path);
    if (auto* filter = dynamic_cast<Content::CompFilter*>(object)) {
        const auto name = resourceParameters.find(filter->filter.value());
        if (name != resourceParameters.end())
            fileParameters(filed, filter->parameters, name->second);
    }
    if (auto* input = dynamic_cast<Content::CompInputBridge*>(object))
        fileParameters(filed, input->parameters, "bitmapresourcepath");
    if (auto* node = dynamic_cast<Content::FuncNode*>(object)) {
        if (node->function.value() == "instance" && node->funcDatas.count() > 0)
            fileIfDependency(filed, node->funcDatas.elementAt(0)->constantValue.held());
    }
    if (dynamic_cast<Tev::Data::UrlAttribute*>(object))
        fileIfDependency(filed, object);
    if (auto* material = dynamic_cast<Content::Material*>(object))
        fileIfDependency(filed, &material->vgrGraphUrl);
    object->forEachChild([&filed](BaseObject* child) {
        recompute(child, filed);
        return false;
    });
}

Filed sorted(Filed filed)
{
    std::sort(filed.begin(), filed.end());
    return filed;
}

// Every object of the tree that the factory's behaviour accepts has exactly
// one record, and no record outlives its object's place in the tree.
template <class B>
void expectOneRecordPerObject(const Tev::Test::WatchedPackages::Dynamic<B>& factory, BaseObject* root,
                              const char* name)
{
    std::vector<const BaseObject*> accepted;
    const std::function<void(BaseObject*)> walk = [&accepted, &walk](BaseObject* object) {
        if (B::accepts(object))
            accepted.push_back(object);
        object->forEachChild([&walk](BaseObject* child) {
            walk(child);
            return false;
        });
    };
    walk(root);
    std::vector<const BaseObject*> recorded;
    for (const auto& entry : factory.entries())
        recorded.push_back(entry.object.get());
    std::sort(accepted.begin(), accepted.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, accepted) << name;
}

// P and Q watched by the notifier with every behaviour factory.
class DependenciesTest : public ::testing::Test {
protected:
    DependenciesTest()
        : watched(packages.list()), dictionary(watched.dictionary), manager(watched.manager)
    {
    }

    // The edit, then its undo (both files as saved before, byte for byte)
    // and its redo, the dictionary agreeing with a recomputation each time.
    void editUndoRedo(const char* what, std::function<bool(ModificationContext&)> change)
    {
        actUndoRedo(what, [this, &change] { return packages.edit(std::move(change)); });
    }

    // The same for an edit made through a controller: `act` answers whether
    // it added one undoable step.
    void actUndoRedo(const char* what, const std::function<bool()>& act)
    {
        SCOPED_TRACE(what);
        Tev::Data::ModificationHistory& history = packages.harness.modifier->history();
        const int steps = history.undoCount();
        const QByteArray savedP = packages.xml(packages.p);
        const QByteArray savedQ = packages.xml(packages.q);
        ASSERT_TRUE(act());
        ASSERT_EQ(dictionaryEntries(), expectedEntries());
        expectOneBehaviourPerObject();
        const QByteArray editedP = packages.xml(packages.p);
        ASSERT_TRUE(packages.undo());
        EXPECT_EQ(packages.xml(packages.p).toStdString(), savedP.toStdString());
        EXPECT_EQ(packages.xml(packages.q).toStdString(), savedQ.toStdString());
        EXPECT_EQ(dictionaryEntries(), expectedEntries());
        expectOneBehaviourPerObject();
        // Whatever the edit changed in reaction went back with it, and
        // nothing the undo set off became a step of its own.
        EXPECT_EQ(history.undoCount(), steps);
        ASSERT_EQ(history.redoCount(), 1);
        ASSERT_TRUE(history.redo());
        EXPECT_EQ(packages.xml(packages.p), editedP);
        EXPECT_EQ(dictionaryEntries(), expectedEntries());
        expectOneBehaviourPerObject();
        EXPECT_EQ(history.undoCount(), steps + 1);
        EXPECT_EQ(history.redoCount(), 0);
    }

    // Whether the controller call added exactly one undoable step.
    bool oneStep(const std::function<void()>& call)
    {
        const int before = packages.harness.modifier->history().undoCount();
        call();
        return packages.harness.modifier->history().undoCount() == before + 1;
    }

    // Node removal and its undo and redo leave each factory one behaviour
    // per object it accepts: none left behind, none doubled.
    void expectOneBehaviourPerObject() const
    {
        BaseObject* root = packages.list();
        expectOneRecordPerObject(*watched.compInstances, root, "instance synchronisation");
        expectOneRecordPerObject(*watched.functionInstances, root, "function instances");
        expectOneRecordPerObject(*watched.functionTypes, root, "function types");
        expectOneRecordPerObject(*watched.variableInputs, root, "variable inputs");
        expectOneRecordPerObject(*watched.imageInputs, root, "image inputs");
        expectOneRecordPerObject(*watched.filters, root, "filters");
        expectOneRecordPerObject(*watched.inputBridges, root, "input bridges");
        expectOneRecordPerObject(*watched.instancePaths, root, "instance paths");
        expectOneRecordPerObject(*watched.functionUrls, root, "function urls");
        expectOneRecordPerObject(*watched.urls, root, "url leaves");
        expectOneRecordPerObject(*watched.materials, root, "materials");
    }

    // Every text of P that names Q goes, in one step; instance 1010 stays
    // with a URL of no other package.
    bool dropEveryUrlIntoQ()
    {
        return packages.edit([this](ModificationContext& context) {
            Content::Graph* graph = wall();
            for (std::size_t index = graph->compNodes.count(); index-- > 0;) {
                if (graph->compNodes.elementAt(index)->uid.value() != 1010u)
                    graph->compNodes.erase(context, index, 1);
            }
            packages.node(graph, 1010)->compImplementation.compInstance()->path.setValue(context, "pkg:///stone");
            auto* caller = packages.item<Content::Function>(packages.p, "caller");
            dynamic_cast<Content::FuncGraph*>(caller->paramValue.held())->paramNodes.erase(context, 0, 1);
            urlLeaf()->value.setValue(context, "");
            packages.p->content.erase(context, packages.p->content.count() - 1, 1);
            return true;
        });
    }

    Content::TreeValueUrl* urlLeaf() const { return dynamic_cast<Content::TreeValueUrl*>(packages.p->tree.at(0)); }

    Filed dictionaryEntries() const
    {
        Filed filed;
        for (const auto& [url, object] :
             dictionary->dependenciesInside(DependenciesDictionary::ObjectBox(packages.list())))
            filed.emplace_back(url, object.get());
        return sorted(filed);
    }

    Filed expectedEntries() const
    {
        Filed filed;
        recompute(packages.list(), filed);
        return sorted(filed);
    }

    Content::Graph* wall() const { return packages.item<Content::Graph>(packages.p, "wall"); }

    static void insertParameter(ModificationContext& context, Content::FilterParamsList& parameters,
                                std::size_t index, const char* name, const QString& url)
    {
        auto parameter = std::make_unique<Content::Parameter>();
        parameter->name.fromString(name);
        parameter->paramValue.assignAlternative(Content::newConstantValue(url.toStdString()));
        std::vector<std::unique_ptr<BaseObject>> objects;
        objects.push_back(std::move(parameter));
        parameters.insert(context, index, objects);
    }

    // The controller of a parameter of a filter node of the wall graph.
    ParameterController* parameterController(unsigned int node, const std::string& name) const
    {
        Tev::VGRDataControl::registerParameterOwnerLookups();
        CompGraphController::fromGraph(*wall());
        Content::CompFilter* filter = packages.node(wall(), node)->compImplementation.compFilter();
        ParameterControllerList* list =
            ParameterControllerList::forParameterOwner(ParameterControllerList::OwnerBox(filter));
        return list ? list->findByIdentifier(name) : nullptr;
    }

    Content::ParamValue& valueOf(unsigned int node, const std::string& name) const
    {
        Content::CompFilter* filter = packages.node(wall(), node)->compImplementation.compFilter();
        for (std::size_t index = 0; index < filter->parameters.count(); ++index) {
            if (filter->parameters.elementAt(index)->name.value() == name)
                return filter->parameters.elementAt(index)->paramValue;
        }
        throw std::runtime_error("no parameter " + name);
    }

    Tev::Test::BehaviourPackages packages;
    Tev::Test::WatchedPackages watched;
    QSharedPointer<DependenciesDictionary>& dictionary;
    DependencyManager& manager;
};

TEST_F(DependenciesTest, LoadingFilesEveryUrlOfPThatNamesQ)
{
    ASSERT_TRUE(packages.p && packages.q);
    const Filed filed = dictionaryEntries();
    EXPECT_EQ(filed, expectedEntries());
    // Three instance paths, the bitmap, blend and text resources, the input
    // node's bitmap, the function instance, the settings URL leaf and the
    // material; the bitmap node's SVG parameter and the levels node's
    // bitmap parameter are not read.
    EXPECT_EQ(filed.size(), 10u);
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("stone")).size(), 4);
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("vec")).size(), 1);
    EXPECT_EQ(manager.dependencyInfosOfPackage(packages.p).size(), 10);
    for (const auto& info : manager.dependencyInfosOfPackage(packages.p))
        EXPECT_EQ(info.dependencyPackage.get(), packages.q) << info.url.toStdString();
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{packages.uidOf(packages.q)});
}

TEST_F(DependenciesTest, EditsKeepTheDictionaryEqualToARecomputation)
{
    ASSERT_TRUE(packages.p && packages.q);
    const QByteArray savedQ = packages.xml(packages.q);
    const unsigned int qUid = packages.uidOf(packages.q);

    // A filter switched from bitmap to SVG reads its SVG parameter instead.
    // No controller changes the filter of a node: the edit goes to the
    // content.
    editUndoRedo("bitmap to svg", [this](ModificationContext& context) {
        packages.node(wall(), 1040)->compImplementation.compFilter()->filter.setValue(context, "svg");
        return true;
    });
    ASSERT_EQ(dictionary->dependencyObjects(packages.qUrl("vec")).size(), 2);
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("bmp")).size(), 1);

    // A value replaced by a function graph through its controller is no URL
    // any more; a text constant set in its place is.
    ParameterController* mask = parameterController(1050, "maskvectorresourcepath");
    ASSERT_NE(mask, nullptr);
    actUndoRedo("value to function graph", [mask] { return mask->makeDynamic(); });
    ASSERT_TRUE(mask->isDynamic());
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("vec")).size(), 1);
    actUndoRedo("function graph to text",
                [this, mask] { return mask->setValue(boost::any(packages.qUrl("font").toStdString())); });
    ASSERT_FALSE(mask->isDynamic());
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("font")).size(), 2);

    // A parameter removed, then inserted again, through its controller.
    ParameterController* font = parameterController(1060, "fontdata");
    ASSERT_NE(font, nullptr);
    actUndoRedo("parameter reset", [font] { return font->reset(); });
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("font")).size(), 1);
    actUndoRedo("parameter set", [this, font] { return font->setValue(boost::any(packages.qUrl("bmp").toStdString())); });
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("bmp")).size(), 2);

    // Parameters inserted before, between and after, one removed and one
    // moved, all in one modification: later removals must still drop the
    // value of the parameter actually removed. A parameter controller edits
    // one parameter per modification, so these go to the content.
    editUndoRedo("parameters inserted, moved and removed", [this](ModificationContext& context) {
        Content::FilterParamsList& parameters =
            packages.node(wall(), 1060)->compImplementation.compFilter()->parameters;
        insertParameter(context, parameters, 0, "fontdata", packages.qUrl("bmp"));
        insertParameter(context, parameters, 2, "other", packages.qUrl("vec"));
        insertParameter(context, parameters, 3, "fontdata", packages.qUrl("font"));
        parameters.move(context, 3, -2);
        parameters.erase(context, 2, 1);
        insertParameter(context, parameters, 0, "fontdata", packages.qUrl("stone"));
        return true;
    });
    // A modification that only reorders the parameters, then one that
    // removes the first: the value of the parameter removed goes, the
    // others stay filed.
    editUndoRedo("parameters only moved", [this](ModificationContext& context) {
        packages.node(wall(), 1060)->compImplementation.compFilter()->parameters.move(context, 3, -3);
        return true;
    });
    editUndoRedo("first parameter removed after a move", [this](ModificationContext& context) {
        packages.node(wall(), 1060)->compImplementation.compFilter()->parameters.erase(context, 0, 1);
        return true;
    });
    for (int removal = 0; removal < 4; ++removal) {
        editUndoRedo("one parameter removed", [this](ModificationContext& context) {
            Content::FilterParamsList& parameters =
                packages.node(wall(), 1060)->compImplementation.compFilter()->parameters;
            parameters.erase(context, parameters.count() / 2, 1);
            return true;
        });
    }

    // Removing every node that names Q: P keeps its dependency on Q until
    // the last one goes.
    CompGraphController* controller = CompGraphController::fromGraph(*wall());
    ASSERT_NE(controller, nullptr);
    // One instance path behaviour per instance node, through every removal,
    // undo and redo (checked in full by actUndoRedo).
    ASSERT_EQ(watched.instancePaths->size(), 3u);
    for (unsigned int uid : {1010u, 1020u, 1030u, 1040u, 1050u, 1060u, 1080u}) {
        actUndoRedo("node removed", [this, controller, uid] {
            NodeController* node = controller->getNodeController(uid);
            if (!node)
                return false;
            const int before = packages.harness.modifier->history().undoCount();
            controller->removeNode(node, false);
            return packages.harness.modifier->history().undoCount() == before + 1;
        });
        EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{qUid}) << uid;
    }
    EXPECT_EQ(watched.instancePaths->size(), 0u);
    // The URL leaf changed to a URL of no other package, the material to
    // another graph of Q, then the scene resource removed.
    auto* leaf = dynamic_cast<Content::TreeValueUrl*>(packages.p->tree.at(0));
    ASSERT_NE(leaf, nullptr);
    editUndoRedo("url leaf changed", [leaf](ModificationContext& context) {
        leaf->value.setValue(context, "pkg:///stone");
        return true;
    });
    const std::size_t scene = packages.p->content.count() - 1;
    Content::Material* material = nullptr;
    std::function<void(BaseObject*)> findMaterial = [&](BaseObject* object) {
        if (auto* found = dynamic_cast<Content::Material*>(object))
            material = found;
        object->forEachChild([&](BaseObject* child) {
            findMaterial(child);
            return false;
        });
    };
    findMaterial(packages.p->content.at(scene));
    ASSERT_NE(material, nullptr);
    editUndoRedo("material graph changed", [this, material](ModificationContext& context) {
        material->vgrGraphUrl.setValue(context, packages.qUrl("other").toStdString());
        return true;
    });
    EXPECT_EQ(dictionary->dependencyObjects(packages.qUrl("other")).size(), 1);
    editUndoRedo("scene resource removed", [this, scene](ModificationContext& context) {
        packages.p->content.erase(context, scene, 1);
        return true;
    });
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{qUid});

    const QByteArray lastUser = packages.xml(packages.p);
    ASSERT_TRUE(packages.edit([this](ModificationContext& context) {
        auto* caller = packages.item<Content::Function>(packages.p, "caller");
        auto* graph = dynamic_cast<Content::FuncGraph*>(caller->paramValue.held());
        graph->paramNodes.erase(context, 0, 1);
        return true;
    }));
    EXPECT_TRUE(dictionaryEntries().empty());
    EXPECT_TRUE(expectedEntries().empty());
    EXPECT_TRUE(packages.dependencyUids(packages.p).empty());
    EXPECT_TRUE(manager.dependencyInfosOfPackage(packages.p).isEmpty());
    EXPECT_EQ(packages.xml(packages.q).toStdString(), savedQ.toStdString());

    // Undoing the last removal brings the user and P's dependency back.
    ASSERT_TRUE(packages.undo());
    EXPECT_EQ(packages.xml(packages.p), lastUser);
    EXPECT_EQ(dictionaryEntries(), expectedEntries());
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{qUid});
}

TEST_F(DependenciesTest, ManagerSignalsComeInTheirOrder)
{
    ASSERT_TRUE(packages.p && packages.q);
    QStringList calls;
    // Disconnects before calls goes: the behaviours report removals when
    // the fixture takes them down.
    QObject receiver;
    const auto log = [&calls](const char* name) {
        return [&calls, name](const DependencyManager::DependencyInfo& info) {
            calls << QString::fromLatin1(name) + QLatin1Char(' ') + info.url;
        };
    };
    QObject::connect(&manager, &DependencyManager::packageDependencyInfoAdded, &receiver, log("infoAdded"));
    QObject::connect(&manager, &DependencyManager::packageDependencyInfoRemoved, &receiver, log("infoRemoved"));
    QObject::connect(&manager, &DependencyManager::packageDependencyCreated, &receiver, log("created"));
    QObject::connect(&manager, &DependencyManager::packageDependencyAboutToBeDeleted, &receiver,
                     log("aboutToBeDeleted"));
    QObject::connect(&manager, &DependencyManager::packageDependencyDeleted, &receiver, log("deleted"));
    ASSERT_TRUE(packages.edit([this](ModificationContext& context) {
        packages.node(wall(), 1030)->compImplementation.compInstance()->path.setValue(
            context, packages.qUrl("stone").toStdString());
        return true;
    }));
    const QString other = packages.qUrl("other");
    const QString stone = packages.qUrl("stone");
    EXPECT_EQ(calls, (QStringList{"aboutToBeDeleted " + other, "infoRemoved " + other, "deleted " + other,
                                  "infoAdded " + stone, "created " + stone}));
    EXPECT_EQ(dictionary->dependencyObjects(stone).size(), 5);
    EXPECT_TRUE(dictionary->dependencyObjects(other).isEmpty());
}

TEST_F(DependenciesTest, AUrlIntoItsOwnPackageListsThePackageAsHimself)
{
    ASSERT_TRUE(packages.p && packages.q);
    const QString gaps = QStringLiteral("pkg:///gaps?dependency=%1").arg(packages.uidOf(packages.p));
    packages.harness.modifier->executeDataModification(
        [this, &gaps](ModificationContext& context) {
            packages.node(wall(), 1010)->compImplementation.compInstance()->path.setValue(context,
                                                                                          gaps.toStdString());
            return true;
        },
        QStringLiteral("Edit"), QString());
    ASSERT_EQ(packages.p->dependencies.count(), 2u);
    const Content::Dependency& himself = *packages.p->dependencies.elementAt(1);
    EXPECT_EQ(himself.filename.value(), "?himself");
    EXPECT_EQ(himself.uid.value(), packages.uidOf(packages.p));
    EXPECT_EQ(himself.type.value(), "package");
    const auto listed = manager.packageDependencies(packages.p);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].filename, "?himself");
    EXPECT_TRUE(manager.packageDependencies({}).isEmpty());
}

// A package's dependency entry comes and goes in the step of the edit that
// gives it its first URL into another package or takes away its last one.
TEST_F(DependenciesTest, DependencyEntriesChangeInTheStepOfTheEdit)
{
    ASSERT_TRUE(packages.p && packages.q);
    const unsigned int pUid = packages.uidOf(packages.p);
    const unsigned int qUid = packages.uidOf(packages.q);
    ASSERT_TRUE(dropEveryUrlIntoQ());
    ASSERT_TRUE(dictionaryEntries().empty());
    ASSERT_TRUE(packages.dependencyUids(packages.p).empty());

    editUndoRedo("first url into Q again", [this](ModificationContext& context) {
        urlLeaf()->value.setValue(context, packages.qUrl("stone").toStdString());
        return true;
    });
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{qUid});
    const QString gaps = QStringLiteral("pkg:///gaps?dependency=%1").arg(pUid);
    editUndoRedo("first url into P itself", [this, &gaps](ModificationContext& context) {
        packages.node(wall(), 1010)->compImplementation.compInstance()->path.setValue(context, gaps.toStdString());
        return true;
    });
    EXPECT_EQ(packages.dependencyUids(packages.p), (std::vector<unsigned int>{qUid, pUid}));
    // The entry taken away comes back in its place, ahead of the other one.
    editUndoRedo("last url into Q removed", [this](ModificationContext& context) {
        urlLeaf()->value.setValue(context, "");
        return true;
    });
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{pUid});
    // Both in one edit: the new entry and the entry that goes.
    editUndoRedo("url moved from P to Q", [this](ModificationContext& context) {
        packages.node(wall(), 1010)->compImplementation.compInstance()->path.setValue(
            context, packages.qUrl("other").toStdString());
        return true;
    });
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{qUid});
}

TEST_F(DependenciesTest, AClosedDependencyIsDroppedByUidWhenItsLastUserGoes)
{
    ASSERT_TRUE(packages.p && packages.q);
    const unsigned int qUid = packages.uidOf(packages.q);
    ASSERT_TRUE(packages.harness.manager->removePackages({Tev::Test::PackagesHarness::PackageBox(packages.q)}));
    ASSERT_FALSE(packages.q && packages.q->isAttachedToRoot());
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{qUid});
    ASSERT_TRUE(packages.edit([this](ModificationContext& context) {
        wall()->compNodes.erase(context, 0, wall()->compNodes.count());
        auto* caller = packages.item<Content::Function>(packages.p, "caller");
        dynamic_cast<Content::FuncGraph*>(caller->paramValue.held())->paramNodes.erase(context, 0, 1);
        dynamic_cast<Content::TreeValueUrl*>(packages.p->tree.at(0))->value.setValue(context, "");
        packages.p->content.erase(context, packages.p->content.count() - 1, 1);
        return true;
    }));
    EXPECT_TRUE(dictionaryEntries().empty());
    EXPECT_TRUE(packages.dependencyUids(packages.p).empty());
}

TEST_F(DependenciesTest, AClosedHolderKeepsItsEntriesAndAllSignalsCome)
{
    ASSERT_TRUE(packages.p && packages.q);
    const unsigned int qUid = packages.uidOf(packages.q);
    QObject receiver;
    int aboutToBeDeleted = 0;
    int infoRemoved = 0;
    int deleted = 0;
    QObject::connect(&manager, &DependencyManager::packageDependencyAboutToBeDeleted, &receiver,
                     [&aboutToBeDeleted] { ++aboutToBeDeleted; });
    QObject::connect(&manager, &DependencyManager::packageDependencyInfoRemoved, &receiver,
                     [&infoRemoved] { ++infoRemoved; });
    QObject::connect(&manager, &DependencyManager::packageDependencyDeleted, &receiver, [&deleted] { ++deleted; });
    ASSERT_TRUE(packages.harness.manager->removePackages({Tev::Test::PackagesHarness::PackageBox(packages.p)}));
    ASSERT_TRUE(packages.p);
    EXPECT_EQ(aboutToBeDeleted, 10);
    EXPECT_EQ(infoRemoved, 10);
    EXPECT_EQ(deleted, 10);
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{qUid});
    EXPECT_TRUE(manager.dependencyInfosOfPackage(packages.p).isEmpty());
}

// The dictionary alone, on attributes of the loaded packages.
TEST_F(DependenciesTest, DictionaryFilesEachAttributeOncePerUrl)
{
    ASSERT_TRUE(packages.p && packages.q);
    DependenciesDictionary alone;
    int added = 0;
    int removed = 0;
    QString lastRemoved;
    alone.dependencyAdded.connect([&added](const QString&, const DependenciesDictionary::ObjectBox&) { ++added; });
    alone.dependencyRemoved.connect([&](const QString& url, const DependenciesDictionary::ObjectBox&) {
        ++removed;
        lastRemoved = url;
    });
    Content::CompInstance* instance = packages.node(wall(), 1010)->compImplementation.compInstance();
    DependenciesDictionary::AttributeBox path(&instance->path);
    EXPECT_TRUE(alone.addDependency(path));
    EXPECT_TRUE(alone.addDependency(path));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(alone.dependencyObjects(packages.qUrl("stone")).size(), 1);

    // Texts without a usable dependency uid are not filed.
    for (const char* text : {"pkg:///stone", "pkg:///stone?dependency=0", "pkg:///stone?dependency=x"}) {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        Content::CompInstance* second = packages.node(wall(), 1020)->compImplementation.compInstance();
        second->path.setValue(context, text);
        EXPECT_FALSE(alone.addDependency(DependenciesDictionary::AttributeBox(&second->path))) << text;
    }
    EXPECT_FALSE(alone.addDependency({}));
    EXPECT_EQ(added, 1);

    // Filed again under a new text, it stands under both; removal drops the
    // smaller URL first.
    {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        instance->path.setValue(context, packages.qUrl("other").toStdString());
    }
    EXPECT_TRUE(alone.addDependency(path));
    EXPECT_EQ(added, 2);
    alone.removeDependency(path);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(lastRemoved, std::min(packages.qUrl("other"), packages.qUrl("stone")));
    alone.removeDependency(path);
    alone.removeDependency(path);
    EXPECT_EQ(removed, 2);
    EXPECT_TRUE(alone.dependenciesInside(DependenciesDictionary::ObjectBox(packages.list())).isEmpty());
}

TEST_F(DependenciesTest, DependenciesInsideListsOnlyProperDescendants)
{
    ASSERT_TRUE(packages.p && packages.q);
    Content::CompInstance* instance = packages.node(wall(), 1010)->compImplementation.compInstance();
    EXPECT_TRUE(dictionary->dependenciesInside(DependenciesDictionary::ObjectBox(&instance->path)).isEmpty());
    EXPECT_EQ(dictionary->dependenciesInside(DependenciesDictionary::ObjectBox(instance)).size(), 1);
    EXPECT_EQ(dictionary->dependenciesInside(DependenciesDictionary::ObjectBox(packages.q)).size(), 0);
}

TEST_F(DependenciesTest, AFilterOfAnotherTypeWatchesNoParameter)
{
    ASSERT_TRUE(packages.p && packages.q);
    const Content::CompFilter* levels = packages.node(wall(), 1070)->compImplementation.compFilter();
    RetrieveCompFilterDependency* behaviour = watched.filters->behaviorFor(levels);
    ASSERT_NE(behaviour, nullptr);
    ASSERT_EQ(behaviour->parameterListenings().size(), 1u);
    EXPECT_EQ(behaviour->parameterListenings().front(), nullptr);
}

// A function input removed through the inputs controller, the instance node
// made the root through the function graph controller, and the root set to
// a uid no node has (no controller sets one: the edit goes to the content):
// the dictionary stays equal to a recomputation through each undo and redo.
TEST_F(DependenciesTest, FunctionEditsKeepTheDictionaryEqualToARecomputation)
{
    ASSERT_TRUE(packages.p && packages.q);
    auto* noise = packages.item<Content::Function>(packages.q, "noise");
    auto* caller = packages.item<Content::Function>(packages.p, "caller");
    ASSERT_TRUE(noise && caller);
    auto* body = dynamic_cast<Content::FuncGraph*>(caller->paramValue.held());
    ASSERT_NE(body, nullptr);
    Content::FuncNode* instance = body->paramNodes.elementAt(0);
    const auto connections = [instance] {
        std::vector<std::string> identifiers;
        for (std::size_t index = 0; index < instance->connections.count(); ++index)
            identifiers.push_back(instance->connections.elementAt(index)->identifier.value());
        return identifiers;
    };
    const QString noiseUrl = packages.qUrl("noise");

    const auto inputs =
        InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&noise->paraminputs));
    actUndoRedo("function input removed", [&inputs] {
        return inputs->removeInputTweak(inputs->findInputByIdentifier(std::string("amount")));
    });
    EXPECT_EQ(connections(), std::vector<std::string>{"seed"});
    EXPECT_EQ(dictionary->dependencyObjects(noiseUrl).size(), 1);

    // The type read from the file does not follow the root node; an edit of
    // the root node corrects it, so that undo has a consistent state to
    // come back to.
    ASSERT_TRUE(packages.edit([body](ModificationContext& context) {
        body->rootnode.setValue(context, 0);
        return true;
    }));
    ASSERT_EQ(caller->type.value(), 65536u);
    FuncGraphController* graph = FuncGraphController::fromGraph(FuncGraphController::GraphBox(body));
    ASSERT_NE(graph, nullptr);
    FuncNodeController* node = graph->nodeControllerOf(FuncNodeController::FuncNodeBox(instance));
    ASSERT_NE(node, nullptr);
    actUndoRedo("instance node made the root",
                [this, graph, node] { return oneStep([graph, node] { graph->setOutputNode(node); }); });
    EXPECT_EQ(body->rootnode.value(), 3010u);

    editUndoRedo("root node set to an unknown uid", [body](ModificationContext& context) {
        body->rootnode.setValue(context, 999);
        return true;
    });
    EXPECT_EQ(body->rootnode.value(), 999u);
    EXPECT_EQ(caller->type.value(), 0u);
    EXPECT_EQ(dictionary->dependencyObjects(noiseUrl).size(), 1);
    EXPECT_EQ(packages.dependencyUids(packages.p), std::vector<unsigned int>{packages.uidOf(packages.q)});
}

// Function instance nodes read from a file without their path datum, or
// with a constant of another type in it, get their behaviour and name no
// dependency; the node beside them that holds its URL does.
TEST_F(DependenciesTest, AFunctionInstanceNodeWithoutItsPathDatumNamesNoDependency)
{
    ASSERT_TRUE(packages.p && packages.q);
    Content::Package* r = packages.readR();
    ASSERT_NE(r, nullptr);
    auto* bare = packages.item<Content::Function>(r, "bare");
    ASSERT_NE(bare, nullptr);
    auto* body = dynamic_cast<Content::FuncGraph*>(bare->paramValue.held());
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->paramNodes.count(), 3u);
    ASSERT_EQ(body->paramNodes.elementAt(0)->funcDatas.count(), 0u);
    ASSERT_EQ(dynamic_cast<Content::ConstantValueString*>(
                  body->paramNodes.elementAt(1)->funcDatas.elementAt(0)->constantValue.held()),
              nullptr);

    EXPECT_EQ(dictionaryEntries(), expectedEntries());
    expectOneBehaviourPerObject();
    const auto filedInside = [this](const BaseObject* object) {
        return dictionary->dependenciesInside(DependenciesDictionary::ObjectBox(const_cast<BaseObject*>(object)))
            .size();
    };
    for (std::size_t index = 0; index < 3; ++index) {
        const Content::FuncNode* node = body->paramNodes.elementAt(index);
        EXPECT_NE(watched.functionUrls->behaviorFor(node), nullptr) << index;
        EXPECT_EQ(filedInside(node), index == 2 ? 1 : 0) << index;
    }
    // The stone instance of R's graph and the one readable function node.
    EXPECT_EQ(filedInside(r), 2);
    EXPECT_EQ(packages.dependencyUids(r), std::vector<unsigned int>{packages.uidOf(packages.q)});

    // Removed and brought back, they still name nothing.
    editUndoRedo("instance nodes removed", [body](ModificationContext& context) {
        body->paramNodes.erase(context, 0, 3);
        return true;
    });
    EXPECT_EQ(filedInside(r), 1);
    ASSERT_TRUE(packages.undo());
    EXPECT_EQ(dictionaryEntries(), expectedEntries());
    expectOneBehaviourPerObject();
    EXPECT_EQ(filedInside(r), 2);
}

} // namespace
