/*
 * Turns HTML bytes into a libxml2 tree and answers XPath queries with lightweight handles onto its
 * nodes. A parsed document owns the tree, and elements hold bare pointers into it, so copying an
 * element copies no content. Both select methods go through one path: selectFrom runs evaluate and
 * wraps each node it returns, with a null context node standing for a query on the whole document.
 * Both first methods run the full query and keep its front result.
 */
#include "HtmlDocument.h"

#include "Logger.h"

#include <climits>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <mutex>

namespace {

void initializeLibxml()
{
    // call_once lets the parser be set up exactly once, even if several threads parse their first
    // page together.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void ignoreStructuredError(void *, xmlErrorPtr) {}

struct XPathContextFree {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};

// Takes ownership of `text`: libxml2 hands out an allocated copy, which is converted and then
// released with xmlFree. Null gives a null QString.
QString takeXmlString(xmlChar *text)
{
    if (!text)
        return {};
    QString result = QString::fromUtf8(reinterpret_cast<const char *>(text));
    xmlFree(text);
    return result;
}

// An invalid expression is logged and gives an empty list, so callers cannot tell it from a query
// that matched nothing.
std::vector<xmlNodePtr> evaluate(xmlDocPtr document, xmlNodePtr contextNode, const char *xpath)
{
    std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(document));
    if (!context)
        return {};
    // An invalid expression is reported through this instead of stderr.
    context->error = ignoreStructuredError;
    if (contextNode)
        context->node = contextNode;

    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath), context.get()));
    if (!result) {
        LOG_ERROR(QStringLiteral("Invalid XPath expression: ") + QString::fromUtf8(xpath));
        return {};
    }
    std::vector<xmlNodePtr> nodes;
    // Expressions such as "count(//a)" evaluate to a number rather than a node set and give an
    // empty list.
    if (result->type == XPATH_NODESET && result->nodesetval) {
        const xmlNodeSet *set = result->nodesetval;
        for (int i = 0; i < set->nodeNr; ++i) {
            // Attribute and text nodes are dropped, so "//a/@href" yields nothing; select the
            // element and call attribute() instead.
            if (set->nodeTab[i] && set->nodeTab[i]->type == XML_ELEMENT_NODE)
                nodes.push_back(set->nodeTab[i]);
        }
    }
    return nodes;
}

} // namespace

QString HtmlElement::text() const
{
    return takeXmlString(xmlNodeGetContent(m_node));
}

std::optional<QString> HtmlElement::attribute(const char *name) const
{
    // Asking for presence first keeps a missing attribute (none) apart from one that is present
    // but empty.
    if (!xmlHasProp(m_node, reinterpret_cast<const xmlChar *>(name)))
        return std::nullopt;
    return takeXmlString(xmlGetProp(m_node, reinterpret_cast<const xmlChar *>(name)));
}

std::vector<HtmlElement> HtmlElement::select(const char *xpath) const
{
    return selectFrom(m_node->doc, m_node, xpath);
}

std::optional<HtmlElement> HtmlElement::first(const char *xpath) const
{
    return firstOf(select(xpath));
}

std::vector<HtmlElement> HtmlElement::selectFrom(_xmlDoc *document, _xmlNode *contextNode, const char *xpath)
{
    std::vector<HtmlElement> elements;
    for (xmlNodePtr node : evaluate(document, contextNode, xpath))
        elements.push_back(HtmlElement(node));
    return elements;
}

std::optional<HtmlElement> HtmlElement::firstOf(const std::vector<HtmlElement> &elements)
{
    if (elements.empty())
        return std::nullopt;
    return elements.front();
}

void HtmlDocument::Free::operator()(_xmlDoc *document) const
{
    xmlFreeDoc(document);
}

std::optional<HtmlDocument> HtmlDocument::parse(const QByteArray &html)
{
    // htmlReadMemory takes its length as an int, so a larger size must be turned away before the
    // cast below.
    if (html.size() > INT_MAX)
        return std::nullopt;
    initializeLibxml();
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    // Naming the encoding here makes it take precedence over a charset declared inside the page.
    xmlDocPtr document = htmlReadMemory(html.constData(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
    if (!document)
        return std::nullopt;
    return HtmlDocument(document);
}

std::vector<HtmlElement> HtmlDocument::select(const char *xpath) const
{
    return HtmlElement::selectFrom(m_document.get(), nullptr, xpath);
}

std::optional<HtmlElement> HtmlDocument::first(const char *xpath) const
{
    return HtmlElement::firstOf(select(xpath));
}
