// The layer panel's QML types as the panel meets them, run by Qt Quick Test
// in a window (under xvfb) after the registration start-up calls.
#include "stack/registration/StackQmlRegistration.h"

#include <QObject>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { Tev::MetaCompositing::registerQmlTypes(); }
};

QUICK_TEST_MAIN_WITH_SETUP(app_stack_qml, Setup)

#include "stack_qmltest.moc"
