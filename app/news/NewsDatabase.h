// The content of the news and release-notes feed: its records in feed order
// (one record object may occur twice) and its named dictionaries. Plain data,
// not synchronised.
#pragma once

#include "news/NewsCondition.h"
#include "news/NewsDictionary.h"
#include "news/NewsDocument.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tevqt::News {

struct NewsDatabaseRecord {
    enum Type { None = 0, Info = 1, Warning = 2, Error = 3 };

    // Exact, case-sensitive; None for the empty text and any other text.
    static Type typeFromName(const std::string& name);
    // Empty for None and any other value.
    static const char* typeName(int type);

    std::shared_ptr<Condition> condition;
    std::shared_ptr<NewsDocument::Item> document;
    Type type = None;
};

struct NewsDatabase {
    std::vector<std::shared_ptr<NewsDatabaseRecord>> records;
    std::unordered_map<std::string, std::shared_ptr<Dictionary>> dictionaries;
};

} // namespace Tevqt::News
