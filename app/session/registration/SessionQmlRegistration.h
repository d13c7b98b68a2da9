// The QML types of the session, its document views and usage lists, and
// of the export size estimator, for start-up to register once.
#pragma once

namespace Tev::CrucProject {

void registerQmlTypes();

} // namespace Tev::CrucProject
