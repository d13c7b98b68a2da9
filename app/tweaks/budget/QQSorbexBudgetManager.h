// The QML front of the GPU engine's memory budget: the current budget level,
// the size of each level in mebibytes and the video memory size, all read from
// and written to one budget table (the process-wide one unless a caller gives
// another). Levels outside Empty to Full and negative sizes are refused with a
// warning. Main thread only.
#pragma once

#include <QQuickItem>

#include <cstdint>

namespace Tev::Sorbex {

class BudgetTable;

class QQSorbexBudgetManager : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(BudgetMode budgetMode READ budgetMode WRITE setBudgetMode NOTIFY budgetModeChanged)
    Q_PROPERTY(int currentBudgetInMb READ currentBudgetInMb NOTIFY currentBudgetInMbChanged)
    Q_PROPERTY(int vramSizeInMb READ vramSizeInMb CONSTANT)
public:
    enum BudgetMode : uint8_t { Empty = 0, Low = 1, Medium = 2, High = 3, Full = 4, Len = 5 };
    Q_ENUM(BudgetMode)

    explicit QQSorbexBudgetManager(QQuickItem* parent = nullptr);
    QQSorbexBudgetManager(BudgetTable& table, QQuickItem* parent = nullptr);
    ~QQSorbexBudgetManager() override;

    BudgetMode budgetMode() const;
    void setBudgetMode(BudgetMode mode);
    int currentBudgetInMb() const;
    int vramSizeInMb() const;

    // The new size reaches the engine at once when the level is the current one; no signal.
    Q_INVOKABLE void setBudgetValueInMb(Tev::Sorbex::QQSorbexBudgetManager::BudgetMode mode, int valueInMb);
    // 0 for a level outside Empty to Full.
    Q_INVOKABLE int getBudgetValueInMb(Tev::Sorbex::QQSorbexBudgetManager::BudgetMode mode) const;

    // Bytes as whole mebibytes, rounded up.
    static int toMebibytes(uint64_t bytes);

    // "QQSorbexBudgetManager" in "QQCrucivel" 1.0.
    static void registerQmlType();

signals:
    void budgetModeChanged();
    void currentBudgetInMbChanged();

private:
    bool isLevel(int mode, const char* method) const;

    BudgetTable& m_table;
};

} // namespace Tev::Sorbex
