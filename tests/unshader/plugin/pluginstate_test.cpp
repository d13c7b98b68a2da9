// The plug-in's global initialisation as its own copy of the shared core
// sees it: every module whose serialisable classes the plug-in may create is
// registered, once.
#include "plugin/PluginState.h"

#include "data/serialization/ClassRegistry.h"

#include <QMetaType>
#include <QString>

#include <gtest/gtest.h>

TEST(UnshaderPluginState, GlobalInitialisationRegistersTheClassesOfTheSharedCore)
{
    ASSERT_TRUE(Tev::Unshader::globalInitialize(nullptr));
    EXPECT_NE(QMetaType::type("Tev::Data::FieldEvent"), QMetaType::UnknownType);
    // One class of each module's registration.
    for (const char* name : {"Tev::Assets::AssetDatabase", "Tev::CrucProject::Session", "Tev::Filters::CppFilterAsset",
                             "Tev::Sorbex::SorbexArchiveAsset", "Tev::RenderableBase::WorkflowData",
                             "Tev::SimpleAssets::ImageAsset", "Tev::MetaCompositing::Tree",
                             "Tev::MaterialUtils::ExportTaskData", "Tev::MaterialUtils::ExportTaskListData"})
        EXPECT_TRUE(Tev::Data::isClassDeclared(QString::fromLatin1(name))) << name;
    // Initialising again after a de-initialisation registers nothing twice.
    Tev::Unshader::globalDeinitialize();
    EXPECT_TRUE(Tev::Unshader::globalInitialize(nullptr));
    Tev::Unshader::globalDeinitialize();
}
