// A layer-stack test fixture of real assets: the blend graphs and the shipped
// filter packages as the build cooks them (read through the real graph
// linker), filed by category, and a photograph's image asset.
#pragma once

#include "MetaCompositingTestSupport.h"

#include "metacompositing/asset/TreeAsset.h"

#include "nimbra/linking/LinkerLibrary.h"

#include <memory>

namespace Tev::Sorbex {
class SorbexFilterAsset;
}

namespace MetaCompositingTest {

class MaterialAssetsFixture : public StackFixture {
protected:
    MaterialAssetsFixture();
    ~MaterialAssetsFixture() override;
    void SetUp() override;

    // The graph of a filter name whose variation type is the given one.
    Tev::Sorbex::SorbexFilterAsset* filterGraph(const QString& filterName, const QString& variation) const;
    // A stack asset (outside the database) holding one material stage.
    std::unique_ptr<Tev::MetaCompositing::TreeAsset> materialStack() const;

    const Tev::Assets::AssetReference* photo = nullptr;
    const Tev::Assets::AssetReference* imageToMaterial = nullptr; // the filter description
    Tev::Sorbex::SorbexFilterAsset* imageVariant = nullptr;
    Tev::Sorbex::SorbexFilterAsset* materialVariant = nullptr;
    Tev::Sorbex::SorbexFilterAsset* baseMaterial = nullptr;

private:
    Nimbra::Details::LinkerLibrary m_linker;
    const Nimbra::Details::LinkerApi* m_previousLinker;
};

} // namespace MetaCompositingTest
