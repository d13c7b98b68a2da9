/*
 * Translates between the whole mebibytes that QML works with and the bytes that the budget table
 * keeps. No level or size is cached here: the getters read the table on every call, so two
 * managers on one table agree. Methods that take a level pass it through isLevel before they touch
 * the table.
 */
#include "tweaks/budget/QQSorbexBudgetManager.h"

#include "sorbex/SorbexLogger.h"
#include "sorbex/budget/BudgetTable.h"

#include <QtQml>

namespace Tev::Sorbex {

namespace {
const std::string kTag("QQSorbexBudgetManager");
constexpr uint64_t kMiB = uint64_t(1) << 20;
} // namespace

QQSorbexBudgetManager::QQSorbexBudgetManager(QQuickItem* parent)
    : QQSorbexBudgetManager(BudgetTable::instance(), parent)
{
}

QQSorbexBudgetManager::QQSorbexBudgetManager(BudgetTable& table, QQuickItem* parent)
    : QQuickItem(parent)
    , m_table(table)
{
}

QQSorbexBudgetManager::~QQSorbexBudgetManager() = default;

void QQSorbexBudgetManager::registerQmlType()
{
    qmlRegisterType<QQSorbexBudgetManager>("QQCrucivel", 1, 0, "QQSorbexBudgetManager");
}

int QQSorbexBudgetManager::toMebibytes(uint64_t bytes)
{
    // Adding kMiB - 1 before the division rounds up: 0 bytes give 0, 1 byte gives 1 and 1048577
    // bytes give 2.
    return int((bytes + kMiB - 1) / kMiB);
}

bool QQSorbexBudgetManager::isLevel(int mode, const char* method) const
{
    // Len is 5, one past Full, so it is refused like any other number out of range.
    if (mode >= Empty && mode <= Full)
        return true;
    sorbexLogger().warning(kTag) << "Tev::Sorbex::QQSorbexBudgetManager::" << method << "(): " << mode
                                 << " is not a budget level; refused.";
    return false;
}

QQSorbexBudgetManager::BudgetMode QQSorbexBudgetManager::budgetMode() const
{
    return BudgetMode(m_table.mode());
}

void QQSorbexBudgetManager::setBudgetMode(BudgetMode mode)
{
    if (!isLevel(int(mode), "setBudgetMode") || int(mode) == m_table.mode())
        return;
    // The table changes before the signals go out, because handlers read the new values back from
    // it. The current size follows the level, hence both signals.
    m_table.setMode(int(mode));
    emit budgetModeChanged();
    emit currentBudgetInMbChanged();
}

int QQSorbexBudgetManager::currentBudgetInMb() const
{
    return toMebibytes(m_table.value(m_table.mode()));
}

int QQSorbexBudgetManager::vramSizeInMb() const
{
    return toMebibytes(m_table.videoMemory());
}

void QQSorbexBudgetManager::setBudgetValueInMb(BudgetMode mode, int valueInMb)
{
    if (!isLevel(int(mode), "setBudgetValueInMb"))
        return;
    if (valueInMb < 0) {
        sorbexLogger().warning(kTag) << "Tev::Sorbex::QQSorbexBudgetManager::setBudgetValueInMb(): the size "
                                     << valueInMb << " MiB is negative; refused.";
        return;
    }
    // The product is taken in 64 bits: 4096 MiB are 4294967296 bytes, too many for a 32-bit int.
    m_table.setValue(int(mode), uint64_t(valueInMb) * kMiB);
}

int QQSorbexBudgetManager::getBudgetValueInMb(BudgetMode mode) const
{
    if (!isLevel(int(mode), "getBudgetValueInMb"))
        return 0;
    return toMebibytes(m_table.value(int(mode)));
}

} // namespace Tev::Sorbex
