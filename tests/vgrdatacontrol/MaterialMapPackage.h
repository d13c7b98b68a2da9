// Test fixture: material_map.vgr read by the package reader and listed with a
// command manager and data modifier: a bitmap resource holding a hand-written
// settings tree and a scene resource whose first UV-set map assigns graphs
// to tiles and keeps per-graph options; an undo history; the saved document.
#pragma once

#include "WiredGraph.h"

#include <gtest/gtest.h>

#include <functional>

#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/ResourceScene.h"

namespace Tev::Test {

class MaterialMapPackage : public ListedPackage {
public:
    MaterialMapPackage() : ListedPackage(QStringLiteral("material_map.vgr"))
    {
        if (package) {
            settingsResource = dynamic_cast<Content::Resource*>(package->content.at(0));
            scene = dynamic_cast<Content::ResourceScene*>(package->content.at(1));
        }
    }

    Content::UVSetMaterialMap* map(std::size_t index) const
    {
        return scene->sceneMaterialMap.elementAt(0)->uvSetMaterialMapList.elementAt(index);
    }

    // One edit: one step of that label saving as `expected`, undo and redo to
    // the documents before and after; the edit is undone again at the end.
    void expectStep(const QString& label, const std::string& expected, const std::function<void()>& edit)
    {
        const std::string before = written();
        const std::size_t steps = history->steps.size();
        edit();
        ASSERT_EQ(history->steps.size(), steps + 1);
        EXPECT_EQ(lastStepName(), label);
        const std::string after = written();
        EXPECT_EQ(after, expected);
        ASSERT_TRUE(history->undo());
        EXPECT_EQ(written(), before);
        ASSERT_TRUE(history->redo());
        EXPECT_EQ(written(), after);
        ASSERT_TRUE(history->undo());
    }

    Content::Resource* settingsResource = nullptr;
    Content::ResourceScene* scene = nullptr;
};

// The text with its one occurrence of `from` replaced; fails the test when
// `from` does not occur exactly once.
inline std::string replacedOnce(const std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos)
        return text;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    std::string result = text;
    result.replace(at, from.size(), to);
    return result;
}

} // namespace Tev::Test
