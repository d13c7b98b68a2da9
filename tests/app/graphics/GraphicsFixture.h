// A registered GL context manager for each test, the messages of the
// graphics logger, and a check that no GL error is left behind.
#pragma once

#include "core/components/ComponentsTable.h"
#include "graphics/GLContextManager.h"
#include "graphics/GraphicsLogger.h"

#include <QGLContext>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

namespace Tev::Graphics::Test {

// Holds the table's mutex while adding the new manager. Keep the returned pointer, since
// unregisterManager needs it to remove the same object.
inline QSharedPointer<GLContextManager> registerManager()
{
    Tev::Core::LockedComponentsTable* table = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&table->mutex);
    return table->table.addObject(new GLContextManager);
}

inline void unregisterManager(const QSharedPointer<GLContextManager>& manager)
{
    Tev::Core::LockedComponentsTable* table = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&table->mutex);
    table->table.removeObject(manager.staticCast<QObject>());
}

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = registerManager();
        // The callback captures this, so it must not outlive the fixture. It keeps only messages
        // of severity Error, which a test can inspect in m_errors.
        graphicsLogger().setFunction([this](int severity, const std::string&, const std::string& message) {
            if (severity == Tev::Logger::Error)
                m_errors << QString::fromStdString(message);
        });
    }
    void TearDown() override
    {
        {
            // glGetError needs a current context, so the scope is opened first. The inner braces
            // end it before the check below that no context is still current.
            GLContextScope scope;
            ASSERT_TRUE(scope.isActive());
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        EXPECT_EQ(QGLContext::currentContext(), nullptr);
        // Drops the callback that points into this fixture before the fixture is destroyed.
        graphicsLogger().setFunction({});
        unregisterManager(m_manager);
        m_manager.reset();
    }

    QSharedPointer<GLContextManager> m_manager;
    QStringList m_errors;
};

// Yields 32 bits per pixel whatever the JPEG decodes to; a failed load gives a null image, not an
// error.
inline QImage photograph()
{
    QImage image(QStringLiteral(TEV_TEST_DATA_DIR "/unshader/portrait.jpg"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace Tev::Graphics::Test
