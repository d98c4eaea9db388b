#pragma once

#include <stdexcept>

#include <QDomDocument>
#include <QString>

#include "Timeouts.h"

// Raised by XmlDocument for every failure: no reply, an HTTP error, a time-out, text that is
// not well-formed XML, an element read as text that holds more than one text node.
class XmlError : public std::runtime_error {
public:
    explicit XmlError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A node of a loaded document. Reading a field by name creates it empty when it is missing,
// so a missing field reads as empty text. Reading fields or text from a null node, or from a
// node that is not an element, raises XmlError.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(const QDomNode& node) : m_node(node) {}

    bool isNull() const { return m_node.isNull(); }
    QString nodeName() const { return m_node.nodeName(); }

    // ChildNodes.First: the first child node, or a null node when there is none.
    XmlNode First() const;
    // ChildNodes[name]: the first child element of that exact name; appended empty when
    // there is none.
    XmlNode ChildNodes(const QString& name);
    // The text of an element whose only child is a text node; empty without children.
    // Anything else raises "Element does not contain a single text node".
    QString Text() const;

private:
    QDomNode m_node;
};

// A small XML document that loads itself from a URL. Loads block the calling thread without
// processing any window event, and give up after Timeouts::XmlLoadMs. External entities are
// never resolved.
class XmlDocument {
public:
    explicit XmlDocument(int timeoutMs = Timeouts::XmlLoadMs);

    // Drops the current document, fetches `url` with an HTTP GET and parses the reply.
    void LoadFromFile(const QString& url);
    // The loaded document written out as XML text, with its declaration when the reply had
    // one; empty when nothing is loaded.
    QString XML() const;
    // Drops the current document and parses `text`.
    void LoadFromXML(const QString& text);

    XmlNode DocumentElement() const;
    bool isEmpty() const;

private:
    void parse(const QByteArray& body);  // decoded by the XML declaration's encoding
    void parse(const QString& text);

    int m_timeoutMs;
    QDomDocument m_document;
};
