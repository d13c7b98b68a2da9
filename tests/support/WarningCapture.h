// Keeps what goes to Qt's warning channel while it lives.
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace Tev::Test {

// Installs its own Qt message handler while it lives and then restores the previous one, so nested
// captures must end in reverse order.
class WarningCapture {
public:
    WarningCapture() { m_previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    // Static because the handler is a plain function without an object; a new capture does not
    // empty the list.
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Other types are dropped, not passed to the previous handler.
        if (type == QtWarningMsg)
            messages() << message;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace Tev::Test
