// The export presets model over the default presets the build cooks and a
// user preset: order without regard to case, the unselected presets and the
// display names kept across a restart of the settings, unique names, and the
// settings cleaned when a user preset leaves; and a newer version of a
// default preset, which shows in the place of the one it supersedes.
#include "ExportTestKit.h"

#include "export/models/ExportPresetsModel.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsLogger.h"
#include "settings/UserSettingsView.h"

#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "support/LogCapture.h"

#include <QSignalSpy>

namespace {

using Tev::CrucGUI::AssetUtils;
using Tev::CrucGUI::ExportPresetsModel;
using Tev::CrucGUI::ExportPresetsModelRoles;

class ExportPresetsModelTest : public ExportTest::ExportFixture {
protected:
    Tev::Assets::CollectionAsset* collection(Tev::Assets::AssetReference* reference)
    {
        return qobject_cast<Tev::Assets::CollectionAsset*>(library.service().getAsset(reference));
    }
    Tev::Settings::UserSettingsView& userSettings()
    {
        return *Tev::Settings::UserSettingsSingleton::controller()->settings();
    }
    static QStringList names(const ExportPresetsModel& model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result << model.data(model.index(row), ExportPresetsModelRoles::DisplayNameRole).toString();
        return result;
    }
    static int rowOf(const ExportPresetsModel& model, const QString& name) { return names(model).indexOf(name); }
};

TEST_F(ExportPresetsModelTest, OrderSelectionAndNamesSurviveARestart)
{
    Tev::Assets::CollectionAsset* defaults = collection(AssetUtils::getDefaultExportPresetsCollectionRef());
    ASSERT_NE(defaults, nullptr);
    QList<QByteArray> ids;
    for (const char* stem : {"normal_green_flipped", "packed_occlusion_roughness_metallic", "specular_glossiness"}) {
        Tev::Sorbex::SorbexFilterAsset* preset = exportPreset(QString::fromLatin1(stem));
        ASSERT_NE(preset, nullptr) << stem;
        Tev::Assets::CollectionControl::addAsset(defaults, preset->ownReference());
        ids << preset->ownReference()->id();
    }
    userSettings().setExportFilterDisplayNames({{ids[0], "beta"}, {ids[1], "Alpha"}, {ids[2], "gamma"}});

    auto model = std::make_unique<ExportPresetsModel>();
    EXPECT_EQ(names(*model), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_TRUE(model->contains(QStringLiteral("Alpha")));
    EXPECT_FALSE(model->contains(QStringLiteral("alpha")));
    EXPECT_EQ(model->data(model->index(0), ExportPresetsModelRoles::IsDefaultPresetsRole), QVariant(true));
    EXPECT_EQ(model->getPresetRefFromId(ids[1]), defaults->collectionAssetAssets[1]);
    {
        Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
        EXPECT_FALSE(model->data(model->index(0), 5).isValid());
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], "Tev::CrucGUI::ExportPresetsModel::data(): role unkown: 5");
    }

    // Unselected and renamed, then the program restarts.
    QSignalSpy changed(model.get(), &ExportPresetsModel::modelChanged);
    EXPECT_TRUE(model->setData(model->index(rowOf(*model, "beta")), false, ExportPresetsModelRoles::SelectedRole));
    EXPECT_TRUE(model->setData(model->index(rowOf(*model, "gamma")), QStringLiteral("ALPHA"),
                               ExportPresetsModelRoles::DisplayNameRole));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(names(*model), (QStringList{"Alpha", "ALPHA (1)", "beta"}));
    model.reset();
    restartSettings();
    EXPECT_EQ(userSettings().exportUnselectedFilters(), QByteArrayList{ids[0]});
    model = std::make_unique<ExportPresetsModel>();
    EXPECT_EQ(names(*model), (QStringList{"Alpha", "ALPHA (1)", "beta"}));
    EXPECT_EQ(model->data(model->index(2), ExportPresetsModelRoles::SelectedRole), QVariant(false));
    EXPECT_EQ(model->data(model->index(0), ExportPresetsModelRoles::SelectedRole), QVariant(true));

