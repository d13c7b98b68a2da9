#include "core/progress/ProgressDisplayDelegate.h"

#include <cmath>

namespace Tev::Core {

IProgressDisplayDelegate::IProgressDisplayDelegate(QObject* parent) : QObject(parent) {}

DisplayDelegate::DisplayDelegate() : IProgressDisplayDelegate(nullptr) {}

void DisplayDelegate::start(const QString& name)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_active = true;
        m_text = name;
        m_progress = 0.0f;
    }
    emit infoChanged();
}

void DisplayDelegate::update(const QString& text, float progress)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (text != m_text) {
            m_text = text;
            changed = true;
        }
        if (std::isnan(progress) || progress != m_progress) {
            m_progress = progress;
            changed = true;
        }
    }
    if (changed)
        emit infoChanged();
}

void DisplayDelegate::finish()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_active = false;
        m_text.clear();
        m_progress = 0.0f;
    }
    emit infoChanged();
}

void DisplayDelegate::info(bool& active, QString& text, float& progress) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    active = m_active;
    text = m_text;
    progress = m_progress;
}

} // namespace Tev::Core
