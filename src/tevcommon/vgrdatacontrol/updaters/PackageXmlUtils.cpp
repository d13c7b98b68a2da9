/*
 * Walks from the document to its package element, and from there to the content or the
 * dependencies, to collect the elements whose text an updater may rename. The collected elements
 * are handles on the live document, so replaceValues changes the tree itself and not a copy.
 * Lookups chain without checks because a child lookup on a null element gives another null
 * element, and findElements turns a null parent into an empty list.
 */
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

namespace Tev::VGRDataControl {

QDomElement PackageXmlUtils::packageElement() const
{
    if (!m_document)
        return {};
    return m_document->firstChildElement(QStringLiteral("package"));
}

QDomElement PackageXmlUtils::contentElement() const
{
    return packageElement().firstChildElement(QStringLiteral("content"));
}

QList<QDomElement> PackageXmlUtils::dependencyElements() const
{
    // Not recursive: a dependency nested deeper than the direct children of the dependencies
    // element is not returned.
    const QDomElement dependencies = packageElement().firstChildElement(QStringLiteral("dependencies"));
    return findElements(dependencies, QStringLiteral("dependency"), false);
}

QList<QDomElement> PackageXmlUtils::dependencyFileNameElements() const
{
    QList<QDomElement> result;
    for (const QDomElement& dependency : dependencyElements()) {
        const QDomElement fileName = dependency.firstChildElement(QStringLiteral("filename"));
        if (!fileName.isNull())
            result.append(fileName);
    }
    return result;
}

QList<QDomElement> PackageXmlUtils::instancePathValueElements() const
{
    QList<QDomElement> result;
    for (const QDomElement& instance : findElements(contentElement(), QStringLiteral("compInstance"), true)) {
        // Both steps take the first matching child, so an instance without a path or without a
        // value falls out at the null test below.
        const QDomElement value =
            instance.firstChildElement(QStringLiteral("path")).firstChildElement(QStringLiteral("value"));
        if (!value.isNull())
            result.append(value);
    }
    return result;
}

// Matched elements are searched as well, so nested matches are found. With children b1, c and b2,
// where c holds b3, a recursive search for b gives b1, b2, b3, which is not document order. A tag
// listed twice gives its elements twice.
QList<QDomElement> PackageXmlUtils::findElements(const QDomElement& parent, const QStringList& tags, bool recursive)
{
    QList<QDomElement> result;
    if (parent.isNull())
        return result;
    for (const QString& tag : tags) {
        for (QDomElement child = parent.firstChildElement(tag); !child.isNull(); child = child.nextSiblingElement(tag))
            result.append(child);
    }
    if (recursive) {
        for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            result.append(findElements(child, tags, true));
    }
    return result;
}

QList<QDomElement> PackageXmlUtils::findElements(const QDomElement& parent, const QString& tag, bool recursive)
{
    return findElements(parent, QStringList{tag}, recursive);
}

QString PackageXmlUtils::value(const QDomElement& element)
{
    return element.attribute(QStringLiteral("v"));
}

void PackageXmlUtils::setValue(QDomElement& element, const QString& text)
{
    element.setAttribute(QStringLiteral("v"), text);
}

bool PackageXmlUtils::applyReplacements(const QList<ValueReplacement>& rules, QString& out, const QString& text)
{
    for (const ValueReplacement& rule : rules) {
        if (rule.mode == ValueReplacement::WholeText && text == rule.from) {
            out = rule.to;
            return true;
        }
        // Keeps the rest of the text after the prefix: with from "old/" and to "new/", "old/a/b"
        // becomes "new/a/b". The order of the rules matters, since a short prefix placed before a
        // longer one that starts with it hides the longer one.
        if (rule.mode == ValueReplacement::Prefix && text.startsWith(rule.from, Qt::CaseSensitive)) {
            out = rule.to + text.mid(rule.from.size());
            return true;
        }
    }
    return false;
}

// Each element gets at most one rule, applied once, so the result of one rule is not fed to the
// next. The return value tells that a rule matched, even if the new text equals the old one.
bool PackageXmlUtils::replaceValues(QList<QDomElement>& elements, const QList<ValueReplacement>& rules)
{
    bool changed = false;
    for (QDomElement& element : elements) {
        QString replaced;
        if (applyReplacements(rules, replaced, value(element))) {
            setValue(element, replaced);
            changed = true;
        }
    }
    return changed;
}

} // namespace Tev::VGRDataControl
