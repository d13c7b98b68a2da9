// The engine's memory budget, at the medium level until the main window
// chooses another.
pragma Singleton
import QtQuick 2.13
import QQCrucivel 1.0

QQSorbexBudgetManager {
    Component.onCompleted: budgetMode = QQSorbexBudgetManager.Medium
}
