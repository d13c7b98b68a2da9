/*
 * Keeps all entries in one flat map under their full "/"-separated keys and emulates groups and
 * arrays with a stack of scopes. The begin calls push a scope and the end calls pop it; reads,
 * writes and listings first turn the stack into a path and work below it. Bulk access goes
 * straight to the map at the root and through the base class inside a scope.
 */
#include "core/settings/VariantSettings.h"

namespace Tev::Core {

QString VariantSettings::path() const
{
    QStringList parts;
    for (const Scope& scope : m_stack) {
        parts.append(scope.name);
        // An array adds its own name and, once an index is set, the element number: group "a" with
        // array "b" at setArrayIndex(0) gives "a/b/1".
        if (scope.index != -1)
            parts.append(QString::number(scope.index));
    }
    return parts.join(QLatin1Char('/'));
}

QString VariantSettings::fullKey(const QString& key) const
{
    const QString p = path();
    return p.isEmpty() ? key : p + QLatin1Char('/') + key;
}

void VariantSettings::beginGroup(const QString& prefix)
{
    // A prefix holding "/" is still one scope, closed by a single endGroup().
    m_stack.append({Group, prefix, -1});
}

void VariantSettings::endGroup()
{
    // An unbalanced end leaves the store at its root.
    if (!m_stack.isEmpty())
        m_stack.removeLast();
}

QString VariantSettings::group() const
{
    return path();
}

int VariantSettings::beginReadArray(const QString& prefix)
{
    m_stack.append({ReadArray, prefix, -1});
    bool ok = false;
    // The scope is already pushed, so this reads "size" below the array itself. A missing or
    // non-numeric size counts as 0 elements.
    const int size = value(QStringLiteral("size")).toInt(&ok);
    return ok ? size : 0;
}

void VariantSettings::beginWriteArray(const QString& prefix, int size)
{
    m_stack.append({WriteArray, prefix, -1});
    if (size >= 0)
        setValue(QStringLiteral("size"), size);
}

void VariantSettings::endArray()
{
    if (m_stack.isEmpty())
        return;
    Scope& innermost = m_stack.last();
    // Only a write array in which an index was set records its size here; a read array is never
    // written to.
    if (innermost.kind == WriteArray && innermost.index != -1) {
        const int size = innermost.index;
        // The index is cleared first so that the size lands in "name/size" and not in
        // "name/3/size". Being 1-based, the last index set is also the count: after
        // setArrayIndex(2) the size is 3, replacing one given to beginWriteArray().
        innermost.index = -1;
        setValue(QStringLiteral("size"), size);
    }
    m_stack.removeLast();
}

void VariantSettings::setArrayIndex(int i)
{
    if (!m_stack.isEmpty())
        m_stack.last().index = i + 1;
}

QStringList VariantSettings::list(Listing listing) const
{
    const QString p = path();
    const QString q = p.isEmpty() ? QString() : p + QLatin1Char('/');
    QStringList result;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        const QString& key = it.key();
        // The trailing "/" in q keeps "ab/x" out of a listing of scope "a".
        if (key != p && !key.startsWith(q))
            continue;
        if (listing == Listing::All) {
            result.append(key.mid(q.size()));
            continue;
        }
        // The search starts behind the scope's prefix. In scope "a", key "a/b/c" has its next "/"
        // at 3, so the child group is "b"; key "a/b" has none and is a direct child key.
        const int n = key.indexOf(QLatin1Char('/'), q.size());
        if (n < 0) {
            if (listing == Listing::Keys)
                result.append(key.mid(q.size()));
        } else if (n > 0 && listing == Listing::Groups) {
            const QString name = key.mid(q.size(), n - q.size());
            // Several entries below one group yield the same name, which is listed once.
            if (!result.contains(name))
                result.append(name);
        }
    }
    return result;
}

QStringList VariantSettings::allKeys() const
{
    return list(Listing::All);
}

QStringList VariantSettings::childKeys() const
{
    return list(Listing::Keys);
}

QStringList VariantSettings::childGroups() const
{
    return list(Listing::Groups);
}

void VariantSettings::setValue(const QString& key, const QVariant& value)
{
    m_values.insert(fullKey(key), value);
}

QVariant VariantSettings::value(const QString& key, const QVariant& defaultValue) const
{
    return m_values.value(fullKey(key), defaultValue);
}

void VariantSettings::remove(const QString& key)
{
    const QString k = fullKey(key);
    // Removes the entry and everything below it: "a" takes "a/b" along but leaves "ab".
    const QString below = k + QLatin1Char('/');
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (it.key() == k || it.key().startsWith(below))
            it = m_values.erase(it);
        else
            ++it;
    }
}

bool VariantSettings::contains(const QString& key) const
{
    return m_values.contains(fullKey(key));
}

void VariantSettings::sync() {}

QVariantMap VariantSettings::getValues() const
{
    // At the root the stored keys are already the relative ones, so the map can be returned whole.
    if (m_stack.isEmpty())
        return m_values;
    return ISettings::getValues();
}

void VariantSettings::setValues(const QVariantMap& values)
{
    // At the root the map replaces the whole content, while inside a scope it is merged and other
    // entries stay.
    if (m_stack.isEmpty())
        m_values = values;
    else
        ISettings::setValues(values);
}

} // namespace Tev::Core