    // A user preset named as a default one but for case gets the suffix; it
    // starts selected and leaves the settings with its row.
    Tev::Assets::CollectionAsset* custom = collection(AssetUtils::getCustomExportPresetsCollectionRef());
    ASSERT_NE(custom, nullptr);
    const QString archive = MaterialUtilsTest::cookedArchive(QStringLiteral("Userpreset"), 0, 1);
    Tev::Sorbex::SorbexArchiveAsset* userArchive = library.importArchive(archive);
    ASSERT_NE(userArchive, nullptr);
    const auto filters = library.childrenOf<Tev::Sorbex::SorbexFilterAsset>(*userArchive);
    ASSERT_EQ(filters.size(), 1u);
    filters.front()->name = QStringLiteral("beta");
    Tev::Assets::CollectionControl::addAsset(custom, filters.front()->ownReference());
    EXPECT_EQ(names(*model), (QStringList{"Alpha", "ALPHA (1)", "beta", "beta (1)"}));
    const QByteArray userId = filters.front()->ownReference()->id();
    EXPECT_TRUE(userSettings().exportFilterDisplayNames().contains({userId, QStringLiteral("beta (1)")}));
    EXPECT_EQ(model->data(model->index(3), ExportPresetsModelRoles::IsCustomPresetsRole), QVariant(true));
    EXPECT_EQ(model->getPresetRefFromFileName(QUrl::fromLocalFile(QStringLiteral("/elsewhere/") +
                                                                   QFileInfo(archive).fileName())),
              custom->collectionAssetAssets[0]);
    EXPECT_TRUE(model->setData(model->index(3), false, ExportPresetsModelRoles::SelectedRole));
    Tev::Assets::CollectionControl::removeAsset(custom, filters.front()->ownReference());
    EXPECT_EQ(names(*model), (QStringList{"Alpha", "ALPHA (1)", "beta"}));
    EXPECT_FALSE(userSettings().exportUnselectedFilters().contains(userId));
    for (const auto& stored : userSettings().exportFilterDisplayNames())
        EXPECT_NE(stored.first, userId);
}

// A default preset's archive written again (a newer program's presets):
// its newer version joins the collection before the older one leaves, and
// takes its row and its name; a model made while both are members shows the
// newer one alone. Before, the newer one showed beside the older one as
// "Normal With Green Flipped (1)", a name it kept.
TEST_F(ExportPresetsModelTest, ANewerVersionTakesThePlaceOfThePresetItSupersedes)
{
    Tev::Assets::CollectionAsset* defaults = collection(AssetUtils::getDefaultExportPresetsCollectionRef());
    ASSERT_NE(defaults, nullptr);
    Tev::Sorbex::SorbexFilterAsset* older = exportPreset(QStringLiteral("normal_green_flipped"));
    ASSERT_NE(older, nullptr);
    Tev::Assets::CollectionControl::addAsset(defaults, older->ownReference());
    Tev::Sorbex::SorbexArchiveAsset* archive =
        library.importArchive(MaterialUtilsTest::cookedArchive(QStringLiteral("Rebuilt"), 0, 1));
    ASSERT_NE(archive, nullptr);
    const auto filters = library.childrenOf<Tev::Sorbex::SorbexFilterAsset>(*archive);
    ASSERT_EQ(filters.size(), 1u);
    Tev::Sorbex::SorbexFilterAsset* newer = filters.front();
    newer->name = older->name.value();
    older->nextVersion = newer->ownReference()->cloneReference(older);
    const QString name = older->name.value();

    // Brought up to date while shown: the newer version in its place, its
    // name and its selection kept.
    {
        ExportPresetsModel model;
        ASSERT_EQ(names(model), QStringList{name});
        EXPECT_TRUE(model.setData(model.index(0), false, ExportPresetsModelRoles::SelectedRole));
        Tev::Assets::CollectionControl::updateToUpToDateAssets(defaults, false);
        ASSERT_EQ(defaults->assetCount(), 1);
        EXPECT_EQ(names(model), QStringList{name});
        EXPECT_EQ(model.getPresetRefFromId(newer->ownReference()->id()), defaults->collectionAssetAssets[0]);
        EXPECT_EQ(model.data(model.index(0), ExportPresetsModelRoles::SelectedRole), QVariant(false));
        EXPECT_TRUE(model.setData(model.index(0), true, ExportPresetsModelRoles::SelectedRole));
        Tev::Assets::CollectionControl::removeAsset(defaults, newer->ownReference());
        Tev::Assets::CollectionControl::addAsset(defaults, older->ownReference());
        older->nextVersion = newer->ownReference()->cloneReference(older);
    }

    // Joining beside the older one, which leaves after it.
    ExportPresetsModel model;
    ASSERT_EQ(names(model), QStringList{name});
    Tev::Assets::CollectionControl::addAsset(defaults, newer->ownReference());
    EXPECT_EQ(names(model), QStringList{name});
    EXPECT_NE(model.getPresetRefFromId(newer->ownReference()->id()), nullptr);
    Tev::Assets::CollectionControl::removeAsset(defaults, older->ownReference());
    EXPECT_EQ(names(model), QStringList{name});
    EXPECT_EQ(userSettings().exportFilterDisplayNames(), (Tev::Settings::ExportFilterDisplayNames{
                                                             {newer->ownReference()->id(), name}}));

    Tev::Assets::CollectionControl::addAsset(defaults, older->ownReference());
    ExportPresetsModel both;
    EXPECT_EQ(names(both), QStringList{name});
    EXPECT_NE(both.getPresetRefFromId(newer->ownReference()->id()), nullptr);
}

} // namespace
