#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

class HtmlDocument;

// One element of a parsed page. Valid while its HtmlDocument lives.
class HtmlElement
{
public:
    // The element's text content, descendants included.
    QString text() const;
    // The attribute's value, or none when the element has no such attribute.
    std::optional<QString> attribute(const char *name) const;

    // XPath evaluated with this element as the context node: write
    // ".//div" for descendants of this element ("//div" searches the whole
    // document). Only element nodes are returned, in document order.
    std::vector<HtmlElement> select(const char *xpath) const;
    std::optional<HtmlElement> first(const char *xpath) const;

private:
    friend class HtmlDocument;
    explicit HtmlElement(_xmlNode *node) : m_node(node) {}
    static std::vector<HtmlElement> selectFrom(_xmlDoc *document, _xmlNode *contextNode, const char *xpath);
    static std::optional<HtmlElement> firstOf(const std::vector<HtmlElement> &elements);

    _xmlNode *m_node;
};

// A page parsed with libxml2's forgiving HTML parser, with XPath queries over
// it. Parse errors and warnings are never printed, and the parser never
// touches the network.
class HtmlDocument
{
public:
    // The document of UTF-8 `html`; none when libxml2 cannot build one (for
    // instance from empty input).
    static std::optional<HtmlDocument> parse(const QByteArray &html);
    static std::optional<HtmlDocument> parse(const QString &html) { return parse(html.toUtf8()); }

    // XPath evaluated from the document root.
    std::vector<HtmlElement> select(const char *xpath) const;
    std::optional<HtmlElement> first(const char *xpath) const;

private:
    struct Free {
        void operator()(_xmlDoc *document) const;
    };
    explicit HtmlDocument(_xmlDoc *document) : m_document(document) {}

    std::unique_ptr<_xmlDoc, Free> m_document;
};
