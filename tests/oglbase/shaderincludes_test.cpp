// Include directives of our shaders, resolved one level deep from the top file.
#include "oglbase/ShaderIncludes.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

namespace {
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;

// The macro expands to a string literal that joins the one after it, and the trailing slash lets
// file names be appended directly.
const QString kFolder = QStringLiteral(TEV_TEST_DATA_DIR "/oglbase/shaders/");

TEST(ShaderIncludes, FindsEveryDirectiveInOrder)
{
    // Both lists are filled in parallel: entry i of names is the file named by entry i of
    // directives. A file included twice appears twice in each.
    QStringList directives, names;
    const QString text = Tev::OGLBase::findShaderIncludes(kFolder + "main.frag", directives, names);
    EXPECT_TRUE(text.startsWith(QStringLiteral("#version 330 core")));
    EXPECT_EQ(directives, (QStringList{QStringLiteral("#include \"common.glsl\""), QStringLiteral("#include\"tone-map_2.glsl\""),
                                       QStringLiteral("#include \"common.glsl\"")}));
    EXPECT_EQ(names, (QStringList{QStringLiteral("common.glsl"), QStringLiteral("tone-map_2.glsl"),
                                  QStringLiteral("common.glsl")}));
}

TEST(ShaderIncludes, ReplacesTheTopFilesDirectivesByTheFilesText)
{
    const QString resolved = Tev::OGLBase::resolveShaderIncludes(kFolder, QStringLiteral("main.frag"));
    EXPECT_FALSE(resolved.contains(QStringLiteral("#include \"common.glsl\"")));
    // common.glsl stands in two directives and each is replaced on its own, so its function
    // appears twice; nothing drops the repeated include.
    EXPECT_EQ(resolved.count(QStringLiteral("float luminance(vec3 c)")), 2);
    EXPECT_TRUE(resolved.contains(QStringLiteral("vec3 toneMap(vec3 c)")));
    // The included file's own directive is no directive of the top file.
    EXPECT_TRUE(resolved.contains(QStringLiteral("#include \"nested.glsl\"")));
    EXPECT_TRUE(resolved.contains(QStringLiteral("void main()")));
}

TEST(ShaderIncludes, AMissingFileRaisesTheReadersError)
{
    // Both top files must end in the same exception type, so a caller needs only one handler, and
    // no partly resolved text is returned.
    EXPECT_THROW(Tev::OGLBase::resolveShaderIncludes(kFolder, QStringLiteral("absent.frag")),
                 ParameterError);
    EXPECT_THROW(Tev::OGLBase::resolveShaderIncludes(kFolder, QStringLiteral("broken.frag")),
                 ParameterError);
}

} // namespace
