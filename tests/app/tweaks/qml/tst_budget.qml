import QtQuick 2.0
import QtTest 1.0
import QQCrucivel 1.0

Item {
    QQSorbexBudgetManager { id: budget }
    SignalSpy { id: modeSpy; target: budget; signalName: "budgetModeChanged" }

    TestCase {
        name: "Budget"

        function test_levelsAreReadAndWrittenByName() {
            compare(budget.budgetMode, QQSorbexBudgetManager.Medium)
            budget.budgetMode = QQSorbexBudgetManager.High
            compare(modeSpy.count, 1)
            compare(budget.budgetMode, QQSorbexBudgetManager.High)
            compare(budget.currentBudgetInMb, budget.getBudgetValueInMb(QQSorbexBudgetManager.High))
            budget.setBudgetValueInMb(QQSorbexBudgetManager.Low, 300)
            compare(budget.getBudgetValueInMb(QQSorbexBudgetManager.Low), 300)
            verify(budget.vramSizeInMb >= 512)
            budget.budgetMode = QQSorbexBudgetManager.Medium
        }
    }
}
