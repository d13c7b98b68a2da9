/*
 * Hands registration to each class's own static function, for the session types first and then the
 * size estimator.
 */
#include "session/registration/SessionQmlRegistration.h"

#include "session/estimate/QQSizeEstimator.h"
#include "session/items/QQSession.h"

namespace Tev::CrucProject {

void registerQmlTypes()
{
    QQSession::registerQmlTypes();
    Tev::MaterialUtils::QQSizeEstimator::registerQmlType();
}

} // namespace Tev::CrucProject
