/*
 * Gives tests real filter graphs and a photograph to build layer stacks from. The constructor
 * swaps the process-wide linker for one loaded from the build folder, and the destructor puts the
 * former one back. SetUp fills the asset database that the base fixture opened and looks up the
 * graphs, so it must have run before filterGraph or materialStack is of use.
 */
#include "MaterialAssetsFixture.h"

#include "metacompositing/blend/BlendPresets.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/assets/FilterDescAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"
#include "sorbex/filters/FilterRegistration.h"

#include "simpleassets/ImageAsset.h"

#include "support/TestSupport.h"

#include <QDir>

namespace MetaCompositingTest {

using namespace Tev::MetaCompositing;

MaterialAssetsFixture::MaterialAssetsFixture()
    : m_previousLinker(Nimbra::Details::linkerApi())
{
    // A constructor cannot end a test with a fatal assertion, so a failed load leaves the former
    // linker in place and SetUp reports the error.
    if (m_linker.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
        Nimbra::Details::setLinkerApi(&m_linker.api());
}

MaterialAssetsFixture::~MaterialAssetsFixture()
{
    // Runs before m_linker is destroyed, so the global pointer never outlives the library object
    // it points into.
    Nimbra::Details::setLinkerApi(m_previousLinker);
}

void MaterialAssetsFixture::SetUp()
{
    ASSERT_TRUE(m_linker.isLoaded()) << m_linker.errorText().c_str();
    registerBlendPresetArchives(QUrl::fromLocalFile(QStringLiteral(TEV_BLEND_ARCHIVES_DIR)));
    const QDir filters(QStringLiteral(TEV_FILTERS_DIR));
    Tev::Sorbex::FilterManager::instance().readBuiltinCategories(
        QUrl::fromLocalFile(filters.filePath(QStringLiteral("categories.json"))));
    Tev::Sorbex::registerFilterArchivesInFolder(QUrl::fromLocalFile(filters.path()));

    Tev::Assets::Asset* image = service->createAsset(
        QUrl::fromLocalFile(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"))),
        Tev::SimpleAssets::ImageAsset::typeName());
    ASSERT_NE(image, nullptr);
    service->insertAsset(image);
    photo = ref(image);

    auto* desc = Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(QStringLiteral("Image to Material"));
    ASSERT_NE(desc, nullptr);
    imageToMaterial = ref(desc);
    imageVariant = filterGraph(QStringLiteral("Image to Material"), QStringLiteral("multi"));
    materialVariant = filterGraph(QStringLiteral("Image to Material"), QStringLiteral("material"));
    baseMaterial = filterGraph(QStringLiteral("Base Material"), QStringLiteral("material"));
    ASSERT_NE(imageVariant, nullptr);
    ASSERT_NE(materialVariant, nullptr);
    ASSERT_NE(baseMaterial, nullptr);
}

// One filter name can have several graphs. The first whose variation matches is returned,
// references that give no filter asset are skipped, and null means no match.
Tev::Sorbex::SorbexFilterAsset* MaterialAssetsFixture::filterGraph(const QString& filterName,
                                                                   const QString& variation) const
{
    for (const Tev::Assets::AssetReference* reference : Tev::Sorbex::FilterManager::instance().filters(filterName)) {
        auto* filter = qobject_cast<Tev::Sorbex::SorbexFilterAsset*>(service->getAsset(reference));
        if (filter && filter->filterVariationType.value() == variation)
            return filter;
    }
    return nullptr;
}

std::unique_ptr<TreeAsset> MaterialAssetsFixture::materialStack() const
{
    Tree prototype;
    TreeNode* bottom = TreeControl::newRootNode(prototype);
    // Needs the baseMaterial that SetUp finds: ref() would turn a null asset into a null reference
    // without a complaint.
    TreeNodeControl::setMaterial(*bottom, ref(baseMaterial));
    auto asset = std::make_unique<TreeAsset>();
    asset->initTreeAsset(QStringLiteral("Stack"), prototype);
    return asset;
}

} // namespace MetaCompositingTest
