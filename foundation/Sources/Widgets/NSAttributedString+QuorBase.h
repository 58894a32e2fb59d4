#pragma once
// Rich-text extensions: the HTML form of a styled text.

#include <QString>

class QTextDocument;

// The whole text as HTML without the document scaffolding (no doctype, html, head or body
// elements): the styled body content alone.
QString jx_HTMLRepresentation(const QTextDocument& self);
