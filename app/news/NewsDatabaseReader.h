// Turns the XML of the news and release-notes feed (root "newsdb", version 2)
// into a NewsDatabase. Stateless; each read keeps its own alias table, so an
// element defined once under "alias" can be reused anywhere after it. The
// feed is outside input: bad syntax, structure or nesting gives an empty or
// partial result, never a failure.
#pragma once

#include "news/NewsDatabase.h"

#include "core/logging/Logger.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>

class QDomDocument;
class QDomElement;

namespace Tevqt::News {

class NewsDatabaseReader {
public:
    // Elements nested deeper than this are refused with the syntax errors.
    static constexpr int maximumDepth = 256;
    // A feed file larger than this is not read.
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

    // Null after a syntax error (logged as a warning when a logger is given)
    // or when the document is not a version 2 feed.
    std::shared_ptr<NewsDatabase> readData(const QByteArray& bytes, const Tev::Logger* logger,
                                           const QString& sourceName) const;
    // A "file" URL or a path; null when the file cannot be opened.
    std::shared_ptr<NewsDatabase> readFile(const QString& pathOrUrl, const Tev::Logger* logger) const;
    std::shared_ptr<NewsDatabase> read(const QDomDocument& document, const Tev::Logger* logger) const;

private:
    // What reading one element yields: at most one member is set.
    struct Item {
        std::shared_ptr<NewsDatabaseRecord> record;
        std::shared_ptr<Condition> condition;
        std::shared_ptr<NewsDocument::Item> textDocument;
        std::shared_ptr<NewsDocument::Item> documentItem;
        std::shared_ptr<Dictionary> dictionary;
    };
    using AliasTable = std::unordered_map<std::string, std::shared_ptr<Item>>;
    struct Context {
        AliasTable aliases;
        const Tev::Logger* logger = nullptr;
    };

    std::shared_ptr<NewsDatabase> parseDocument(const QByteArray& bytes, const Tev::Logger* logger,
                                                const QString& sourceName) const;
    std::shared_ptr<Item> parseItem(const QDomElement& element, Context& context, int depth) const;
    std::shared_ptr<Condition> parseCondition(const QDomElement& element, Context& context, int depth) const;
    std::shared_ptr<Condition> parseExprCondition(const QDomElement& element) const;
    std::shared_ptr<Condition> parseJoinCondition(const QDomElement& element, Context& context, int depth) const;
    std::shared_ptr<NewsDatabaseRecord> parseNews(const QDomElement& element, Context& context, int depth) const;
    std::shared_ptr<NewsDocument::Item> parseDocumentItem(const QDomElement& element, Context& context,
                                                          int depth) const;
    std::shared_ptr<NewsDocument::Item> parseText(const QDomElement& element) const;
    void parseChildren(const QDomElement& element, NewsDocument::Composite& composite, Context& context,
                       int depth) const;
    std::shared_ptr<Dictionary> parseDictionary(const QDomElement& element) const;
    void reportParseError(const Tev::Logger* logger, const QString& sourceName, int line, int column,
                          const QString& message) const;
};

} // namespace Tevqt::News
