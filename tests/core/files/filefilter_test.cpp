/*
 * Checks a file filter made of a name, a list of extensions and optional data. It is matched
 * against extensions, used to complete paths, turned into dialog text and parsed back from it, and
 * joined with others into the filter string of a file dialog. Matching ignores letter case, but
 * parsing keeps the case it was given.
 */
#include "core/files/FileFilter.h"

#include <gtest/gtest.h>

using Tev::Core::FileFilter;

TEST(FileFilter, ExtensionsAndPaths)
{
    const FileFilter scenes("Scenes", {"fbx", "dxf"});
    EXPECT_TRUE(scenes.hasExtension("FBX"));
    EXPECT_FALSE(scenes.hasExtension("obj"));
    EXPECT_TRUE(scenes.sharesExtension(FileFilter("Other", {"obj", "DXF"})));
    EXPECT_FALSE(scenes.sharesExtension(FileFilter("Other", {"obj"})));

    const FileFilter images("Images", {"png", "jpg"});
    struct Case {
        const char* path;
        const char* expected;
    };
    // A known suffix is kept in its own case, and a foreign one stays with the first extension
    // added: "scene.tif" becomes "scene.tif.png". A trailing dot is not doubled, and closing
    // brackets at the end are dropped.
    for (const Case c : {Case{"scene.PNG", "scene.PNG"}, Case{"scene", "scene.png"}, Case{"scene.", "scene.png"},
                         Case{"scene.tif", "scene.tif.png"}, Case{"name)", "name.png"}, Case{"name))", "name.png"}})
        EXPECT_EQ(images.withExtension(c.path), c.expected) << c.path;
    EXPECT_EQ(FileFilter("EXR", {".exr"}).withExtension("scene"), "scene.exr");
    EXPECT_EQ(FileFilter("None", {}).withExtension("scene.tif"), "scene.tif");

    EXPECT_EQ(images.toString(), "Images (*.png *.jpg)");
    EXPECT_TRUE(images.isValid());
    EXPECT_FALSE(FileFilter("Name only", {}).isValid());
    EXPECT_NE(FileFilter("A", {"a"}, 1), FileFilter("A", {"a"}, 2));
    EXPECT_EQ(FileFilter("A", {"a"}, 1), FileFilter("A", {"a"}, 1));
    EXPECT_TRUE(FileFilter::containsExtension("PNG", {images}));
    EXPECT_FALSE(FileFilter::containsExtension("png", {}));
}

TEST(FileFilter, Parse)
{
    FileFilter f("Keep", {"k"}, 5);
    // Entries without the "*." prefix, such as foo, are skipped, and a successful parse also
    // clears the old data.
    ASSERT_TRUE(f.parse("Images (*.png *.JPG foo)"));
    EXPECT_EQ(f.name, "Images");
    EXPECT_EQ(f.extensions, QStringList({"png", "JPG"}));
    EXPECT_FALSE(f.data.isValid());

    // Only the last bracket pair holds patterns; earlier ones belong to the name.
    ASSERT_TRUE(f.parse("Maps (old) (*.exr)"));
    EXPECT_EQ(f.name, "Maps (old)");
    EXPECT_EQ(f.extensions, QStringList({"exr"}));

    ASSERT_TRUE(f.parse("All files (*.*)"));
    EXPECT_EQ(f.extensions, QStringList({"*"}));

    for (const char* bad : {"Images (png)", "no bracket", "Images (*.png"}) {
        FileFilter unchanged("Keep", {"k"}, 5);
        EXPECT_FALSE(unchanged.parse(bad)) << bad;
        EXPECT_EQ(unchanged, FileFilter("Keep", {"k"}, 5));
    }
}

TEST(FileFilter, DialogFilters)
{
    const QList<FileFilter> filters = {FileFilter("Images", {"png", "jpg"}), FileFilter("EXR", {"exr"})};
    struct Case {
        int index;
        const char* selected;
    };
    // Negative indexes count from the end of the four entries, so -2 picks "All formats". Beyond
    // the range, 5 falls back to the last filter of the list and -5 to "All files".
    for (const Case c : {Case{0, "Images (*.png *.jpg)"}, Case{-1, "All files (*.*)"}, Case{-2, "All formats (*.png *.jpg *.exr)"},
                         Case{5, "EXR (*.exr)"}, Case{-5, "All files (*.*)"}}) {
        QString text, selected;
        FileFilter::buildDialogFilters(filters, true, true, c.index, text, selected);
        EXPECT_EQ(text, "Images (*.png *.jpg);;EXR (*.exr);;All formats (*.png *.jpg *.exr);;All files (*.*)");
        EXPECT_EQ(selected, c.selected) << c.index;
    }
    QString text, selected;
    FileFilter::buildDialogFilters({}, true, true, 0, text, selected);
    EXPECT_EQ(text, ";;All files (*.*)");
    // Extensions shared by several filters are repeated, not merged.
    EXPECT_EQ(FileFilter::allFormatsFilter("All", {FileFilter("A", {"x"}), FileFilter("B", {"x", "y"})}), "All (*.x *.x *.y)");
}
